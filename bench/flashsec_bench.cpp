// FLASHSEC's whole-part operations on an Am29F040 (512 KB): program, verify, read and
// chip erase, each from its menu question to its result, on the simulated programmer.
// Only the operation is timed (manual time): the part and the buffer are set up before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench/program_counters.h"
#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "flashsec/ops.h"
#include "frontend/buffer.h"
#include "frontend/settings.h"
#include "platform/console.h"
#include "sim/parts/flash.h"
#include "tests/support/harness.h"

namespace lw::bench {
namespace {

constexpr uint16_t kAm29F040 = 5;  // AMD/MMI's sixth type
constexpr uint32_t kAm29F040Size = 0x80000;

// A seeded image with every byte value.
std::vector<uint8_t> image() {
    std::vector<uint8_t> bytes(kAm29F040Size);
    uint32_t x = 40;
    for (uint8_t& byte : bytes) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

enum class Op { Program, Verify, Read, ChipErase };

struct Session {
    test::ProgramRun* run = nullptr;
    Op op = Op::Program;
    const std::vector<uint8_t>* image = nullptr;
    ProgramCounters counters{};
};
Session* session = nullptr;

// The selection and the buffer as the start-up leaves them, then the operation with its
// port accesses counted.
int flashsec_operation(int, char**) {
    Session& s = *session;
    buffer_reset();
    flash_bus_reset();
    mfr_index = 0;
    type_index = kAm29F040;
    type_validate_and_size();
    buffer_allocate_for_size();
    if (s.op == Op::Program || s.op == Op::Verify) std::copy(s.image->begin(), s.image->end(), buffer_base);
    const std::function<void()> operations[] = {op_program, op_verify, op_read, op_erase};
    s.counters.measure(s.run->sim, operations[static_cast<int>(s.op)]);
    return 0;
}

// What the part's cells, the buffer or the screen must show after the operation.
bool operation_done(Op op, const std::vector<uint8_t>& cells, const std::vector<uint8_t>& expected) {
    switch (op) {
    case Op::Program: return cells == expected;
    case Op::Verify: return screen_text(15, 42, 5) == " OK !";
    case Op::Read: return std::equal(expected.begin(), expected.end(), buffer_base);
    case Op::ChipErase: return std::all_of(cells.begin(), cells.end(), [](uint8_t b) { return b == 0xFF; });
    }
    return false;
}

void run_operation(benchmark::State& state, Op op) {
    const std::vector<uint8_t> bytes = image();
    Session s{.op = op, .image = &bytes};
    for (auto _ : state) {
        test::ProgramRun run;
        std::unique_ptr<sim::Part> chip = sim::make_flash_part("Am29F040");
        std::vector<uint8_t>& cells = chip->memories().front().bytes;
        if (op != Op::Program) cells = bytes;
        run.sim.insert(std::move(chip));
        s.run = &run;
        session = &s;
        // Start, then leave at the next question (Enter); the erase screen starts with
        // every sector selected, so its Y is a chip erase.
        run.keys.type("Y\r");
        const double wall_before = s.counters.wall_s;
        run.run(flashsec_operation, "flashsec");
        state.SetIterationTime(s.counters.wall_s - wall_before);
        if (!operation_done(op, run.sim.part()->memories().front().bytes, bytes) ||
            !run.sim.fault_log().empty())
            state.SkipWithError("the operation did not complete, or the socket logged a fault");
        buffer_free();
    }
    s.counters.report(state);
}

void BM_FlashsecProgramAm29F040(benchmark::State& state) { run_operation(state, Op::Program); }
void BM_FlashsecVerifyAm29F040(benchmark::State& state) { run_operation(state, Op::Verify); }
void BM_FlashsecReadAm29F040(benchmark::State& state) { run_operation(state, Op::Read); }
void BM_FlashsecChipEraseAm29F040(benchmark::State& state) { run_operation(state, Op::ChipErase); }
BENCHMARK(BM_FlashsecProgramAm29F040)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashsecVerifyAm29F040)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashsecReadAm29F040)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashsecChipEraseAm29F040)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lw::bench
