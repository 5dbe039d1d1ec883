// The terminal backend's fixed tables: code page 437 glyphs, how an attribute byte is
// coloured, and which PC codes a terminal key gives. Drawing itself is covered by the
// end-to-end terminal test.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#define NCURSES_NOMACROS
#include <ncurses.h>

#include "platform/terminal.h"

namespace lw {
namespace {

TEST(TerminalGlyphs, FrameAndBlockCharactersAreTheirBoxDrawingGlyphs) {
    const std::pair<uint8_t, char32_t> cases[] = {
        {0xDA, U'┌'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xD9, U'┘'}, {0xC4, U'─'}, {0xB3, U'│'},
        {0xC9, U'╔'}, {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCD, U'═'}, {0xBA, U'║'},
        {0xC2, U'┬'}, {0xB0, U'░'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0x01, U'☺'}, {0x10, U'►'},
        {0x18, U'↑'}, {0x1B, U'←'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0xE1, U'ß'}, {0xE6, U'µ'},
        {0xFE, U'■'}, {'A', U'A'}, {'~', U'~'}, {0x00, U' '}, {0xFF, U' '},
    };
    for (auto [ch, glyph] : cases) EXPECT_EQ(cp437_to_unicode(ch), glyph) << int(ch);
}

TEST(TerminalGlyphs, EveryCharacterButTheBlanksHasItsOwnGlyphAndMapsBack) {
    std::set<char32_t> seen;
    for (int ch = 1; ch < 0xFF; ++ch) {
        if (ch == ' ') continue;
        char32_t glyph = cp437_to_unicode(static_cast<uint8_t>(ch));
        EXPECT_NE(glyph, U' ') << ch;
        EXPECT_TRUE(seen.insert(glyph).second) << "glyph used twice, at " << ch;
        EXPECT_EQ(unicode_to_cp437(glyph), ch);
    }
    EXPECT_EQ(unicode_to_cp437(U' '), ' ');
    EXPECT_EQ(unicode_to_cp437(U'€'), -1);
}

struct StyleCase {
    uint8_t attr;
    bool sixteen;
    TerminalStyle expected;
};

TEST(TerminalStyleOfAttribute, PcColoursBrightForegroundsAndBlink) {
    const short white = COLOR_WHITE, blue = COLOR_BLUE, red = COLOR_RED, green = COLOR_GREEN,
                yellow = COLOR_YELLOW, cyan = COLOR_CYAN, black = COLOR_BLACK;
    const StyleCase cases[] = {
        {0x07, true, {white, black, false, false}},
        {0x1F, true, {short(white + 8), blue, false, false}},
        {0x1F, false, {white, blue, true, false}},
        {0x3F, true, {short(white + 8), cyan, false, false}},
        {0x4F, false, {white, red, true, false}},
        {0x7E, true, {short(yellow + 8), white, false, false}},
        {0x7E, false, {yellow, white, true, false}},
        {0xAF, true, {short(white + 8), green, false, true}},
        {0xAF, false, {white, green, true, true}},
        {0x0C, true, {short(red + 8), black, false, false}},
        {0x61, true, {blue, COLOR_YELLOW, false, false}},  // PC brown is curses yellow
    };
    for (const StyleCase& c : cases) {
        TerminalStyle s = terminal_style(c.attr, c.sixteen);
        EXPECT_EQ(s.fg, c.expected.fg) << std::hex << int(c.attr) << " sixteen " << c.sixteen;
        EXPECT_EQ(s.bg, c.expected.bg) << std::hex << int(c.attr);
        EXPECT_EQ(s.bold, c.expected.bold) << std::hex << int(c.attr);
        EXPECT_EQ(s.blink, c.expected.blink) << std::hex << int(c.attr);
    }
}

struct KeyCase {
    bool function_key;
    uint32_t code;
    std::vector<int> pc;
};

TEST(TerminalKeys, DecodedIntoPcCodesWithExtendedKeysAsZeroAndScanCode) {
    const KeyCase cases[] = {
        {true, KEY_UP, {0, 72}},      {true, KEY_DOWN, {0, 80}},   {true, KEY_LEFT, {0, 75}},
        {true, KEY_RIGHT, {0, 77}},   {true, KEY_HOME, {0, 71}},   {true, KEY_END, {0, 79}},
        {true, KEY_PPAGE, {0, 73}},   {true, KEY_NPAGE, {0, 81}},  {true, KEY_F(1), {0, 59}},
        {true, KEY_F(10), {0, 68}},   {true, KEY_A1, {0, 71}},     {true, KEY_C3, {0, 81}},
        {true, KEY_DC, {0, 83}},      {true, KEY_IC, {0, 82}},     {true, KEY_BACKSPACE, {8}},
        {true, KEY_ENTER, {13}},      {true, KEY_MOUSE, {}},       {false, '\r', {13}},
        {false, '\n', {13}},          {false, 0x7F, {8}},          {false, 8, {8}},
        {false, '\t', {9}},           {false, 27, {27}},           {false, 'a', {'a'}},
        {false, 1, {1}},              {false, 0, {}},              {false, U'é', {0x82}},
        {false, U'│', {0xB3}},        {false, U'€', {}},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(pc_key_codes(c.function_key, c.code), c.pc)
            << (c.function_key ? "KEY " : "char ") << c.code;
}

TEST(TerminalKeys, AltWithALetterOrDigitIsItsPcScanCode) {
    const std::pair<uint32_t, int> cases[] = {
        {'q', 16}, {'P', 25}, {'p', 25}, {'a', 30}, {'E', 18}, {'e', 18}, {'g', 34},
        {'G', 34}, {'l', 38}, {'z', 44}, {'m', 50}, {'1', 120}, {'9', 128}, {'0', 129},
        {'[', 0},  {'O', 24}, {' ', 0},  {'-', 0},  {U'é', 0}, {0x151, 0}, {0, 0},
    };
    for (auto [ch, scan] : cases) EXPECT_EQ(alt_scan_code(ch), scan) << ch;
}

// However small the terminal, the notice shows the terminal's own size and never runs
// past its width or height.
TEST(SmallTerminalNotice, WrapsToTheWidthAndShowsTheSizeFirst) {
    const std::vector<std::string> wide = small_terminal_lines(79, 25);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0], "This terminal is 79x25 characters; Latchwork needs at least 80x25.");

    const std::vector<std::string> narrow = small_terminal_lines(40, 20);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[0], "This terminal is 40x20 characters;");
    EXPECT_EQ(narrow[1], "Latchwork needs at least 80x25.");

    for (int cols : {1, 5, 12}) {
        const std::vector<std::string> lines = small_terminal_lines(cols, 24);
        EXPECT_LE(lines.size(), 24u);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), static_cast<size_t>(cols)) << "width " << cols;
            joined += line;
        }
        EXPECT_NE(joined.find(std::to_string(cols) + "x24"), std::string::npos) << "width " << cols;
    }
}

}  // namespace
}  // namespace lw
