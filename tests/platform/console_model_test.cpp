// The screen model: windows, output, wrap, scroll, control characters, clearing and
// saved state, observed as the cells a user sees.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/headless.h"

namespace lw {
namespace {

class ConsoleModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_set_backend(&keys);
        console_reset();
        set_scripted_run(true);
    }
    void TearDown() override {
        console_set_backend(nullptr);
        console_set_wait_hook(nullptr);
        console_reset();
        set_scripted_run(false);
    }
    // Fills every cell but the last one (writing that one would scroll the screen).
    static void fill_screen(char ch, uint8_t attr) {
        text_attr(attr);
        goto_xy(1, 1);
        for (int i = 0; i < kScreenCols * kScreenRows - 1; ++i) put_char(ch);
        goto_xy(1, 1);
    }
    HeadlessConsole keys;
};

TEST_F(ConsoleModelTest, Reset_BlankScreenFullWindowCursorHomeGreyOnBlack) {
    text_attr(0x4F);
    text_window(5, 5, 10, 10);
    put_text("x");
    console_reset();
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
    EXPECT_EQ(screen_cell(3, 3).attr, 0x07);
    EXPECT_EQ(current_attr(), 0x07);
    Window w = current_window();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 80);
    EXPECT_EQ(w.bottom, 25);
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
}

TEST_F(ConsoleModelTest, ClearWindow_OneRowPromptLine_LeavesOtherRowsUntouched) {
    fill_screen('x', 0x7E);
    text_window(1, 25, 39, 25);
    text_attr(0x1F);
    clear_window();
    EXPECT_EQ(screen_text(25, 1, 39), std::string(39, ' '));
    for (int col = 1; col <= 39; ++col) EXPECT_EQ(screen_cell(col, 25).attr, 0x1F) << col;
    EXPECT_EQ(screen_cell(40, 25).ch, 'x');
    EXPECT_EQ(screen_cell(40, 25).attr, 0x7E);
    EXPECT_EQ(screen_text(24), std::string(80, 'x'));
    EXPECT_EQ(screen_cell(1, 24).attr, 0x7E);
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
}

TEST_F(ConsoleModelTest, Attribute_TextKeepsItsAttributeAfterTheAttributeChanges) {
    text_attr(0x4F);
    put_text("ERR");
    text_attr(0x3F);
    put_text("ok");
    EXPECT_EQ(screen_text(1, 1, 5), "ERRok");
    EXPECT_EQ(screen_cell(1, 1).attr, 0x4F);
    EXPECT_EQ(screen_cell(3, 1).attr, 0x4F);
    EXPECT_EQ(screen_cell(4, 1).attr, 0x3F);
    EXPECT_EQ(current_attr(), 0x3F);
}

TEST_F(ConsoleModelTest, Cursor_PositionsAreRelativeToTheWindow) {
    text_window(41, 11, 80, 24);
    goto_xy(2, 3);
    EXPECT_EQ(where_x(), 2);
    EXPECT_EQ(where_y(), 3);
    put_char('A');
    EXPECT_EQ(screen_cell(42, 13).ch, 'A');
    // A position outside the window is not taken.
    goto_xy(41, 1);
    EXPECT_EQ(where_x(), 3);
    EXPECT_EQ(where_y(), 3);
    goto_xy(1, 15);
    EXPECT_EQ(where_y(), 3);
}

TEST_F(ConsoleModelTest, TextWindow_HomesTheCursorAndIgnoresAnInvalidRectangle) {
    goto_xy(7, 7);
    text_window(10, 5, 20, 8);
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    text_window(20, 5, 10, 8);
    text_window(0, 1, 80, 25);
    text_window(1, 1, 81, 25);
    Window w = current_window();
    EXPECT_EQ(w.left, 10);
    EXPECT_EQ(w.right, 20);
}

TEST_F(ConsoleModelTest, Output_WrapsAtTheWindowsRightEdgeToItsFirstColumn) {
    text_window(10, 5, 14, 7);
    put_text("abcdefg");
    EXPECT_EQ(screen_text(5, 10, 5), "abcde");
    EXPECT_EQ(screen_text(6, 10, 2), "fg");
    EXPECT_EQ(screen_cell(15, 5).ch, ' ');
    EXPECT_EQ(where_x(), 3);
    EXPECT_EQ(where_y(), 2);
}

TEST_F(ConsoleModelTest, Output_PastTheWindowsLastRowScrollsOnlyTheWindow) {
    fill_screen('.', 0x07);
    text_window(10, 5, 13, 7);
    text_attr(0x3F);
    clear_window();
    put_text("1111222233334");
    // Rows 1-3 were 1111, 2222, 3333; the fourth line scrolled the window up once.
    EXPECT_EQ(screen_text(5, 10, 4), "2222");
    EXPECT_EQ(screen_text(6, 10, 4), "3333");
    EXPECT_EQ(screen_text(7, 10, 4), "4   ");
    EXPECT_EQ(screen_cell(11, 7).attr, 0x3F);
    EXPECT_EQ(where_x(), 2);
    EXPECT_EQ(where_y(), 3);
    // Around the window nothing moved.
    EXPECT_EQ(screen_text(4, 9, 6), "......");
    EXPECT_EQ(screen_text(8, 9, 6), "......");
    EXPECT_EQ(screen_cell(9, 5).ch, '.');
    EXPECT_EQ(screen_cell(14, 7).ch, '.');
}

