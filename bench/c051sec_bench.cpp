// C051SEC's Program and Verify of a whole AT89C4051 on the simulated programmer, each
// operation answered with Y and left with Enter, as from the main menu. Reported beside
// the wall time: the card's port accesses, the virtual time the run took on the
// programmer, and how much faster than that the simulation ran.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "c051sec/c051sec.h"
#include "c051sec/device.h"
#include "c051sec/interface.h"
#include "c051sec/ops.h"
#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/section.h"
#include "frontend/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/ports.h"
#include "sim/card.h"
#include "sim/parts/at89cx051.h"
#include "sim/programmer.h"

namespace {

using namespace lw;

// Counts the accesses on their way to the simulated programmer.
class CountingBus final : public PortBus {
public:
    explicit CountingBus(PortBus& bus) : bus_(bus) {}
    void out8(uint16_t port, uint8_t value) override {
        ++accesses;
        bus_.out8(port, value);
    }
    uint8_t in8(uint16_t port) override {
        ++accesses;
        return bus_.in8(port);
    }
    uint64_t accesses = 0;

private:
    PortBus& bus_;
};

void ProgramAndVerifyAT89C4051(benchmark::State& state) {
    HeadlessConsole keys;
    sim::SimProgrammer programmer;
    CountingBus bus(programmer);
    console_reset();
    console_set_backend(&keys);
    ports_set(&bus);
    clock_set(&programmer.clock());
    card_reset();
    far_reset();
    c051_interface_reset();
    if (!buffer_allocate_fixed(kSectionBlockSize)) {
        state.SkipWithError("no far memory for the buffer");
        return;
    }
    mfr_index = 0;
    type_index = 2;  // AT89C4051
    type_refresh();
    const uint32_t size = selected_c051_type().size;
    for (uint32_t a = 0; a < size; ++a) buffer_base[a] = static_cast<uint8_t>(a * 7 + (a >> 8));

    uint64_t virtual_us = 0;
    for (auto _ : state) {
        state.PauseTiming();
        programmer.insert(sim::make_at89cx051_part("AT89C4051"));
        const uint64_t began = programmer.clock().now_us();
        state.ResumeTiming();

        keys.type("Y\r");
        op_program();
        keys.type("Y\r");
        op_verify();

        state.PauseTiming();
        virtual_us += programmer.clock().now_us() - began;
        const std::vector<uint8_t>& cells = programmer.part()->memories().front().bytes;
        if (!std::equal(cells.begin(), cells.end(), buffer_base) || !programmer.card().ok_lamp() ||
            !programmer.fault_log().empty())
            state.SkipWithError("the part does not hold the buffer, or a fault was logged");
        state.ResumeTiming();
    }

    const double runs = static_cast<double>(state.iterations());
    state.counters["port_accesses"] = benchmark::Counter(static_cast<double>(bus.accesses) / runs);
    state.counters["virtual_s"] = benchmark::Counter(static_cast<double>(virtual_us) / 1e6 / runs);
    // Virtual seconds per wall second: the rate over the whole loop.
    state.counters["virtual_per_wall"] =
        benchmark::Counter(static_cast<double>(virtual_us) / 1e6, benchmark::Counter::kIsRate);

    buffer_free();
    console_set_backend(nullptr);
    ports_set(nullptr);
    clock_set(nullptr);
}

BENCHMARK(ProgramAndVerifyAT89C4051)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
