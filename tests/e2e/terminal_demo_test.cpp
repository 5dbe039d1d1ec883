// The terminal console in a real terminal: the demo program runs inside tmux, and the
// pane must show the frame, glyphs and colours where the screen model put them, decode
// keys into PC codes, redraw after a resize and give the terminal back on exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using lw::test::tmux_installed;
using lw::test::TmuxSession;

// One cell of the pane as a terminal shows it. Colours are ANSI numbers (0-15), -1 for
// the terminal's default.
struct PaneCell {
    std::u32string glyph;
    int fg = -1, bg = -1;
    bool bold = false, blink = false;

    bool bright_white() const { return fg == 15 || (fg == 7 && bold); }
};

using Pane = std::vector<std::vector<PaneCell>>;

char32_t next_utf8(const std::string& s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k) cp = cp << 6 | (s[i++] & 0x3F);
    return cp;
}

void apply_sgr(const std::string& params, PaneCell& style) {
    std::vector<int> codes;
    size_t start = 0;
    for (;;) {
        size_t end = params.find_first_of(";:", start);
        std::string part = params.substr(start, end == std::string::npos ? end : end - start);
        codes.push_back(part.empty() ? 0 : std::stoi(part));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (size_t k = 0; k < codes.size(); ++k) {
        int c = codes[k];
        if (c == 0) style = PaneCell{};
        else if (c == 1) style.bold = true;
        else if (c == 22) style.bold = false;
        else if (c == 5) style.blink = true;
        else if (c == 25) style.blink = false;
        else if (c >= 30 && c <= 37) style.fg = c - 30;
        else if (c >= 90 && c <= 97) style.fg = c - 90 + 8;
        else if (c == 39) style.fg = -1;
        else if (c >= 40 && c <= 47) style.bg = c - 40;
        else if (c >= 100 && c <= 107) style.bg = c - 100 + 8;
        else if (c == 49) style.bg = -1;
        else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
            (c == 38 ? style.fg : style.bg) = codes[k + 2];
            k += 2;
        }
    }
}

// Parses `capture-pane -p -e` output: text with SGR escapes, attributes carried from
// one line to the next.
Pane parse_capture(const std::string& capture) {
    Pane pane(1);
    PaneCell style;
    for (size_t i = 0; i < capture.size();) {
        char c = capture[i];
        if (c == '\n') {
            pane.emplace_back();
            ++i;
        } else if (c == '\033' && i + 1 < capture.size() && capture[i + 1] == '[') {
            size_t end = capture.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
            if (end == std::string::npos) break;
            if (capture[end] == 'm') apply_sgr(capture.substr(i + 2, end - i - 2), style);
            i = end + 1;
        } else if (c == '\033') {
            i += 2;
        } else {
            PaneCell cell = style;
            cell.glyph = next_utf8(capture, i);
            pane.back().push_back(cell);
        }
    }
    return pane;
}

// The cell at a 1-based (column, row), blank when the capture ended the line earlier.
PaneCell cell_at(const Pane& pane, int col, int row) {
    if (row - 1 < static_cast<int>(pane.size()) && col - 1 < static_cast<int>(pane[row - 1].size()))
        return pane[row - 1][col - 1];
    return PaneCell{U" "};
}

std::u32string text_at(const Pane& pane, int col, int row, int width) {
    std::u32string text;
    for (int k = 0; k < width; ++k) text += cell_at(pane, col + k, row).glyph;
    return text;
}

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

class TerminalDemoTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
        // After the demo ends the pane reports its status and whether the terminal
        // settings are those from before, then stays open to be captured.
        std::ofstream(dir_.file("run.sh")) << R"sh(before=$(stty -g)