TEST_F(ConsoleModelTest, Output_LastCellOfTheFullScreenScrollsTheScreen) {
    goto_xy(1, 1);
    put_text("top");
    goto_xy(1, 25);
    put_text("bottom");
    goto_xy(80, 25);
    put_char('Z');
    EXPECT_EQ(screen_text(1, 1, 3), "   ");
    EXPECT_EQ(screen_text(24, 1, 6), "bottom");
    EXPECT_EQ(screen_cell(80, 24).ch, 'Z');
    EXPECT_EQ(screen_text(25), std::string(80, ' '));
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 25);
}

TEST_F(ConsoleModelTest, LineFeed_MovesDownInTheSameColumn_CarriageReturnToFirstColumn) {
    text_window(21, 3, 60, 10);
    goto_xy(5, 2);
    put_text("ab\ncd");
    EXPECT_EQ(screen_text(4, 25, 2), "ab");
    EXPECT_EQ(screen_text(5, 27, 2), "cd");
    put_text("\rX");
    EXPECT_EQ(screen_cell(21, 5).ch, 'X');
    put_text("\r\n");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 4);
}

TEST_F(ConsoleModelTest, LineFeed_AtTheLastRowScrollsTheWindow) {
    text_window(1, 1, 80, 2);
    put_text("one\r\ntwo\r\nthree");
    EXPECT_EQ(screen_text(1, 1, 5), "two  ");
    EXPECT_EQ(screen_text(2, 1, 5), "three");
}

TEST_F(ConsoleModelTest, Bell_RingsAndPrintsNothing) {
    goto_xy(4, 4);
    put_text("a\ab");
    cprintf("%c", 7);
    EXPECT_EQ(keys.bells(), 2);
    EXPECT_EQ(screen_text(4, 4, 3), "ab ");
    EXPECT_EQ(where_x(), 6);
}

TEST_F(ConsoleModelTest, Backspace_MovesLeftWithinTheWindowWithoutErasing) {
    text_window(11, 1, 20, 1);
    put_text("ab\b");
    EXPECT_EQ(where_x(), 2);
    EXPECT_EQ(screen_text(1, 11, 2), "ab");
    put_text("\b\b\b");
    EXPECT_EQ(where_x(), 1);
}

TEST_F(ConsoleModelTest, ClearToEol_BlanksToTheWindowsRightEdgeAndKeepsTheCursor) {
    fill_screen('x', 0x7E);
    text_window(41, 2, 70, 5);
    goto_xy(5, 2);
    text_attr(0x3F);
    clear_to_eol();
    EXPECT_EQ(screen_text(3, 41, 4), "xxxx");
    EXPECT_EQ(screen_text(3, 45, 26), std::string(26, ' '));
    EXPECT_EQ(screen_cell(45, 3).attr, 0x3F);
    EXPECT_EQ(screen_cell(71, 3).ch, 'x');
    EXPECT_EQ(screen_text(2, 41, 30), std::string(30, 'x'));
    EXPECT_EQ(where_x(), 5);
    EXPECT_EQ(where_y(), 2);
}

struct FormatCase {
    const char* name;
    std::string (*print)();
    std::string expected;
};

template <typename... Args>
std::string printed(const char* format, Args... args) {
    console_reset();
    int length = cprintf(format, args...);
    std::string text = screen_text(1, 1, length);
    return where_x() == length + 1 ? text : "cursor not after the text";
}

