// The section frame on a small section program of its own: the main loop's start-up and
// redraw flags, the USER write and the work area after every key, Q, the fixed 32 KB
// block, the selection screens under a configuration panel, the operation frame and
// zone_pass.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/operation.h"
#include "frontend/screen.h"
#include "frontend/section.h"
#include "frontend/selection.h"
#include "frontend/settings.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "sim/card.h"
#include "tests/support/env_guard.h"
#include "tests/support/harness.h"

namespace lw::test {
namespace {

struct TestType {
    const char* name;
    uint32_t size;
};

constexpr TestType kFewTypes[] = {{.name = "TINY", .size = 0x1000}, {.name = "SMALL", .size = 0x2000}};
// More than 14 names: the type screen takes the whole width; the longest name has 11
// characters.
constexpr TestType kManyTypes[] = {
    {.name = "M0", .size = 0x100},  {.name = "M1", .size = 0x100},  {.name = "M2", .size = 0x100},
    {.name = "M3", .size = 0x100},  {.name = "M4", .size = 0x100},  {.name = "M5", .size = 0x100},
    {.name = "M6", .size = 0x100},  {.name = "M7", .size = 0x100},  {.name = "M8", .size = 0x100},
    {.name = "LONGESTNAME", .size = 0x100}, {.name = "M10", .size = 0x100},
    {.name = "M11", .size = 0x100}, {.name = "M12", .size = 0x100}, {.name = "M13", .size = 0x100},
    {.name = "M14", .size = 0x100},
};
constexpr Manufacturer<TestType> kMakers[] = {
    {.name = "FEW", .types = kFewTypes},
    {.name = "MANY", .types = kManyTypes},
};
constexpr ManufacturerTable<TestType> kTable{kMakers};

// The work area under a configuration panel, as in the sections other than FLASHSEC.
constexpr int16_t kWorkAreaTop = 11;
constexpr Dialog kDialog{.top = kWorkAreaTop + 1};

// What the test asks of the section's operation and what the section reports back; the
// events say in order what the frame called.
struct Bench {
    std::string events;
    bool run_fails = false;
    bool run_leaves = false;
};
Bench bench;

void log_event(const std::string& event) { bench.events += (bench.events.empty() ? "" : " ") + event; }

void section_reset() { log_event("reset"); }

void section_startup() {
    selection_validate<TestType>(kTable);
    log_event("startup");
}

void section_draw_screen() {
    buffer_size = selected_type<TestType>(kTable).size;
    buffer_end = buffer_size - 1;
    text_attr(kAttrPanel);
    print_at(41, 1, "*TYPE: %s", selected_type<TestType>(kTable).name);
    print_at(41, 11, "PANEL ROW 11");  // the last row above the work area
    constexpr const char* kMenu[] = {"O. Operation", "Q. Quit"};
    draw_menu(kMenu);
    log_event("draw");
}

// An operation with a long title and Y as its only start key.
bool operation_run() {
    const int row = kDialog.first_line_row();
    step_start(row, "Programming now... ");
    log_event("run:" + std::to_string(screen_cell(42, row).attr));
    step_end(row, "Programming now... ");
    if (bench.run_fails)
        report_error("Program error ! at %04lX", 0x123ul);
    else
        report_ok();
    return !bench.run_leaves;
}

KeyResult section_dispatch(int key) {
    log_event(std::string("key:") + static_cast<char>(key));
    switch (key) {
    case 'R': return {.redraw = true};
    case 'I': return {.redraw = true, .identify = true};
    case 'L': card_write(USER, 0, 8); return {};
    case 'W': text_attr(kAttrError); print_at(41, 12, "WORK AREA"); print_at(80, 24, "!"); return {};
    case 'C': dos_chdir(dos_getcwd() + "\\SUB"); return {};
    case 'F': std::fill(buffer_base, buffer_base + kSectionBlockSize, 0x5A); return {};
    case 'M': mfr_select<TestType>(kTable, kDialog); return {.redraw = true, .identify = true};
    case 'T': type_select<TestType>(kTable, kDialog); return {.redraw = true, .identify = true};
    case 'O': {
        constexpr OperationText kText = {.title = " Program ID & CFG & protect bits: ",
                                         .question = "Ready to program (Y/<CR>)? ",
                                         .start_keys = StartKeys::Yes,
                                         .title_column = 43};
        operation_loop(kDialog, kText, operation_run);
        return {};
    }
    case '2': buffer_load_whole_block(); return {.redraw = true};
    case '4': command_editor_whole_block(); return {.redraw = true};
    default: return {};
    }
}

constexpr SectionProgram kTestSection = {
    .name = "testsec",
    .title = "TEST section 0.01",
    .work_area_top = kWorkAreaTop,
    .buffer = BufferPolicy::FixedBlock,
    .reset = section_reset,
    .startup = section_startup,
    .draw_screen = section_draw_screen,
    .dispatch = section_dispatch,
};

int test_section_main(int argc, char** argv) { return section_main(kTestSection, argc, argv); }

class SectionFrame : public ::testing::Test {
protected:
    void SetUp() override { bench = Bench{}; }
    void TearDown() override {
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

    int start(const std::string& keys) {
        run.keys.type(keys);
        return run.run(test_section_main, "/usr/local/bin/testsec");
    }
    std::string trimmed(int col, int row, int width) const {
        const std::string text = run.text(col, row, width);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    bool on_screen(const std::string& wanted) const {
        for (int row = 1; row <= kScreenRows; ++row)
            if (run.text(1, row, kScreenCols).find(wanted) != std::string::npos) return true;
        return false;
    }
    // Every cell of the rectangle (1-based, inclusive) in attr.
    void expect_area(int left, int top, int right, int bottom, uint8_t attr) const {
        for (int row = top; row <= bottom; ++row)
            for (int col = left; col <= right; ++col)
                ASSERT_EQ(run.attr(col, row), attr) << "at (" << col << ", " << row << ")";
    }

    EnvGuard env;
    ProgramRun run;
};

TEST_F(SectionFrame, MainLoop_StartUpRunsAtEntryAndAfterAnIdentifyKeyAndRedrawKeysDrawAgain) {
    run.keys.type("rx").press_extended(key::F1).type("I");
    EXPECT_EQ(start(""), kScriptEnded);
    EXPECT_EQ(bench.events, "reset startup draw key:R draw key:X key:I startup draw")
        << "lower case is upper-cased, extended keys are passed over";
    EXPECT_EQ(run.text(1, 1, 22), "Universal   Programmer");
    EXPECT_EQ(run.text(1, 2, 15), "MODEL: PC Based");
    EXPECT_EQ(run.text(1, 3, 17), "TEST section 0.01");
    EXPECT_EQ(run.attr(1, 3), kAttrBackground);
    EXPECT_EQ(run.text(1, 4, 12), "O. Operation");
    EXPECT_EQ(run.attr(39, 24), kAttrDialog);
    EXPECT_EQ(run.text(1, 25, 18), "Select function ? ");
    EXPECT_EQ(run.attr(1, 25), kAttrPanel);
}

TEST_F(SectionFrame, MainLoop_AfterEveryKeyUserIsZeroAgainAndTheWorkAreaIsCleared) {
    EXPECT_EQ(start("LW"), kScriptEnded);
    EXPECT_EQ(bench.events, "reset startup draw key:L key:W");
    EXPECT_FALSE(run.sim.card().ok_lamp()) << "the lamp that L lit is off again";
    EXPECT_EQ(trimmed(41, 12, 40), "");
    expect_area(41, 12, 80, 24, kAttrBackground);
    EXPECT_EQ(run.text(41, 11, 12), "PANEL ROW 11") << "the row above the work area stays";
}

TEST_F(SectionFrame, Quit_WritesTheSettingsClearsTheScreenAndFreesTheBlock) {
    env.set("LATCHWORK_FAR_HEAP", "0x10000");
    EXPECT_EQ(start("Q"), 0);
    std::ifstream settings(run.work.file("TESTSEC.DAT"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(settings), {}), "E\r\n0\r\n0\r\n0\r\n0\r\n");
    EXPECT_EQ(trimmed(1, 1, 80), "");
    expect_area(1, 1, 80, 25, kAttrExit);
    EXPECT_EQ(buffer_base, nullptr) << "the block is freed at exit";
    EXPECT_EQ(far_available(), 0x10000u);
}

TEST_F(SectionFrame, Quit_EndsInTheDirectoryThatWasCurrentAtEntry) {
    ASSERT_EQ(mkdir(run.work.file("SUB").c_str(), 0755), 0);
    EXPECT_EQ(start("CQ"), 0);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), run.work.path());
    EXPECT_EQ(bench.events, "reset startup draw key:C");
}

TEST_F(SectionFrame, FixedBlock_TooLittleFarMemoryEndsWith255BeforeAnythingIsDrawn) {
    env.set("LATCHWORK_FAR_HEAP", "0x4000");
    EXPECT_EQ(start("Q"), kNoBufferStatus);
    EXPECT_EQ(bench.events, "reset");
    EXPECT_EQ(trimmed(1, 1, 80), "");
    expect_area(1, 1, 80, 25, 0x07);
    EXPECT_EQ(run.keys.keys_left(), 1u);
}

TEST_F(SectionFrame, FixedBlock_IsClearedAtEntryWhateverTheLastRunLeftInIt) {
    ASSERT_EQ(start("FQ"), 0);
    ProgramRun again;
    std::vector<uint8_t> block;
    again.keys.type("X");
    again.run(test_section_main, "testsec");
    ASSERT_NE(buffer_base, nullptr);
    block.assign(buffer_base, buffer_base + kSectionBlockSize);
    EXPECT_EQ(block, std::vector<uint8_t>(kSectionBlockSize, 0x00));
}

TEST_F(SectionFrame, WholeBlockLoad_ClearsTheBlockLoadsPastTheTypeSizeAndRestoresIt) {
    std::vector<uint8_t> bytes(16);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    std::ofstream(run.work.file("SMALL.BIN"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    run.keys.type("F2SMALL.BIN\r").type("b").type("7000\r").press(key::Enter);
    EXPECT_EQ(start(""), kScriptEnded);
    EXPECT_EQ(buffer_size, 0x1000u) << "the type's size again after the load";
    ASSERT_NE(buffer_base, nullptr);
    std::vector<uint8_t> expected(kSectionBlockSize, 0x00);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + 0x7000);
    EXPECT_TRUE(std::vector<uint8_t>(buffer_base, buffer_base + kSectionBlockSize) == expected);
}

TEST_F(SectionFrame, WholeBlockEditor_ReachesTheEndOfTheBlockAndRestoresTheTypeSize) {
    run.keys.type("F4D 7FF0,7FFF\r");
    EXPECT_EQ(start(""), kScriptEnded);
    EXPECT_TRUE(on_screen("07FF0  5A 5A 5A")) << "the dump reaches the block's last line";
    ProgramRun back;
    back.keys.type("4Q\r");
    back.run(test_section_main, "testsec");
    EXPECT_EQ(buffer_size, 0x1000u);
    EXPECT_TRUE(bench.events.ends_with("key:4 draw")) << bench.events;
}

TEST_F(SectionFrame, TypeScreen_FewTypesListUnderTheDialogTopInOneColumn) {
    EXPECT_EQ(start("T"), kScriptEnded);
    EXPECT_EQ(screen_cell(41, 13).ch, 0xDA) << "window_open(12, 40, 23, 79)";
    EXPECT_EQ(run.text(46, 13, 14), "  TYPE SELECT:");
    EXPECT_EQ(run.attr(46, 13), kAttrPanel);
    EXPECT_EQ(run.text(42, 14, 6), "0.TINY");
    EXPECT_EQ(run.text(42, 15, 7), "1.SMALL");
    EXPECT_EQ(run.attr(42, 15), kAttrDialog);
    EXPECT_EQ(run.text(42, 22, 23), "<CR> back to main menu.");
    EXPECT_EQ(run.text(42, 23, 15), "SELECT NUMBER ?");
}

TEST_F(SectionFrame, TypeScreen_MoreThanFourteenTypesTakeTheWidthInColumnsOfTheLongestName) {
    run.keys.type("M1\r").type("T12");
    EXPECT_EQ(start(""), kScriptEnded);
    EXPECT_EQ(screen_cell(1, 13).ch, 0xDA) << "window_open(12, 0, 23, 79)";
    EXPECT_EQ(run.text(6, 13, 14), "  TYPE SELECT:");
    // Seven entries a column, columns 2 + 15 * n apart: the longest name and four.
    EXPECT_EQ(run.text(2, 14, 4), "0.M0");
    EXPECT_EQ(run.text(2, 20, 4), "6.M6");
    EXPECT_EQ(run.text(17, 14, 4), "7.M7");
    EXPECT_EQ(run.text(17, 16, 13), "9.LONGESTNAME");
    EXPECT_EQ(run.text(32, 14, 6), "14.M14");
    EXPECT_EQ(run.text(2, 22, 23), "<CR> back to main menu.");
    EXPECT_EQ(run.text(2, 23, 15), "SELECT NUMBER ?");
    EXPECT_EQ(run.text(17, 23, 3), "12 ");
}

TEST_F(SectionFrame, Operation_TitleQuestionStartKeyStepAndOkThenTheQuestionAgain) {
    EXPECT_EQ(start("OeoY"), kScriptEnded);
    EXPECT_EQ(bench.events, "reset startup draw key:O run:175") << "E and O do not start it";
    EXPECT_EQ(screen_cell(41, 13).ch, 0xDA);
    EXPECT_EQ(run.text(43, 13, 34), " Program ID & CFG & protect bits: ");
    EXPECT_EQ(run.attr(43, 13), kAttrPanel);
    EXPECT_EQ(trimmed(42, 14, 38), "Ready to program (Y/<CR>)?");
    EXPECT_EQ(trimmed(42, 15, 38), "Programming now...");
    EXPECT_EQ(run.attr(42, 15), kAttrDialog) << "steady once the step is over";
    EXPECT_EQ(trimmed(42, 16, 38), " OK !");
    EXPECT_EQ(run.attr(42, 16), kAttrDialog);
    EXPECT_EQ(run.keys.bells(), 1);
}

TEST_F(SectionFrame, Operation_FailureIsRedAfterTheErrorBeep) {
    bench.run_fails = true;
    EXPECT_EQ(start("OY"), kScriptEnded);
    EXPECT_EQ(trimmed(42, 16, 38), "Program error ! at 0123");
    EXPECT_EQ(run.attr(42, 16), kAttrError);
    EXPECT_EQ(run.keys.bells(), 3);
    EXPECT_EQ(trimmed(42, 14, 38), "Ready to program (Y/<CR>)?") << "asked again";
}

TEST_F(SectionFrame, Operation_EnterLineFeedAndEscAtTheQuestionLeaveForTheMenu) {
    EXPECT_EQ(start("O\rXO\nXO\x1bX"), kScriptEnded);
    EXPECT_EQ(bench.events, "reset startup draw key:O key:X key:O key:X key:O key:X");
}

TEST_F(SectionFrame, Operation_RunThatCannotStartLeavesWithoutAskingAgain) {
    bench.run_leaves = true;
    EXPECT_EQ(start("OYY"), kScriptEnded);
    EXPECT_EQ(bench.events, "reset startup draw key:O run:175 key:Y");
}

TEST(OperationFrame, FailureLine_IsInTheErrorAttributeAndTheDialogAttributeFollows) {
    ProgramRun run;
    run.run(
        [](int, char**) {
            dialog_open(kDialog, "  TITLE:");
            dialog_clear_lines(kDialog);
            goto_xy(42, 16);
            show_error("Program error ! at %04lX", 0x123ul);
            put_text(" tail");
            return 0;
        },
        "frame");
    EXPECT_EQ(run.text(42, 16, 28), "Program error ! at 0123 tail");
    EXPECT_EQ(run.attr(42, 16), kAttrError);
    EXPECT_EQ(run.attr(64, 16), kAttrError);
    EXPECT_EQ(run.attr(66, 16), kAttrDialog);
    EXPECT_EQ(run.keys.bells(), 0) << "show_error does not beep";
}

// zone_pass over a range: the COUNTER at the first address and at every multiple of 256,
// work in order until it says stop, no wrap at the top of the address space.
struct ZonePassCase {
    const char* name;
    uint32_t first, last;
    int64_t stop_at;  // -1: work never stops
    std::vector<uint32_t> counter;
    uint64_t work_calls;
    bool done;
};
void PrintTo(const ZonePassCase& c, std::ostream* out) { *out << c.name; }

class ZonePass : public ::testing::TestWithParam<ZonePassCase> {};

std::vector<uint32_t> counter_calls;
void record_counter(uint32_t address) { counter_calls.push_back(address); }

TEST_P(ZonePass, CounterAtTheStartAndEvery256WorkInOrderUntilItStops) {
    const ZonePassCase& c = GetParam();
    counter_calls.clear();
    uint64_t calls = 0;
    uint32_t expected_next = c.first;
    uint32_t stopped_at = 0xDEAD;
    const bool done = zone_pass(
        c.first, c.last, record_counter,
        [&](uint32_t a) {
            EXPECT_EQ(a, expected_next);
            ++expected_next;
            ++calls;
            return static_cast<int64_t>(a) != c.stop_at;
        },
        stopped_at);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(counter_calls, c.counter);
    EXPECT_EQ(calls, c.work_calls);
    if (!c.done) {
        EXPECT_EQ(stopped_at, static_cast<uint32_t>(c.stop_at));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ZonePass,
    ::testing::Values(
        ZonePassCase{"WholeRange", 0x0F0, 0x305, -1, {0x0F0, 0x100, 0x200, 0x300}, 0x216, true},
        ZonePassCase{"StartOnAMultipleShowsItTwice", 0x200, 0x201, -1, {0x200, 0x200}, 2, true},
        ZonePassCase{"StopsWhereWorkSaysSo", 0x0F0, 0x305, 0x250, {0x0F0, 0x100, 0x200}, 0x161, false},
        ZonePassCase{"TopOfTheAddressSpaceDoesNotWrap", 0xFFFFFFFE, 0xFFFFFFFF, -1, {0xFFFFFFFE}, 2, true}),
    [](const ::testing::TestParamInfo<ZonePassCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lw::test
