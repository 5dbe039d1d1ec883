// Signals while the built flashsec programs a part in a real terminal (tmux), on the
// simulated programmer paced to the wall clock so that the operation is under way when
// the signal comes. A termination signal ends the program the orderly way: the socket
// switched off as Q leaves it, the part's state saved and loadable, the terminal given
// back, the status 128 + signal. A crash runs nothing of that: the state stays as it
// was last saved, still loadable.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SignalCase {
    const char* name;
    int sig;
    const char* keys;  // how the terminal sends it; nullptr: kill(2)
    bool orderly;      // a termination signal, not a crash
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class FlashsecSignals : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override {
        if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
        std::vector<char> image(0x20000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 1);
        std::ofstream(drive_c.file("IMAGE.BIN"), std::ios::binary).write(image.data(), image.size());
    }

    std::string latchsim(const std::string& args, int* status = nullptr) const {
        std::string out;
        const int result =
            shell_command("LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) + " " +
                              shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim") + " " + args,
                          &out);
        if (status) *status = result;
        return out;
    }
    // The table of socket pins latchsim probe shows, without its line of virtual time.
    std::string pins() const {
        const std::string probe = latchsim("probe");
        return probe.substr(probe.find('\n') + 1);
    }
    void start_flashsec() {
        std::remove(status_file().c_str());
        terminal.tmux("kill-session -t lw");
        // Started in C:\, so the browser opens there.
        terminal.start("cd " + shell_quoted(drive_c.path()) + " && LATCHWORK_SIM_SPEED=realtime" +
                       " LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) +
                       " LATCHWORK_DRIVE_C=" + shell_quoted(drive_c.path()) + " TERM=xterm-256color " +
                       shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/flashsec") + "; echo $? > " +
                       shell_quoted(status_file()) + "; sleep 60");
    }
    std::string status_file() const { return work.file("exit-status"); }
    std::string status(int seconds) const {
        wait_until([&] { return !file_text(status_file()).empty(); }, seconds);
        return file_text(status_file());
    }
    // The program itself: the child of the pane's shell.
    int program_pid() const {
        const std::string shell = terminal.value("pane_pid");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

    TempDir sim_dir, drive_c, work;
    TmuxSession terminal{"e2e-signals"};
};

TEST_P(FlashsecSignals, DuringProgramming_LeavesTheSocketUnpoweredAndTheStateLoadable) {
    const SignalCase& c = GetParam();
    // How the socket is left when the program is quit with Q.
    start_flashsec();
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?")) << terminal.screen();
    terminal.send("Q");
    ASSERT_EQ(status(20), "0\n") << terminal.screen();
    const std::string switched_off = pins();
    ASSERT_NE(switched_off.find("pin"), std::string::npos) << switched_off;

    start_flashsec();
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?")) << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_row(14, "File name:")) << terminal.screen();
    terminal.send("IMAGE.BIN Enter");
    ASSERT_TRUE(terminal.wait_row(15, "<B>in,<I>ntel HEX")) << terminal.screen();
    terminal.send("B");
    ASSERT_TRUE(terminal.wait_row(16, "Load address(00000) :")) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(18, "Ok !   END ADDR. : 1FFFF")) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?")) << terminal.screen();
    terminal.send("P");
    ASSERT_TRUE(terminal.wait_row(13, "Ready to program (Y/<CR>)?")) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(14, "Programming now...")) << terminal.screen();
    // Some way into the part (COUNTER past 00000), far from its end.
    ASSERT_TRUE(wait_until([&] { return !terminal.row(9).ends_with("  00000  │"); }, 20))
        << terminal.screen();

    if (c.keys) {
        terminal.send(c.keys);
    } else {
        const int pid = program_pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, c.sig), 0);
    }
    EXPECT_EQ(status(60), std::to_string(128 + c.sig) + "\n") << terminal.screen();

    int show_status = -1;
    const std::string show = latchsim("show", &show_status);
    EXPECT_EQ(show_status, 0) << show;
    if (c.orderly) {
        EXPECT_EQ(pins(), switched_off) << "the socket is left as Q leaves it";
        // The part as far as it was programmed, saved on the way out.
        EXPECT_NE(show.find("socket:  Am29LV010B"), std::string::npos) << show;
        EXPECT_EQ(show.find("erased 131072 of 131072"), std::string::npos) << show;
        EXPECT_EQ(terminal.value("alternate_on"), "0");
    } else {
        // As the program last saved it, waiting for Y: nothing of the run is kept.
        EXPECT_EQ(show.find("socket:  Am29LV010B"), std::string::npos) << show;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, FlashsecSignals,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, "C-c", true},
                                           SignalCase{"SIGQUIT", SIGQUIT, "'C-\\'", true},
                                           SignalCase{"SIGTERM", SIGTERM, nullptr, true},
                                           SignalCase{"SIGHUP", SIGHUP, nullptr, true},
                                           SignalCase{"SIGSEGV", SIGSEGV, nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lw::test