TEST_F(ConsoleModelTest, Cprintf_TheFormatsTheScreensUse) {
    const FormatCase cases[] = {
        {"%05lX", [] { return printed("%05lX", 0x1ABCDL); }, "1ABCD"},
        {"%05lX small", [] { return printed("%05lX", 0x2FL); }, "0002F"},
        {"%04X", [] { return printed("%04X", 0xBEEFu); }, "BEEF"},
        {"%3.1f", [] { return printed("*VCP :%3.1fV", 5.0); }, "*VCP :5.0V"},
        {"%3.1f wide", [] { return printed("%3.1f", 12.0); }, "12.0"},
        {"%-38.38s long", [] { return printed("%-38.38s|", std::string(50, 'n').c_str()); },
         std::string(38, 'n') + "|"},
        {"%-38.38s short", [] { return printed("%-38.38s|", "abc"); },
         "abc" + std::string(35, ' ') + "|"},
        {"%-12s ", [] { return printed("%-12s ", "*.HEX"); }, "*.HEX        "},
        {"%7ld", [] { return printed("%7ld", 32768L); }, "  32768"},
        {"%hX", [] { return printed("%hX", 0x12345); }, "2345"},
        {"%d.%s", [] { return printed("%d.%s", 0, "ATMEL"); }, "0.ATMEL"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(c.print(), c.expected) << c.name;
}

TEST_F(ConsoleModelTest, Cprintf_LongOutputIsPrintedWhole) {
    std::string line(300, 'q');
    line[299] = 'E';
    EXPECT_EQ(cprintf("%s", line.c_str()), 300);
    EXPECT_EQ(screen_text(4, 1, 60), std::string(59, 'q') + "E");
    EXPECT_EQ(where_y(), 4);
    EXPECT_EQ(where_x(), 61);
}

TEST_F(ConsoleModelTest, SaveRestore_BringsBackAttributeAndCursor) {
    text_attr(0x3F);
    goto_xy(42, 15);
    ConsoleState saved = console_save();
    text_attr(0x1F);
    goto_xy(72, 9);
    cprintf(" %05lX ", 0x100L);
    console_restore(saved);
    EXPECT_EQ(current_attr(), 0x3F);
    EXPECT_EQ(where_x(), 42);
    EXPECT_EQ(where_y(), 15);
    EXPECT_EQ(screen_text(9, 72, 7), " 00100 ");
    EXPECT_EQ(screen_cell(73, 9).attr, 0x1F);
}

TEST_F(ConsoleModelTest, SaveRestore_PositionIsScreenAbsolute) {
    goto_xy(50, 20);
    ConsoleState saved = console_save();
    EXPECT_EQ(saved.col, 50);
    EXPECT_EQ(saved.row, 20);
    text_window(41, 11, 80, 24);
    console_restore(saved);
    EXPECT_EQ(where_x(), 10);
    EXPECT_EQ(where_y(), 10);
}

TEST_F(ConsoleModelTest, ScreenCell_OutsideTheScreenIsABlank) {
    EXPECT_EQ(screen_cell(0, 1).ch, ' ');
    EXPECT_EQ(screen_cell(81, 1).ch, ' ');
    EXPECT_EQ(screen_cell(1, 26).ch, ' ');
    EXPECT_EQ(screen_text(1, 78, 10).size(), 3u);
}

TEST_F(ConsoleModelTest, GetKey_RunsTheWaitHookBeforeEveryRead) {
    keys.type("ab");
    int hook_runs = 0;
    int keys_left_at_hook = -1;
    console_set_wait_hook([&] {
        ++hook_runs;
        keys_left_at_hook = static_cast<int>(keys.keys_left());
    });
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(keys_left_at_hook, 2);
    EXPECT_EQ(get_key(), 'b');
    EXPECT_EQ(hook_runs, 2);
}

TEST_F(ConsoleModelTest, GetKey_WithoutBackendEndsTheRunInsteadOfWaiting) {
    console_set_backend(nullptr);
    EXPECT_FALSE(key_waiting());
    try {
        get_key();
        FAIL() << "get_key returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, kScriptEnded);
    }
}

TEST_F(ConsoleModelTest, Output_WithoutBackendStillDrawsTheModel) {
    console_set_backend(nullptr);
    put_text("a\ab");
    EXPECT_EQ(screen_text(1, 1, 2), "ab");
}

// What a backend would show after each change it is told of: the cursor included, so
// that a terminal never leaves its cursor where the model no longer has it.
class CursorWatcher : public ConsoleBackend {
public:
    int read_key() override { return 0; }
    bool key_ready() override { return false; }
    void bell() override {}
    void screen_changed() override { shown = console_save(); }
    ConsoleState shown{};
};

TEST_F(ConsoleModelTest, Backend_IsToldWhenAWindowChangeHomesTheCursor) {
    CursorWatcher watcher;
    console_set_backend(&watcher);
    goto_xy(10, 5);
    ASSERT_EQ(watcher.shown.col, 10);
    text_window(41, 11, 80, 24);  // what every window_clear does first
    EXPECT_EQ(watcher.shown.col, 41);
    EXPECT_EQ(watcher.shown.row, 11);
    clear_window();
    text_window(1, 1, 80, 25);    // and last
    EXPECT_EQ(watcher.shown.col, 1);
    EXPECT_EQ(watcher.shown.row, 1);
    console_set_backend(&keys);
}

// On the full screen, standard output is shown at the cursor as DOS showed it: a line
// feed goes on at the window's first column.
TEST_F(ConsoleModelTest, StandardOutput_OnTheFullScreenIsShownAtTheCursor) {
    text_window(5, 3, 40, 10);
    text_attr(0x1F);
    goto_xy(3, 2);
    std_write("Erasing...\n");
    std_printf("PGM %04X\rPGM %04X", 0x40, 0x80);
    EXPECT_EQ(screen_text(4, 7, 10), "Erasing...");
    EXPECT_EQ(screen_text(5, 5, 8), "PGM 0080");
    EXPECT_EQ(screen_cell(5, 5).attr, 0x1F);
    EXPECT_EQ(where_x(), 9);
    EXPECT_EQ(where_y(), 3);
}

}  // namespace
}  // namespace lw
