// The plain console of command-line programs, through the test-only plain program:
// standard input and output redirected without any terminal, keys from a terminal
// without echo, and the card identification screen, which is shown on the terminal
// even while standard output goes to a file, and needs one.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlainConsoleTest : public ::testing::Test {
protected:
    // The program on a fresh simulated socket; setsid runs it without a controlling
    // terminal.
    std::string program(const std::string& args) const {
        return "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) + " " +
               shell_quoted(LATCHWORK_PLAIN_DEMO) + " " + args;
    }
    int without_terminal(const std::string& args, const std::string& input) const {
        std::ofstream(work.file("in"), std::ios::binary) << input;
        return shell_command("setsid -w sh -c " +
                             shell_quoted(program(args) + " <" + shell_quoted(work.file("in")) +
                                          " >" + shell_quoted(work.file("out")) + " 2>" +
                                          shell_quoted(work.file("err"))));
    }
    // The card answers at another base than the program's: identification fails.
    void move_the_card() const {
        ASSERT_EQ(shell_command("LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) + " " +
                                shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim") +
                                " card --base 0x200 >/dev/null"),
                  0);
    }
    std::string out() const { return file_text(work.file("out")); }
    std::string err() const { return file_text(work.file("err")); }

    TempDir sim_dir, work;
};

TEST_F(PlainConsoleTest, RedirectedInputAndOutput_NeedNoTerminal) {
    EXPECT_EQ(without_terminal("", "a\r\x1b"), 3) << err();
    EXPECT_EQ(out(), "plain demo\nkey 97\nkey 13\nkey 27\nend of input\n");
    EXPECT_EQ(err(), "");
}

TEST_F(PlainConsoleTest, ReadingAgainAfterTheEndOfInput_EndsTheProgram) {
    EXPECT_EQ(without_terminal("again", "x"), 255);
    EXPECT_EQ(out(), "plain demo\nkey 120\nend of input\n");
    EXPECT_EQ(err(), "plaindemo: standard input has ended\n");
}

TEST_F(PlainConsoleTest, IdentificationScreenWithoutATerminal_IsWrittenOutAndEnds255) {
    move_the_card();
    EXPECT_EQ(without_terminal("identify", ""), 255);
    EXPECT_EQ(out(), "plain demo\nError identifying hardware!\n\n"
                     "(May be a mismatch between DIPSW position on\n"
                     "the IF card and I/O baseadr. in the software)\n"
                     "Press <Q> to Quit or\npress <CR> to continue ...\n");
    EXPECT_TRUE(err().starts_with("plaindemo: this screen needs a terminal: ")) << err();
}

class PlainConsoleTerminalTest : public PlainConsoleTest {
protected:
    void SetUp() override {
        if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    }
    // Runs command in the terminal; the pane then shows its status and whether the
    // terminal's modes are those from before.
    void start(const std::string& command) {
        std::ofstream(work.file("run.sh")) << "before=$(stty -g)\n"
                                           << command << "\n"
                                           << "st=$?\n"
                                              "if [ \"$before\" = \"$(stty -g)\" ]; then tty=restored; "
                                              "else tty=changed; fi\n"
                                              "echo \"status=$st tty=$tty\"\n"
                                              "sleep 60\n";
        terminal.start("TERM=xterm-256color sh " + shell_quoted(work.file("run.sh")));
    }
    TmuxSession terminal{"e2e-plain"};
};

TEST_F(PlainConsoleTerminalTest, TerminalKeys_AreReadWithoutEchoAsPcCodes) {
    start(program(""));
    ASSERT_TRUE(terminal.wait_text("plain demo")) << terminal.screen();
    terminal.send("a Up M-p Enter");
    ASSERT_TRUE(terminal.wait_text("key 13")) << terminal.screen();
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_text("status=")) << terminal.screen();
    EXPECT_NE(terminal.screen().find("plain demo\nkey 97\nkey 0\nkey 72\nkey 0\nkey 25\nkey 13\n"
                                     "status=0 tty=restored"),
              std::string::npos)
        << terminal.screen();
}

TEST_F(PlainConsoleTerminalTest, IdentificationScreen_IsShownOnTheTerminalWhileOutputGoesToAFile) {
    move_the_card();
    start(program("identify") + " </dev/null >" + shell_quoted(work.file("out")));
    ASSERT_TRUE(terminal.wait_row(11, "Error identifying hardware!")) << terminal.screen();
    EXPECT_NE(terminal.row(16).find("press <CR> to continue ..."), std::string::npos)
        << terminal.screen();
    EXPECT_EQ(out(), "plain demo\n");
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_text("status=")) << terminal.screen();
    EXPECT_NE(terminal.screen().find("status=3 tty=restored"), std::string::npos) << terminal.screen();
    EXPECT_EQ(terminal.screen().find("Error identifying"), std::string::npos) << terminal.screen();
    EXPECT_EQ(terminal.value("alternate_on"), "0");
    EXPECT_EQ(out(), "plain demo\ncard present: 0\nend of input\n");
}

}  // namespace
}  // namespace lw::test
