// PICSEC programs and verifies a whole PARBURNF877A (8192 words, the IDs, the
// configuration word and 256 EEPROM bytes) on the simulated programmer. Counters: the
// port accesses of the run, the virtual time it simulates, and virtual time per second
// of wall time (how many times faster than the hardware).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/section.h"
#include "frontend/settings.h"
#include "picsec/device.h"
#include "picsec/ops.h"
#include "picsec/serial.h"
#include "picsec/wiring.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/headless.h"
#include "platform/ports.h"
#include "sim/card.h"
#include "sim/parts/pic.h"
#include "sim/programmer.h"

namespace {

constexpr uint16_t kF877A = 17;

// Counts the accesses on their way to the simulated programmer.
class CountingBus final : public lw::PortBus {
public:
    explicit CountingBus(lw::PortBus& inner) : inner_(inner) {}
    void out8(uint16_t port, uint8_t value) override {
        ++accesses;
        inner_.out8(port, value);
    }
    uint8_t in8(uint16_t port) override {
        ++accesses;
        return inner_.in8(port);
    }
    uint64_t accesses = 0;

private:
    lw::PortBus& inner_;
};

void fill_image() {
    uint32_t x = 17;
    for (uint32_t a = 0; a < lw::buffer_size; a += 2) {
        x = x * 1664525u + 1013904223u;
        lw::block_put(a, static_cast<uint8_t>(x >> 8));
        lw::block_put(a + 1, static_cast<uint8_t>((x >> 16) & 0x3F));
    }
    for (uint32_t a = lw::kIdBuffer; a < lw::kIdBufferEnd; a += 2) {
        lw::block_put(a, 0x12);
        lw::block_put(a + 1, 0x01);
    }
    lw::block_put(lw::kConfigBuffer, 0x31);
    lw::block_put(lw::kConfigBuffer + 1, 0x3F);
    for (uint32_t i = 0; i < 256; ++i) lw::block_put(lw::kEepromBuffer + i, static_cast<uint8_t>(i * 7));
}

void PicsecProgramAndVerifyF877A(benchmark::State& state) {
    uint64_t accesses = 0, virtual_us = 0;
    double wall_s = 0;
    bool ok = true;
    for (auto _ : state) {
        lw::HeadlessConsole keys;
        lw::sim::SimProgrammer sim;
        sim.insert(lw::sim::make_pic_part("PARBURNF877A"));
        CountingBus bus(sim);
        lw::drives_reset();
        lw::far_reset();
        lw::console_reset();
        lw::console_set_backend(&keys);
        lw::ports_set(&bus);
        lw::clock_set(&sim.clock());
        lw::set_scripted_run(true);
        lw::card_reset();
        lw::buffer_reset();
        lw::wiring_reset();
        lw::mfr_index = 0;
        lw::type_index = kF877A;
        lw::buffer_allocate_fixed(lw::kSectionBlockSize);
        lw::type_validate_and_size();
        lw::wiring_setup();
        fill_image();
        keys.type("Y\rY\r");

        const uint64_t start_us = sim.clock().now_us();
        const auto wall_start = std::chrono::steady_clock::now();
        lw::op_program();
        lw::op_verify();
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        virtual_us += sim.clock().now_us() - start_us;
        accesses += bus.accesses;
        ok = ok && sim.card().ok_lamp() && sim.fault_log().empty();

        lw::buffer_free();
        lw::console_set_backend(nullptr);
        lw::ports_set(nullptr);
        lw::clock_set(nullptr);
        lw::set_scripted_run(false);
    }
    if (!ok) state.SkipWithError("program or verify failed, or the socket logged a fault");
    const double runs = static_cast<double>(state.iterations());
    state.counters["port_accesses"] = static_cast<double>(accesses) / runs;
    state.counters["virtual_s"] = static_cast<double>(virtual_us) / 1e6 / runs;
    state.counters["wall_s"] = wall_s / runs;
    state.counters["virtual_per_wall"] = wall_s > 0 ? static_cast<double>(virtual_us) / 1e6 / wall_s : 0;
    state.counters["ns_per_access"] = accesses ? wall_s * 1e9 / static_cast<double>(accesses) : 0;
}
BENCHMARK(PicsecProgramAndVerifyF877A)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
