// PICSEC programming and verifying a whole PARBURNF877A (8192 words, the IDs, the
// configuration word and 256 EEPROM bytes) from its buffer on the simulated programmer.
#include <benchmark/benchmark.h>

#include "bench/program_counters.h"
#include "frontend/buffer.h"
#include "frontend/section.h"
#include "frontend/settings.h"
#include "picsec/device.h"
#include "picsec/ops.h"
#include "picsec/serial.h"
#include "picsec/wiring.h"
#include "platform/console.h"
#include "sim/parts/pic.h"
#include "tests/picsec/f877a_image.h"
#include "tests/support/harness.h"

namespace lw::bench {
namespace {

constexpr uint16_t kF877A = 17;

// The selection and the wiring as the start-up leaves them, the image in the buffer,
// then the operations with their port accesses counted.
int program_and_verify(int, char**) {
    buffer_reset();
    wiring_reset();
    mfr_index = 0;
    type_index = kF877A;
    buffer_allocate_fixed(kSectionBlockSize);
    type_validate_and_size();
    wiring_setup();
    test::fill_f877a_image();
    op_program();
    op_verify();
    buffer_free();
    return 0;
}

void BM_PicsecProgramAndVerifyF877A(benchmark::State& state) {
    ProgramCounters counters;
    for (auto _ : state) {
        state.PauseTiming();
        test::ProgramRun run;
        run.sim.insert(sim::make_pic_part("PARBURNF877A"));
        run.keys.type("Y\rY\r");
        state.ResumeTiming();
        counters.measure(run.sim, [&] { run.run(program_and_verify, "picsec"); });
        state.PauseTiming();
        if (screen_text(18, 42, 5) != " OK !" || !run.sim.fault_log().empty())
            state.SkipWithError("the verify did not pass, or the socket logged a fault");
        state.ResumeTiming();
    }
    counters.report(state);
}
BENCHMARK(BM_PicsecProgramAndVerifyF877A)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lw::bench
