// The port accesses of C051SEC's whole operations against the sequence recorded for
// them (tests/support/port_sequence.h).
#include <fstream>

#include "c051sec/c051sec.h"
#include "platform/console.h"
#include "sim/parts/at89cx051.h"
#include "tests/support/port_sequence.h"

namespace lw::test {
namespace {

// Type 2, the AT89C4051, through the main menu: program, then verify at VDDmin and
// VDDmax; the run ends at the next question.
Sequence program_and_verify() {
    ProgramRun run;
    run.sim.insert(sim::make_at89cx051_part("AT89C4051"));
    std::ofstream(run.work.file("C051SEC.DAT"), std::ios::binary) << "E\r\n0\r\n2\r\n0\r\n0\r\n";
    run.keys.type("PY\rVY");
    const Sequence s = hashed_run(run, c051sec_main, "c051sec", kScriptEnded);
    EXPECT_EQ(screen_text(18, 42, 5), " OK !");
    return s;
}

const SequenceCase kOperations[] = {
    {.name = "ProgramAndVerifyAT89C4051", .run = program_and_verify,
     .recorded = {.accesses = 1086546, .hash = 0xD46BEBF9C85C158D, .end_us = 7919769}},
};
INSTANTIATE_TEST_SUITE_P(Operations, PortSequence, testing::ValuesIn(kOperations), sequence_case_name);

}  // namespace
}  // namespace lw::test
