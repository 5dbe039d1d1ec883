// PARBURN programs 1024 program words into a PARBURNF628 on the simulated printer-port
// programmer, each word compared right after writing (about 49 s on the real port), and
// verifies them in a scan of their own. Counters: the port accesses of the run, the
// virtual time it simulates, the wall time, and virtual time per second of wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "parburn/lpt.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/headless.h"
#include "platform/ports.h"
#include "sim/lpt.h"

namespace {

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

// The progress lines go nowhere.
class QuietConsole final : public lw::HeadlessConsole {
public:
    bool write_standard_output(const char*, size_t) override { return true; }
};

void fill_image() {
    uint32_t x = 17;
    for (uint16_t w = 0; w < lw::kLptProgramEnd; ++w) {
        x = x * 1664525u + 1013904223u;
        lw::lpt_image[w] = static_cast<uint16_t>((x >> 8) & 0x3FFF);
    }
}

void run(benchmark::State& state, uint16_t program_flags, bool verify_scan) {
    uint64_t accesses = 0, virtual_us = 0;
    double wall_s = 0;
    bool ok = true;
    for (auto _ : state) {
        QuietConsole console;
        lw::sim::LptProgrammer lpt;
        std::string why;
        ok = lpt.insert(lw::sim::find_part_model("PARBURNF628")->create(), why) && ok;
        CountingBus bus(lpt);
        lw::console_reset();
        lw::console_set_backend(&console);
        lw::ports_set(&bus);
        lw::clock_set(&lpt.clock());
        lw::set_scripted_run(true);
        lw::lpt_reset();
        lw::lpt_init_buffer();
        fill_image();

        const uint64_t start_us = lpt.clock().now_us();
        const auto wall_start = std::chrono::steady_clock::now();
        ok = (lw::lpt_program(program_flags) & lw::kLptRegions) == 0 && ok;
        if (verify_scan) ok = lw::lpt_scan(lw::kLptProgramRegion | lw::kLptCompare) == 1 && ok;
        wall_s +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        virtual_us += lpt.clock().now_us() - start_us;
        accesses += bus.accesses;
        ok = ok && lpt.fault_log().empty();

        lw::run_safe_actions();
        lw::console_set_backend(nullptr);
        lw::ports_set(nullptr);
        lw::clock_set(nullptr);
        lw::set_scripted_run(false);
    }
    if (!ok) state.SkipWithError("program or verify failed, or the programmer logged a fault");
    const double runs = static_cast<double>(state.iterations());
    state.counters["port_accesses"] = static_cast<double>(accesses) / runs;
    state.counters["virtual_s"] = static_cast<double>(virtual_us) / 1e6 / runs;
    state.counters["wall_s"] = wall_s / runs;
    state.counters["virtual_per_wall"] =
        wall_s > 0 ? static_cast<double>(virtual_us) / 1e6 / wall_s : 0;
    state.counters["ns_per_access"] = accesses ? wall_s * 1e9 / static_cast<double>(accesses) : 0;
}

// The comparison after each word: the figure of about 49 s.
void ParburnProgram1024WordsComparingEach(benchmark::State& state) {
    run(state, lw::kLptProgramRegion | lw::kLptCompare, false);
}
BENCHMARK(ParburnProgram1024WordsComparingEach)->Unit(benchmark::kMillisecond)->Iterations(3);

// PARBURN PV -V: programming alone (about 38 s), then the verify scan.
void ParburnProgramThenVerify1024Words(benchmark::State& state) {
    run(state, lw::kLptProgramRegion, true);
}
BENCHMARK(ParburnProgramThenVerify1024Words)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
