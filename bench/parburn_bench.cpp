// PARBURN programs 1024 program words into a PARBURNF628 on the simulated printer-port
// programmer, each word compared right after writing (about 49 s on the real port), and
// programs them without the comparison and verifies them in a scan of their own.
#include <benchmark/benchmark.h>

#include "bench/program_counters.h"
#include "parburn/lpt.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/headless.h"
#include "platform/ports.h"
#include "sim/lpt.h"

namespace lw::bench {
namespace {

// The progress lines go nowhere.
class QuietConsole final : public HeadlessConsole {
public:
    bool write_standard_output(const char*, size_t) override { return true; }
};

void fill_image() {
    uint32_t x = 17;
    for (uint16_t w = 0; w < kLptProgramEnd; ++w) {
        x = x * 1664525u + 1013904223u;
        lpt_image[w] = static_cast<uint16_t>((x >> 8) & 0x3FFF);
    }
}

void program_words(benchmark::State& state, uint16_t program_flags, bool verify_scan) {
    ProgramCounters counters;
    for (auto _ : state) {
        state.PauseTiming();
        QuietConsole console;
        sim::LptProgrammer lpt;
        std::string why;
        bool ok = lpt.insert(sim::find_part_model("PARBURNF628")->create(), why);
        console_reset();
        console_set_backend(&console);
        ports_set(&lpt);
        clock_set(&lpt.clock());
        lpt_reset();
        lpt_init_buffer();
        fill_image();
        state.ResumeTiming();
        counters.measure(lpt, [&] {
            ok = (lpt_program(program_flags) & kLptRegions) == 0 && ok;
            if (verify_scan) ok = lpt_scan(kLptProgramRegion | kLptCompare) == 1 && ok;
        });
        state.PauseTiming();
        if (!ok || !lpt.fault_log().empty())
            state.SkipWithError("program or verify failed, or the programmer logged a fault");
        run_safe_actions();
        console_set_backend(nullptr);
        ports_set(nullptr);
        clock_set(nullptr);
        state.ResumeTiming();
    }
    counters.report(state);
}

// The comparison after each word: the figure of about 49 s.
void BM_ParburnProgram1024WordsComparingEach(benchmark::State& state) {
    program_words(state, kLptProgramRegion | kLptCompare, false);
}
BENCHMARK(BM_ParburnProgram1024WordsComparingEach)->Unit(benchmark::kMillisecond);

// PARBURN PV -V: programming alone (about 38 s), then the verify scan.
void BM_ParburnProgramThenVerify1024Words(benchmark::State& state) {
    program_words(state, kLptProgramRegion, true);
}
BENCHMARK(BM_ParburnProgramThenVerify1024Words)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lw::bench