TERM=$2 "$1"
st=$?
if [ "$before" = "$(stty -g)" ]; then tty=restored; else tty=changed; fi
printf '\033[H\033[2J'
echo "demo-status=$st tty=$tty"
sleep 120
)sh";
        terminal.start(
            "sh " + dir_.file("run.sh") + " " + LATCHWORK_TERMINAL_DEMO + " " + GetParam(), 100, 30);
        // The key line is drawn last.
        ASSERT_TRUE(wait_for_text("Keys:")) << capture(false);
    }

    std::string capture(bool escapes) { return terminal.screen(escapes); }
    bool wait_for_text(const std::string& text) { return terminal.wait_text(text, 5); }
    void tmux(const std::string& args) { terminal.tmux(args); }

    // The demo: the child of the pane's shell.
    std::string demo_pid() {
        std::string shell = terminal.value("pane_pid");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        std::string pid;
        children >> pid;
        return pid;
    }

    lw::test::TempDir dir_;
    TmuxSession terminal{"e2e-terminal"};
};

TEST_P(TerminalDemoTest, Screen_FrameGlyphsAndColoursAppearWhereTheModelPutThem) {
    Pane pane = parse_capture(capture(true));
    // window_open(3, 40, 9, 79) in 0x1F: rows 4-10, columns 41-80.
    EXPECT_EQ(utf8(text_at(pane, 41, 4, 40)), "┌" + [] {
        std::string s;
        for (int i = 0; i < 38; ++i) s += "─";
        return s;
    }() + "┐");
    EXPECT_EQ(utf8(cell_at(pane, 41, 10).glyph), "└");
    EXPECT_EQ(utf8(cell_at(pane, 80, 10).glyph), "┘");
    for (int row = 5; row <= 9; ++row) {
        EXPECT_EQ(utf8(cell_at(pane, 41, row).glyph), "│") << row;
        EXPECT_EQ(utf8(cell_at(pane, 80, row).glyph), "│") << row;
    }
    PaneCell corner = cell_at(pane, 41, 4);
    EXPECT_TRUE(corner.bright_white());
    EXPECT_EQ(corner.bg, 4);  // blue
    EXPECT_FALSE(corner.blink);
    EXPECT_EQ(utf8(text_at(pane, 42, 5, 11)), "Panel 1ABCD");
    EXPECT_EQ(cell_at(pane, 42, 5).bg, 4);

    // 0x4F bright white on red, 0xAF blinking bright white on green.
    EXPECT_EQ(utf8(text_at(pane, 42, 7, 10)), "ERROR TEXT");
    EXPECT_TRUE(cell_at(pane, 42, 7).bright_white());
    EXPECT_EQ(cell_at(pane, 42, 7).bg, 1);
    EXPECT_EQ(utf8(text_at(pane, 42, 8, 10)), "Working...");
    EXPECT_TRUE(cell_at(pane, 42, 8).blink);
    EXPECT_EQ(cell_at(pane, 42, 8).bg, 2);
    EXPECT_TRUE(cell_at(pane, 42, 8).bright_white());

    // The background 0x7E: yellow (bright brown) on light grey.
    PaneCell title = cell_at(pane, 1, 1);
    EXPECT_EQ(utf8(text_at(pane, 1, 1, 23)), "Latchwork terminal demo");
    EXPECT_TRUE(title.fg == 11 || (title.fg == 3 && title.bold));
    EXPECT_EQ(title.bg, 7);
    EXPECT_EQ(cell_at(pane, 20, 3).bg, 7);

    EXPECT_EQ(utf8(text_at(pane, 1, 12, 18)), "☺☻♥♦►◄↑↓⌂░▒▓█ßπ±√■");
    EXPECT_EQ(cell_at(pane, 1, 12).bg, 6);  // cyan
    PaneCell yellow = cell_at(pane, 1, 14);
    EXPECT_TRUE(yellow.fg == 11 || (yellow.fg == 3 && yellow.bold));
    EXPECT_TRUE(yellow.bg == 0 || yellow.bg == -1);

    // Nothing is drawn right of column 80 or below row 25.
    EXPECT_EQ(utf8(text_at(pane, 81, 4, 20)), std::string(20, ' '));
    EXPECT_EQ(utf8(text_at(pane, 1, 26, 20)), std::string(20, ' '));
}

