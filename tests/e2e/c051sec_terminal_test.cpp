// The built c051sec in a real terminal (tmux), on the simulated programmer: the main
// screen, a program, verify and lock bit run on the part a fresh socket holds, Q, and
// latchsim showing what the run left in the part.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class C051secTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    }
    std::string env() const {
        return "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) +
               " LATCHWORK_DRIVE_C=" + shell_quoted(drive_c.path());
    }
    void start() {
        tmux.start("cd " + shell_quoted(work.path()) + " && " + env() + " TERM=xterm-256color " +
                       shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/c051sec") + "; echo $? > " +
                       shell_quoted(work.file("exit-status")) + "; sleep 60",
                   80, 25);
    }
    std::string status() const {
        wait_until([&] { return !file_text(work.file("exit-status")).empty(); }, 20);
        return file_text(work.file("exit-status"));
    }
    // Answers an operation's question with Y and waits for the result on row.
    void run_operation(const char* key, int row) {
        tmux.send(key);
        ASSERT_TRUE(tmux.wait_row(14, "Ready to")) << key << "\n" << tmux.screen();
        tmux.send("Y");
        ASSERT_TRUE(tmux.wait_row(row, " OK !")) << key << "\n" << tmux.screen();
        tmux.send("Enter");
        ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << key << "\n" << tmux.screen();
    }

    TempDir sim_dir, drive_c, work;
    TmuxSession tmux{"e2e-c051sec"};
};

TEST_F(C051secTerminal, ProgramsVerifiesAndLocksTheSocketsPartThenQuits) {
    start();
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    EXPECT_NE(tmux.row(3).find("MPU 89Cx051 section  1.00"), std::string::npos) << tmux.screen();
    EXPECT_NE(tmux.row(1).find("*TYPE: AT89C1051"), std::string::npos) << tmux.screen();
    EXPECT_NE(tmux.row(4).find("end   addr.: 03FF"), std::string::npos) << tmux.screen();

    run_operation("P", 16);
    EXPECT_NE(tmux.row(6).find("03FF"), std::string::npos) << "COUNTER\n" << tmux.screen();
    run_operation("V", 18);
    run_operation("L", 16);
    tmux.send("Q");
    EXPECT_EQ(status(), "0\n") << tmux.screen();
    EXPECT_EQ(file_text(work.file("C051SEC.DAT")), "E\r\n0\r\n0\r\n0\r\n0\r\n");

    std::string shown;
    ASSERT_EQ(shell_command(env() + " " + shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim") +
                                " show",
                            &shown),
              0);
    EXPECT_NE(shown.find("socket:  AT89C1051 (DIP20)"), std::string::npos) << shown;
    // The buffer was all 00: every cell programmed.
    EXPECT_NE(shown.find("erased 0 of 1024 bytes"), std::string::npos) << shown;
    EXPECT_NE(shown.find("state:   lock_bit_1 = 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("state:   lock_bit_2 = 1"), std::string::npos) << shown;
}

}  // namespace
}  // namespace lw::test
