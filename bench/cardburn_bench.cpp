// CARDBURN writing a file of the whole code memory (12 KB) into the simulated AT89S8253.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/program_counters.h"
#include "cardburn/cardburn.h"
#include "platform/console.h"
#include "sim/parts/at89s8253.h"
#include "tests/support/harness.h"

namespace lw::bench {
namespace {

// A plain program's standard output goes nowhere here.
class QuietConsole final : public HeadlessConsole {
public:
    bool write_standard_output(const char*, size_t) override { return true; }
};
QuietConsole quiet;

int cardburn_quietly(int, char**) {
    console_set_backend(&quiet);
    // Writable arrays, because the entry point takes char** and string literals are const.
    char name[] = "cardburn", file[] = "FW.BIN";
    char* argv[] = {name, file, nullptr};
    return cardburn_main(2, argv);
}

void BM_CardburnWholeCodeMemory(benchmark::State& state) {
    ProgramCounters counters;
    for (auto _ : state) {
        state.PauseTiming();
        test::ProgramRun run;
        auto part = sim::make_at89s8253_part();
        // Taken before the move hands ownership to the simulator, so the cells can still be
        // inspected after the run.
        sim::Part* chip = part.get();
        run.sim.insert(std::move(part));
        std::vector<char> image(0x3000);
        // i * 13 alone repeats every 256 bytes; adding i >> 7 makes the blocks differ, so
        // misplaced ones show: byte 0 is 0x00, byte 256 is 0x02.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + (i >> 7));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // timing resumes.
        std::ofstream(run.work.file("FW.BIN"), std::ios::binary).write(image.data(), image.size());
        state.ResumeTiming();
        int status = -1;
        counters.measure(run.sim, [&] { status = run.run(cardburn_quietly, "cardburn"); });
        state.PauseTiming();
        const std::vector<uint8_t>& code = chip->memories()[0].bytes;
        // The code memory sets the length compared, so image must be at least as long. The cast
        // matters where char is signed: 0x80 would otherwise compare as -128 against 128.
        if (status != 0 || !std::equal(code.begin(), code.end(), image.begin(),
                                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
            state.SkipWithError("the part does not hold the file");
        state.ResumeTiming();
    }
    counters.report(state);
}
BENCHMARK(BM_CardburnWholeCodeMemory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lw::bench
