// S8253SEC programming and verifying the whole AT89S8253 (12 KB code, 2 KB EEPROM)
// from its buffer, through the main menu, on the simulated programmer.
#include <benchmark/benchmark.h>

#include "bench/program_counters.h"
#include "platform/console.h"
#include "s8253sec/s8253sec.h"
#include "sim/parts/at89s8253.h"
#include "tests/support/harness.h"

namespace lw::bench {
namespace {

void BM_S8253secProgramAndVerify(benchmark::State& state) {
    ProgramCounters counters;
    for (auto _ : state) {
        state.PauseTiming();
        test::ProgramRun run;
        run.sim.insert(sim::make_at89s8253_part());
        // Program, verify at VDDmin and VDDmax; the run ends at the next question.
        run.keys.type("PY\rVY");
        state.ResumeTiming();
        counters.measure(run.sim, [&] { run.run(s8253sec_main, "s8253sec"); });
        state.PauseTiming();
        if (screen_text(18, 42, 5) != " OK !") state.SkipWithError("the verify did not pass");
        state.ResumeTiming();
    }
    counters.report(state);
}
BENCHMARK(BM_S8253secProgramAndVerify)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lw::bench
