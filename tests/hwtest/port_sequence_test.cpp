// The port accesses of HWTEST's whole operations against the sequence recorded for
// them (tests/support/port_sequence.h).
#include "hwtest/hwtest.h"
#include "tests/support/port_sequence.h"

namespace lw::test {
namespace {

// The I/O pin test stepped through all 40 pins, then quit.
Sequence io_pin_test() {
    ProgramRun run;
    run.sim.set_holds_state(true);
    run.keys.type("I" + std::string(40, 'S') + "\rQ");
    return hashed_run(run, hwtest_main, "hwtest", 0);
}

const SequenceCase kOperations[] = {
    {.name = "IoPinTest", .run = io_pin_test,
     .recorded = {.accesses = 4328, .hash = 0xE44771378569D1F2, .end_us = 6038}},
};
INSTANTIATE_TEST_SUITE_P(Operations, PortSequence, testing::ValuesIn(kOperations), sequence_case_name);

}  // namespace
}  // namespace lw::test
