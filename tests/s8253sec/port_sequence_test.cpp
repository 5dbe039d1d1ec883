// The port accesses of S8253SEC's whole operations against the sequence recorded for
// them (tests/support/port_sequence.h).
#include "platform/console.h"
#include "s8253sec/s8253sec.h"
#include "sim/parts/at89s8253.h"
#include "tests/support/port_sequence.h"

namespace lw::test {
namespace {

// Through the main menu: program, then verify at VDDmin and VDDmax; the run ends at the
// next question.
Sequence program_and_verify() {
    ProgramRun run;
    run.sim.insert(sim::make_at89s8253_part());
    run.keys.type("PY\rVY");
    const Sequence s = hashed_run(run, s8253sec_main, "s8253sec", kScriptEnded);
    EXPECT_EQ(screen_text(18, 42, 5), " OK !");
    return s;
}

const SequenceCase kOperations[] = {
    {.name = "ProgramAndVerify", .run = program_and_verify,
     .recorded = {.accesses = 3207584, .hash = 0x435C0C352107BE2E, .end_us = 6151496}},
};
INSTANTIATE_TEST_SUITE_P(Operations, PortSequence, testing::ValuesIn(kOperations), sequence_case_name);

}  // namespace
}  // namespace lw::test
