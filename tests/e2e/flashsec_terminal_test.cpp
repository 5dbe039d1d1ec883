// The built flashsec in a real terminal (tmux), on the simulated programmer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// flashsec started in a tmux window of its own on a fresh simulated socket, a scratch
// drive C: and working directory; after it ends the pane keeps its exit status.
class FlashsecTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    }

    // env: further VAR=value words before the program (they may override the defaults).
    void start(const std::string& env = "", int cols = 80, int rows = 25) {
        const std::string program =
            "cd " + shell_quoted(work.path()) + " && LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) +
            " LATCHWORK_DRIVE_C=" + shell_quoted(drive_c.path()) + " TERM=xterm-256color " + env + " " +
            shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/flashsec") + "; echo $? > " +
            shell_quoted(status_file()) + "; sleep 60";
        tmux.start(program, cols, rows);
    }
    std::string status_file() const { return work.file("exit-status"); }
    // The exit status as the shell printed it, "" while the program runs.
    std::string status(int seconds = 20) const {
        wait_until([&] { return !file_text(status_file()).empty(); }, seconds);
        return file_text(status_file());
    }

    TempDir sim_dir, drive_c, work;
    TmuxSession tmux{"e2e-flashsec"};
};

TEST_F(FlashsecTerminal, StartsOnTheMainScreenAndQuitsWithQ) {
    start();
    ASSERT_TRUE(tmux.wait_text("Select function ?")) << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("Universal   Programmer"), std::string::npos) << screen;
    EXPECT_NE(screen.find("*Mfr.: AMD/MMI"), std::string::npos) << screen;
    EXPECT_NE(screen.find("*TYPE: Am29LV010/A/B"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TARGET ZONE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("COUNTER"), std::string::npos) << screen;
    EXPECT_NE(screen.find("-------------  Main Menu  -------------"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Buffer size      : 128K bytes"), std::string::npos) << screen;
    EXPECT_NE(screen.find("*Protect bit[7..0] :11111111"), std::string::npos) << screen;

    tmux.send("Q");
    EXPECT_EQ(status(), "0\n") << tmux.screen();
    EXPECT_EQ(file_text(work.file("FLASHSEC.DAT")), "E\r\n0\r\n0\r\n0\r\n0\r\n");
}

// The buffer in its file form (far memory short) with C:\BUFF.TMP impossible to open:
// the message shown for its pause is on the terminal, though the simulator's clock lets
// the pause pass at once.
TEST_F(FlashsecTerminal, FileOpenError_IsOnTheTerminalDuringItsPause) {
    start("LATCHWORK_FAR_HEAP=1000 LATCHWORK_DRIVE_C=" + shell_quoted(work.file("no-such-folder")));
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    for (const char* op : {"R", "P", "V", "A"}) {
        tmux.send(op);
        ASSERT_TRUE(tmux.wait_row(13, "Ready to")) << op << "\n" << tmux.screen();
        tmux.send("Y");
        EXPECT_TRUE(tmux.wait_row(14, "File open error !", 5)) << op << "\n" << tmux.screen();
        // Then the work area is cleared for the main menu.
        ASSERT_TRUE(wait_until([&] { return tmux.row(13).find("Ready to") == std::string::npos; }, 20))
            << op << "\n" << tmux.screen();
    }
}

// Keys typed while the window is too small for the screen act on nothing: neither a
// menu key nor Q runs behind the notice, and the main screen comes back as it was.
TEST_F(FlashsecTerminal, SmallWindow_KeysTypedAtTheNoticeDoNothing) {
    start();
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    tmux.tmux("resize-window -t lw -x 70 -y 20");
    ASSERT_TRUE(tmux.wait_text("at least 80x25")) << tmux.screen();
    tmux.send("E Y Q");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tmux.tmux("resize-window -t lw -x 80 -y 25");
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("EEPROM Erase:"), std::string::npos) << tmux.screen();
    EXPECT_EQ(file_text(status_file()), "") << "Q typed at the notice ended the program";

    tmux.send("Q");
    EXPECT_EQ(status(), "0\n") << tmux.screen();
}

// Alt+letter arrives as Esc and the letter; it is one extended key, which a question
// ignores: it neither cancels the question nor starts the operation of the letter.
TEST_F(FlashsecTerminal, AltLetter_IsIgnoredAtAQuestion) {
    start();
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    tmux.send("R");
    ASSERT_TRUE(tmux.wait_row(13, "Ready to start")) << tmux.screen();
    tmux.send("M-p M-e");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(tmux.row(13).find("Ready to start"), std::string::npos) << tmux.screen();
    EXPECT_NE(tmux.row(12).find("READ to buffer"), std::string::npos) << tmux.screen();
    tmux.send("Enter");
    ASSERT_TRUE(wait_until([&] { return tmux.row(13).find("Ready to") == std::string::npos; }, 20))
        << tmux.screen();
    EXPECT_EQ(tmux.screen().find("PROGRAM :"), std::string::npos) << tmux.screen();
}

// A terminal that cannot place the cursor is refused as clearly as a missing TERM,
// naming one that works, before anything is drawn.
TEST_F(FlashsecTerminal, TerminalThatCannotPlaceTheCursor_IsRefusedNamingOneThatWorks) {
    const std::pair<const char*, const char*> cases[] = {
        {"TERM=dumb", "flashsec: the terminal type \"dumb\" cannot place the cursor;"},
        {"TERM=", "flashsec: TERM is not set;"},
        {"TERM=no-such-terminal", "flashsec: cannot drive the terminal type \"no-such-terminal\";"},
    };
    for (auto [env, message] : cases) {
        std::remove(status_file().c_str());
        tmux.tmux("kill-session -t lw");
        start(env);
        EXPECT_EQ(status(), "255\n") << env << "\n" << tmux.screen();
        // The line wraps at the window's width, where a blank may go: compared without.
        auto unwrapped = [](std::string text) {
            std::erase_if(text, [](char c) { return c == '\n' || c == ' '; });
            return text;
        };
        const std::string screen = unwrapped(tmux.screen());
        EXPECT_NE(screen.find(unwrapped(message)), std::string::npos) << tmux.screen();
        EXPECT_NE(screen.find(unwrapped("such as xterm (TERM=xterm-256color)")), std::string::npos)
            << tmux.screen();
    }
}

// The DOS shell runs on the normal screen, and its EXIT hint is shown there with it;
// EXIT brings the main screen back.
TEST_F(FlashsecTerminal, DosShell_HintIsOnTheNormalScreenWhereTheShellRuns) {
    start("SHELL=/bin/sh PS1=" + shell_quoted("lw-shell> "));
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    tmux.send("1");
    ASSERT_TRUE(tmux.wait_text("lw-shell>")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Type EXIT to return to Programmer menu\nlw-shell>"),
              std::string::npos)
        << tmux.screen();
    EXPECT_EQ(tmux.value("alternate_on"), "0");
    tmux.send("exit Enter");
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    tmux.send("Q");
    EXPECT_EQ(status(), "0\n") << tmux.screen();
}

// A socket state that does not load is shown on the screen, waiting for a key, before
// the main menu; the line on standard error is still there after the program ends.
TEST_F(FlashsecTerminal, SocketStateThatDoesNotLoad_IsShownBeforeTheMainMenu) {
    const std::string latchsim = "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) + " " +
                                 shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim");
    ASSERT_EQ(shell_command(latchsim + " insert Am29F010 >/dev/null"), 0);
    std::ofstream(sim_dir.file("socket.ini"), std::ios::app) << "[oops\n";
    start();
    ASSERT_TRUE(tmux.wait_text("Press any key to continue ...")) << tmux.screen();
    EXPECT_NE(tmux.row(11).find("The simulated socket was not loaded:"), std::string::npos)
        << tmux.screen();
    EXPECT_NE(tmux.row(13).find("simulated socket in " + sim_dir.path()), std::string::npos)
        << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Select function ?"), std::string::npos) << tmux.screen();

    tmux.send("x");
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    tmux.send("Q");
    EXPECT_EQ(status(), "0\n") << tmux.screen();
    EXPECT_NE(tmux.row(1).find("flashsec: simulated socket in "), std::string::npos) << tmux.screen();
}

}  // namespace
}  // namespace lw::test
