// Screen routines: clear, frame and open rectangles, the error beep and the one-line
// input field, observed as screen cells on the scripted console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/window.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/headless.h"

namespace lw {
namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_set(&virtual_clock);
        console_set_backend(&keys);
        console_reset();
        set_scripted_run(true);
        frame_double = 0;
    }
    void TearDown() override {
        console_set_backend(nullptr);
        clock_set(nullptr);
        set_scripted_run(false);
        frame_double = 0;
    }
    // Fills every cell but the last one (writing that one would scroll the screen).
    static void fill_screen(char ch, uint8_t attr) {
        text_attr(attr);
        goto_xy(1, 1);
        for (int i = 0; i < kScreenCols * kScreenRows - 1; ++i) put_char(ch);
        goto_xy(1, 1);
    }
    static std::string repeat(uint8_t ch, int n) { return std::string(n, static_cast<char>(ch)); }

    VirtualClock virtual_clock;
    HeadlessConsole keys;
};

TEST_F(WindowTest, WindowClear_FillsOnlyTheRectangleAndRestoresTheFullScreenWindow) {
    fill_screen('x', 0x7E);
    text_attr(0x1F);
    window_clear(24, 0, 24, 38);
    EXPECT_EQ(screen_text(25, 1, 39), std::string(39, ' '));
    EXPECT_EQ(screen_cell(1, 25).attr, 0x1F);
    EXPECT_EQ(screen_cell(39, 25).attr, 0x1F);
    EXPECT_EQ(screen_cell(40, 25).ch, 'x');
    EXPECT_EQ(screen_text(24), std::string(80, 'x'));
    Window w = current_window();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 80);
    EXPECT_EQ(w.bottom, 25);
}

TEST_F(WindowTest, WindowClear_WorkAreaCoversRows11To24Columns41To80) {
    fill_screen('x', 0x07);
    text_attr(0x7E);
    window_clear(10, 40, 23, 79);
    for (int row = 11; row <= 24; ++row) {
        EXPECT_EQ(screen_text(row, 41, 40), std::string(40, ' ')) << row;
        EXPECT_EQ(screen_cell(40, row).ch, 'x') << row;
        EXPECT_EQ(screen_cell(80, row).attr, 0x7E) << row;
    }
    EXPECT_EQ(screen_text(10, 41, 40), std::string(40, 'x'));
    EXPECT_EQ(screen_text(25, 41, 39), std::string(39, 'x'));
}

TEST_F(WindowTest, WindowFrame_SingleLinesOnTheEdgeOfThePanel) {
    fill_screen('i', 0x07);
    text_attr(0x1F);
    window_frame(3, 40, 9, 79);
    EXPECT_EQ(screen_cell(41, 4).ch, 0xDA);
    EXPECT_EQ(screen_cell(80, 4).ch, 0xBF);
    EXPECT_EQ(screen_text(4, 42, 38), repeat(0xC4, 38));
    for (int row = 5; row <= 9; ++row) {
        EXPECT_EQ(screen_cell(41, row).ch, 0xB3) << row;
        EXPECT_EQ(screen_cell(80, row).ch, 0xB3) << row;
        EXPECT_EQ(screen_text(row, 42, 38), std::string(38, 'i')) << "interior row " << row;
    }
    EXPECT_EQ(screen_cell(41, 10).ch, 0xC0);
    EXPECT_EQ(screen_cell(80, 10).ch, 0xD9);
    EXPECT_EQ(screen_text(10, 42, 38), repeat(0xC4, 38));
    EXPECT_EQ(screen_cell(41, 4).attr, 0x1F);
    EXPECT_EQ(screen_cell(80, 7).attr, 0x1F);
    EXPECT_EQ(screen_cell(60, 10).attr, 0x1F);
    EXPECT_EQ(screen_cell(60, 7).attr, 0x07);
    // Outside the rectangle nothing changed.
    EXPECT_EQ(screen_text(3, 40, 41), std::string(41, 'i'));
    EXPECT_EQ(screen_text(11, 40, 41), std::string(41, 'i'));
    EXPECT_EQ(screen_cell(40, 6).ch, 'i');
}

