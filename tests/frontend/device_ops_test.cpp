// The device operations of the microcontroller sections on recording loops: which steps
// run at which supply, the socket powered around each loop and off before its result,
// the step and result lines, the sounds and the success lamp.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/device_ops.h"
#include "frontend/screen.h"
#include "platform/console.h"
#include "sim/card.h"
#include "tests/support/harness.h"

namespace lw::test {
namespace {

// What the loops answer and what they saw, for one run of an operation.
struct Recording {
    std::string log;             // "P50 blank P0 ..."
    std::deque<bool> results;    // the answers of the loops, in order (true when empty)
    uint32_t failed = 0x1234;
    bool powered = false;
    bool off_after_result = false;  // the power went off after the step's line stopped
                                    // blinking or its result showed
} rec;

// The socket goes off while the step's line still blinks and the row below is empty.
void check_power_off_before_result() {
    for (int row = 15; row <= 22; ++row)
        if (screen_cell(42, row).attr == kAttrBusy) {
            if (screen_text(row + 1, 42, 38) != std::string(38, ' ')) rec.off_after_result = true;
            return;
        }
    rec.off_after_result = true;
}

void power(uint16_t vcc) {
    rec.log += (rec.log.empty() ? "" : " ") + std::string("P") + std::to_string(vcc);
    rec.powered = vcc != 0;
    if (vcc == 0) check_power_off_before_result();
}
uint16_t supply(StepSupply which) {
    return which == StepSupply::Min ? 40 : which == StepSupply::Max ? 55 : 50;
}
bool loop(const char* name) {
    rec.log += std::string(" ") + name;
    if (!rec.powered) rec.log += "(unpowered)";
    if (rec.results.empty()) return true;
    const bool ok = rec.results.front();
    rec.results.pop_front();
    return ok;
}

constexpr DeviceSteps kSteps = {
    .power = power,
    .supply = supply,
    .blank = [] { return loop("blank"); },
    .program = [] { return loop("program"); },
    .protect = [] { return loop("protect"); },
    .read = [] {
        loop("read");
        checksum = 0xBEEF;
    },
    .verify = [] { return loop("verify"); },
    .erase = [] { return loop("erase"); },
    .failed_at = [] { return rec.failed; },
    .show_counter = [](uint32_t address) {
        rec.log += " #" + std::to_string(address);
    },
    .show_read = [] { rec.log += " panel"; },
};

struct Case {
    const char* name;
    DeviceOp op;
    std::deque<bool> results;
    const char* log;
    std::vector<const char*> rows;  // rows 15 onwards, trailing blanks cut
    int bells;
    bool lamp;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

DeviceOp running_op;
int run_op(int, char**) {
    buffer_end = 0x37FF;
    device_operation(running_op, kSteps);
    return 0;
}

std::string trimmed(int row) {
    const std::string shown = screen_text(row, 42, 38);
    return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

class DeviceOps : public testing::TestWithParam<Case> {};

TEST_P(DeviceOps, StepsSuppliesLinesAndSounds) {
    const Case& c = GetParam();
    ProgramRun run;
    rec = Recording{};
    rec.results = c.results;
    running_op = c.op;
    run.keys.type("Y");
    EXPECT_EQ(run.run(run_op, "test"), kScriptEnded);
    EXPECT_EQ(rec.log, c.log);
    EXPECT_FALSE(rec.off_after_result);
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(trimmed(15 + static_cast<int>(i)), c.rows[i]) << 15 + i;
    EXPECT_EQ(run.keys.bells(), c.bells);
    EXPECT_EQ(run.sim.card().ok_lamp(), c.lamp);
    EXPECT_EQ(screen_text(14, 42, 6), "Ready ");
}

const Case kCases[] = {
    {"BlankCheckPasses", DeviceOp::BlankCheck, {}, "P50 blank P0 #14335", {"Blank checking now...", " OK !"}, 1, true},
    {"BlankCheckFails", DeviceOp::BlankCheck, {false}, "P50 blank P0",
     {"Blank checking now...", "Blank check error at 1234"}, 3, false},
    {"ProgramPasses", DeviceOp::Program, {}, "P50 program P0 #14335", {"Programming now...", " OK !"}, 1, true},
    {"ProgramFails", DeviceOp::Program, {false}, "P50 program P0",
     {"Programming now...", "Program error ! at 1234"}, 3, false},
    {"ProtectReportsAsProgram", DeviceOp::Protect, {false}, "P50 protect P0",
     {"Programming now...", "Program error ! at 1234"}, 3, false},
    {"ReadShowsTheSumAndThePanel", DeviceOp::Read, {}, "P50 read P0 panel", {"Reading now...", " OK !"}, 1, false},
    {"VerifyAtBothSupplies", DeviceOp::Verify, {}, "P40 verify P0 #14335 P55 verify P0 #14335",
     {"Verifying now @ VDDmin...", " OK !", "Verifying now @ VDDmax...", " OK !"}, 2, true},
    {"VerifyFailsAtVddMin", DeviceOp::Verify, {false}, "P40 verify P0",
     {"Verifying now @ VDDmin...", " VERIFY ERROR ! at 1234", ""}, 3, false},
    {"EraseClearsItsLines", DeviceOp::Erase, {}, "P50 erase P0", {"", ""}, 1, true},
    {"AutoOnABlankPart", DeviceOp::Auto, {},
     "P50 blank P0 #14335 P50 program P0 #14335 P55 verify P0 #14335 P40 verify P0 #14335",
     {"Blank checking now...", " OK !", "Programming now...", " OK !", "VDD max verifying now...", " OK !",
      "VDD min verifying now...", " OK !"},
     2, true},
    {"AutoErasesAPartThatIsNotBlank", DeviceOp::Auto, {false},
     "P50 blank P0 P50 erase P0 P50 program P0 #14335 P55 verify P0 #14335 P40 verify P0 #14335",
     {"Erase now...", " OK !", "Programming now...", " OK !"}, 5, true},
    {"AutoEndsAtAFailedErase", DeviceOp::Auto, {false, false}, "P50 blank P0 P50 erase P0",
     {"Erase now...", " ERROR", ""}, 6, false},
    {"AutoEndsAtAFailedVddMinVerify", DeviceOp::Auto, {true, true, true, false},
     "P50 blank P0 #14335 P50 program P0 #14335 P55 verify P0 #14335 P40 verify P0",
     {"Blank checking now...", " OK !", "Programming now...", " OK !", "VDD max verifying now...", " OK !",
      "VDD min verifying now...", " VERIFY ERROR ! at 1234"},
     4, true},
};

INSTANTIATE_TEST_SUITE_P(Frame, DeviceOps, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(DeviceOpsFrame, Read_ShowsTheNewSumInTheTargetZone) {
    ProgramRun run;
    rec = Recording{};
    running_op = DeviceOp::Read;
    run.keys.type("o");
    run.run(run_op, "test");
    EXPECT_EQ(screen_text(5, 42, 24), "       Check Sum  : BEEF");
    EXPECT_EQ(screen_cell(42, 5).attr, kAttrPanel);
}

TEST(DeviceOpsFrame, ReadAndProtect_HaveTheirTitlesAndQuestions) {
    EXPECT_STREQ(operation_text(DeviceOp::Protect).title, " Program ID & CFG & protect bits: ");
    EXPECT_EQ(operation_text(DeviceOp::Protect).title_column, 43);
    EXPECT_STREQ(operation_text(DeviceOp::Read).question, "Ready to start (Y/Even/Odd/<CR>)? ");
    EXPECT_EQ(operation_text(DeviceOp::Erase).start_keys, StartKeys::Yes);
}

}  // namespace
}  // namespace lw::test
