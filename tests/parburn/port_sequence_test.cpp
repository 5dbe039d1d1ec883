// The port accesses of PARBURN's whole operations against the sequence recorded for
// them (tests/support/port_sequence.h).
#include "parburn/lpt.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/headless.h"
#include "platform/ports.h"
#include "sim/lpt.h"
#include "tests/support/port_sequence.h"

namespace lw::test {
namespace {

// The progress lines go nowhere.
class QuietConsole final : public HeadlessConsole {
public:
    bool write_standard_output(const char*, size_t) override { return true; }
};

// 1024 program words into a PARBURNF628 on the printer-port programmer, each compared
// right after writing.
Sequence program_words() {
    QuietConsole console;
    sim::LptProgrammer lpt;
    std::string why;
    EXPECT_TRUE(lpt.insert(sim::find_part_model("PARBURNF628")->create(), why)) << why;
    HashingBus bus(lpt);
    console_reset();
    console_set_backend(&console);
    ports_set(&bus);
    clock_set(&lpt.clock());
    lpt_reset();
    lpt_init_buffer();
    uint32_t x = 17;
    for (uint16_t w = 0; w < kLptProgramEnd; ++w) {
        x = x * 1664525u + 1013904223u;
        lpt_image[w] = static_cast<uint16_t>((x >> 8) & 0x3FFF);
    }
    EXPECT_EQ(lpt_program(kLptProgramRegion | kLptCompare) & kLptRegions, 0);
    for (const sim::FaultRecord& fault : lpt.fault_log())
        ADD_FAILURE() << "programmer fault at " << fault.time_us << " us: " << fault.what;
    const Sequence s = bus.sequence(lpt.clock().now_us());
    run_safe_actions();
    console_set_backend(nullptr);
    ports_set(nullptr);
    clock_set(nullptr);
    return s;
}

const SequenceCase kOperations[] = {
    {.name = "Program1024WordsComparingEach", .run = program_words,
     .recorded = {.accesses = 174085, .hash = 0x55149AA1E96047E3, .end_us = 49081937}},
};
INSTANTIATE_TEST_SUITE_P(Operations, PortSequence, testing::ValuesIn(kOperations), sequence_case_name);

}  // namespace
}  // namespace lw::test
