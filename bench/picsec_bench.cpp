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
#include "tests/support/harness.h"

namespace lw::bench {
namespace {

constexpr uint16_t kF877A = 17;

void fill_image() {
    uint32_t x = 17;
    for (uint32_t a = 0; a < buffer_size; a += 2) {
        x = x * 1664525u + 1013904223u;
        block_put(a, static_cast<uint8_t>(x >> 8));
        block_put(a + 1, static_cast<uint8_t>((x >> 16) & 0x3F));
    }
    for (uint32_t a = kIdBuffer; a < kIdBufferEnd; a += 2) block_put(a, 0x12);
    block_put(kConfigBuffer, 0x31);
    block_put(kConfigBuffer + 1, 0x3F);
    for (uint32_t i = 0; i < 256; ++i) block_put(kEepromBuffer + i, static_cast<uint8_t>(i * 7));
}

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
    fill_image();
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
