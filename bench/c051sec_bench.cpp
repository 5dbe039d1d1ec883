// C051SEC programming and verifying a whole AT89C4051 (4 KB code) from its buffer,
// through the main menu, on the simulated programmer.
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench/program_counters.h"
#include "c051sec/c051sec.h"
#include "platform/console.h"
#include "sim/parts/at89cx051.h"
#include "tests/support/harness.h"

namespace lw::bench {
namespace {

void BM_C051secProgramAndVerifyAT89C4051(benchmark::State& state) {
    ProgramCounters counters;
    for (auto _ : state) {
        state.PauseTiming();
        test::ProgramRun run;
        run.sim.insert(sim::make_at89cx051_part("AT89C4051"));
        // Type 2, the AT89C4051.
        std::ofstream(run.work.file("C051SEC.DAT"), std::ios::binary) << "E\r\n0\r\n2\r\n0\r\n0\r\n";
        // Program, verify at VDDmin and VDDmax; the run ends at the next question.
        run.keys.type("PY\rVY");
        state.ResumeTiming();
        counters.measure(run.sim, [&] { run.run(c051sec_main, "c051sec"); });
        state.PauseTiming();
        if (screen_text(18, 42, 5) != " OK !" || !run.sim.fault_log().empty())
            state.SkipWithError("the verify did not pass, or the socket logged a fault");
        state.ResumeTiming();
    }
    counters.report(state);
}
BENCHMARK(BM_C051secProgramAndVerifyAT89C4051)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lw::bench
