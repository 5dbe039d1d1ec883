// The port accesses of PICSEC's whole operations against the sequence recorded for
// them (tests/support/port_sequence.h).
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
#include "tests/support/port_sequence.h"

namespace lw::test {
namespace {

// Programs and verifies a whole PARBURNF877A (the program words, the IDs, the
// configuration word and the EEPROM) from its buffer.
constexpr uint16_t kF877A = 17;
int program_and_verify_main(int, char**) {
    buffer_reset();
    wiring_reset();
    mfr_index = 0;
    type_index = kF877A;
    buffer_allocate_fixed(kSectionBlockSize);
    type_validate_and_size();
    wiring_setup();
    fill_f877a_image();
    op_program();
    op_verify();
    buffer_free();
    return 0;
}

Sequence program_and_verify() {
    ProgramRun run;
    run.sim.insert(sim::make_pic_part("PARBURNF877A"));
    run.keys.type("Y\rY\r");
    const Sequence s = hashed_run(run, program_and_verify_main, "picsec", 0);
    EXPECT_EQ(screen_text(18, 42, 5), " OK !");
    return s;
}

const SequenceCase kOperations[] = {
    {.name = "ProgramAndVerifyF877A", .run = program_and_verify,
     .recorded = {.accesses = 5150778, .hash = 0x744CEBFBCA4C937B, .end_us = 62545836}},
};
INSTANTIATE_TEST_SUITE_P(Operations, PortSequence, testing::ValuesIn(kOperations), sequence_case_name);

}  // namespace
}  // namespace lw::test