TEST_P(TerminalDemoTest, Keys_AreDecodedIntoPcCodes) {
    // Up, F1, Alt-G, Alt-P, Alt-E, Alt-2, Backspace (DEL), Enter, Tab, Home, PgDn, Delete,
    // Esc, then 'a'.
    tmux("send-keys -t lw Up F1 M-g M-p M-E M-2 BSpace Enter Tab Home NPage DC Escape");
    // Typed at once after Esc, a letter would make an Alt key; a moment later it is itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tmux("send-keys -t lw a");
    ASSERT_TRUE(wait_for_text(" 97")) << capture(false);
    Pane pane = parse_capture(capture(true));
    const std::string expected =
        "Keys: 0 72 0 59 0 34 0 25 0 18 0 121 8 13 9 0 71 0 81 0 83 27 97";
    EXPECT_EQ(utf8(text_at(pane, 1, 20, static_cast<int>(expected.size()) + 2)), expected + "  ");
}

TEST_P(TerminalDemoTest, Resize_SmallTerminalGetsAMessageAndTheScreenComesBack) {
    tmux("resize-window -t lw -x 70 -y 20");
    ASSERT_TRUE(wait_for_text("at least 80x25")) << capture(false);
    tmux("resize-window -t lw -x 90 -y 26");
    ASSERT_TRUE(wait_for_text("Keys:")) << capture(false);
    Pane pane = parse_capture(capture(true));
    EXPECT_EQ(utf8(cell_at(pane, 41, 4).glyph), "┌");
    EXPECT_EQ(utf8(cell_at(pane, 80, 10).glyph), "┘");
    EXPECT_EQ(utf8(text_at(pane, 1, 1, 23)), "Latchwork terminal demo");
    EXPECT_EQ(utf8(text_at(pane, 42, 5, 11)), "Panel 1ABCD");
    EXPECT_EQ(capture(false).find("at least 80x25"), std::string::npos);
}

TEST_P(TerminalDemoTest, Exit_ReturnFromMainGivesTheTerminalBack) {
    tmux("send-keys -t lw q");
    ASSERT_TRUE(wait_for_text("demo-status=")) << capture(false);
    EXPECT_NE(capture(false).find("demo-status=0 tty=restored"), std::string::npos)
        << capture(false);
    EXPECT_EQ(terminal.value("alternate_on"), "0");
}

TEST_P(TerminalDemoTest, Exit_DosExitGivesTheTerminalBackWithItsStatus) {
    tmux("send-keys -t lw x");
    ASSERT_TRUE(wait_for_text("demo-status=")) << capture(false);
    EXPECT_NE(capture(false).find("demo-status=7 tty=restored"), std::string::npos)
        << capture(false);
    EXPECT_EQ(terminal.value("alternate_on"), "0");
}

TEST_P(TerminalDemoTest, Exit_SigtermGivesTheTerminalBackWithStatus143) {
    std::string pid = demo_pid();
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
    ASSERT_TRUE(wait_for_text("demo-status=")) << capture(false);
    EXPECT_NE(capture(false).find("demo-status=143 tty=restored"), std::string::npos)
        << capture(false);
}

// A crash runs no orderly way out, yet the terminal comes back as it was.
TEST_P(TerminalDemoTest, Crash_SigsegvGivesTheTerminalBackWithStatus139) {
    std::string pid = demo_pid();
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(kill(std::stoi(pid), SIGSEGV), 0);
    ASSERT_TRUE(wait_for_text("demo-status=")) << capture(false);
    EXPECT_NE(capture(false).find("demo-status=139 tty=restored"), std::string::npos)
        << capture(false);
    EXPECT_EQ(terminal.value("alternate_on"), "0");
}

// An 8-colour terminal (bright colours as bold) and a 256-colour one.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalDemoTest,
                         ::testing::Values("screen", "tmux-256color"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