TEST_F(WindowTest, WindowFrame_DoubleLinesWhenFrameDoubleIsSet) {
    frame_double = 1;
    window_frame(12, 40, 22, 79);
    EXPECT_EQ(screen_cell(41, 13).ch, 0xC9);
    EXPECT_EQ(screen_cell(80, 13).ch, 0xBB);
    EXPECT_EQ(screen_cell(41, 23).ch, 0xC8);
    EXPECT_EQ(screen_cell(80, 23).ch, 0xBC);
    EXPECT_EQ(screen_text(13, 42, 38), repeat(0xCD, 38));
    EXPECT_EQ(screen_text(23, 42, 38), repeat(0xCD, 38));
    EXPECT_EQ(screen_cell(41, 18).ch, 0xBA);
    EXPECT_EQ(screen_cell(80, 18).ch, 0xBA);
}

TEST_F(WindowTest, WindowFrame_SmallBoxAndTwoRowBoxHaveNoSides) {
    window_frame(6, 69, 9, 79);  // the COUNTER box
    EXPECT_EQ(screen_cell(70, 7).ch, 0xDA);
    EXPECT_EQ(screen_cell(80, 10).ch, 0xD9);
    EXPECT_EQ(screen_text(7, 71, 9), repeat(0xC4, 9));
    console_reset();
    window_frame(0, 0, 1, 2);
    EXPECT_EQ(screen_text(1, 1, 4), "\xDA\xC4\xBF ");
    EXPECT_EQ(screen_text(2, 1, 4), "\xC0\xC4\xD9 ");
    EXPECT_EQ(screen_text(3, 1, 3), "   ");
}

TEST_F(WindowTest, WindowFrame_BottomRowOfTheScreenDoesNotScroll) {
    window_frame(11, 1, 24, 78);
    EXPECT_EQ(screen_cell(2, 12).ch, 0xDA);
    EXPECT_EQ(screen_cell(2, 25).ch, 0xC0);
    EXPECT_EQ(screen_cell(79, 25).ch, 0xD9);
    EXPECT_EQ(screen_cell(79, 12).ch, 0xBF);
}

TEST_F(WindowTest, WindowOpen_ClearsTheInsideAndFramesTheEdge) {
    fill_screen('x', 0x7E);
    text_attr(0x3F);
    window_open(10, 40, 23, 79);
    EXPECT_EQ(screen_cell(41, 11).ch, 0xDA);
    EXPECT_EQ(screen_cell(80, 24).ch, 0xD9);
    EXPECT_EQ(screen_text(15, 42, 38), std::string(38, ' '));
    EXPECT_EQ(screen_cell(50, 15).attr, 0x3F);
    EXPECT_EQ(screen_text(25, 41, 39), std::string(39, 'x'));
    EXPECT_EQ(screen_cell(40, 15).ch, 'x');
}

TEST_F(WindowTest, ErrorBeep_ThreeBellsSixtyThreeMillisecondsApartPrintingNothing) {
    goto_xy(42, 16);
    uint64_t start = now_us();
    error_beep();
    EXPECT_EQ(keys.bells(), 3);
    EXPECT_EQ(now_us() - start, 3u * 63000u);
    EXPECT_EQ(screen_text(16, 40, 5), "     ");
    EXPECT_EQ(where_x(), 42);
    EXPECT_EQ(where_y(), 16);
}

struct FieldCase {
    const char* name;
    uint8_t max_length;
    std::vector<int> keys;
    int16_t result;
    std::string text;
};

// Each script ends with the key that returns from the field.
TEST_F(WindowTest, FieldEdit_KeysTable) {
    const FieldCase cases[] = {
        {"enter accepts", 30, {'a', 'b', 'c', 13}, 1, "abc"},
        {"line feed accepts", 30, {'x', 10}, 1, "x"},
        {"enter on empty keeps default", 30, {13}, 1, ""},
        {"tab empties", 30, {'a', 'b', 9}, 0, ""},
        {"esc empties", 30, {'a', 'b', 27}, -1, ""},
        {"backspace removes last", 30, {'a', 'b', 8, 'c', 13}, 1, "ac"},
        {"backspace on empty", 30, {8, 8, 'z', 13}, 1, "z"},
        {"extended key ignored with its scan code", 6, {0, 72, '1', 0, 75, 13}, 1, "1"},
        {"full field ignores keys", 3, {'1', '2', '3', '4', '5', 13}, 1, "123"},
        {"backspace in full field", 3, {'1', '2', '3', 8, '9', 13}, 1, "129"},
        {"control codes are text", 30, {1, 0x1F, 13}, 1, "\x01\x1F"},
        {"high codes are text", 30, {0xE1, 13}, 1, "\xE1"},
        {"zero length takes nothing", 0, {'a', 13}, 1, ""},
    };
    for (const FieldCase& c : cases) {
        HeadlessConsole script;
        for (int code : c.keys) script.press(code);
        console_set_backend(&script);
        InputField field{};
        field.max_length = c.max_length;
        goto_xy(10, 5);
        int16_t result = field_edit(field);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(std::string(field.text), c.text) << c.name;
        EXPECT_EQ(field.length, c.text.size()) << c.name;
        EXPECT_EQ(script.keys_left(), 0u) << c.name;
    }
}

// Runs field_edit at (x, y) until the script is used up, then leaves the screen as the
// field left it.
void edit_until_script_ends(HeadlessConsole& script, InputField& field, int x, int y) {
    console_set_backend(&script);
    goto_xy(x, y);
    try {
        field_edit(field);
        ADD_FAILURE() << "field_edit returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, kScriptEnded);
    }
}

TEST_F(WindowTest, FieldEdit_ShowsTheTextAndPutsTheCursorBehindIt) {
    HeadlessConsole script;
    script.type("C:\\X.BIN");
    InputField field{};
    field.max_length = 30;
    text_attr(0x3F);
    edit_until_script_ends(script, field, 53, 14);
    EXPECT_EQ(screen_text(14, 53, 9), "C:\\X.BIN ");
    EXPECT_EQ(screen_cell(53, 14).attr, 0x3F);
    EXPECT_EQ(where_x(), 61);
    EXPECT_EQ(where_y(), 14);
}

TEST_F(WindowTest, FieldEdit_BackspaceErasesTheRemovedCharacterOnScreen) {
    HeadlessConsole script;
    script.type("abc").press(key::Backspace);
    InputField field{};
    field.max_length = 6;
    edit_until_script_ends(script, field, 57, 23);
    EXPECT_EQ(screen_text(23, 57, 4), "ab  ");
    EXPECT_EQ(where_x(), 59);
    EXPECT_EQ(field.length, 2);
}

TEST_F(WindowTest, FieldEdit_BackspaceInEmptyFieldLeavesScreenUnchanged) {
    fill_screen('.', 0x07);
    goto_xy(20, 3);
    put_text("    ");  // the field's place, blank as a caller leaves it
    HeadlessConsole script;
    script.press(key::Backspace).press(key::Backspace);
    InputField field{};
    field.max_length = 6;
    edit_until_script_ends(script, field, 20, 3);
    EXPECT_EQ(screen_text(3, 19, 6), ".    .");
    EXPECT_EQ(field.length, 0);
    EXPECT_EQ(where_x(), 20);
}

TEST_F(WindowTest, FieldEdit_AnEarlierTextIsNotShownWhenEnteredAgain) {
    InputField field{};
    field.max_length = 30;
    std::strcpy(field.text, "OLD.BIN");
    field.length = 7;
    HeadlessConsole script;
    edit_until_script_ends(script, field, 42, 13);
    EXPECT_EQ(screen_text(13, 42, 8), "        ");
    EXPECT_EQ(field.length, 0);
    EXPECT_STREQ(field.text, "");
    EXPECT_EQ(where_x(), 42);
}

TEST_F(WindowTest, FieldEdit_FullFieldDoesNotGrowOnScreen) {
    fill_screen('.', 0x07);
    goto_xy(1, 1);
    HeadlessConsole script;
    script.type("123456789");
    InputField field{};
    field.max_length = 6;
    text_attr(0x3F);
    edit_until_script_ends(script, field, 30, 8);
    EXPECT_EQ(screen_text(8, 30, 8), "123456 .");
    EXPECT_EQ(where_x(), 36);
}

}  // namespace
}  // namespace lw
