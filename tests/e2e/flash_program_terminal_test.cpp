// An Am29F040 put into the simulated socket with latchsim, a file loaded through the
// browser, programmed and verified by the built flashsec in a real terminal (tmux); the
// part's flash, dumped by latchsim afterwards, is the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace lw::test {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Output and exit status of a shell command.
int shell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        if (output) output->append(chunk.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tmux server on a socket of this test's own, killed at the end.
class Terminal {
public:
    Terminal() : socket_("latchwork-e2e-flash-program-" + std::to_string(getpid())) {}
    ~Terminal() { shell(tmux("kill-server")); }

    void start(const std::string& command) {
        shell(tmux("new-session -d -s lw -x 80 -y 25 " + quoted(command)));
    }
    void send(const std::string& keys) { shell(tmux("send-keys -t lw " + keys)); }
    // Screen row (1-based) as tmux shows it.
    std::string screen() {
        std::string text;
        shell(tmux("capture-pane -p -t lw"), &text);
        return text;
    }
    std::string row(int n) {
        std::istringstream lines(screen());
        std::string line;
        for (int i = 0; i < n; ++i)
            if (!std::getline(lines, line)) return "";
        return line;
    }
    // Waits until row n holds text; a whole-part run gets minutes under the sanitizers.
    bool wait_row(int n, const std::string& text, int seconds = 240) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (row(n).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string tmux(const std::string& args) const {
        return "LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null";
    }
    std::string socket_;
};

TEST(FlashProgramTerminal, LoadedFileProgrammedAndVerifiedIsWhatTheSocketHolds) {
    if (shell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    TempDir sim_dir, drive_c, work;
    const std::string env = "LATCHWORK_SIM_DIR=" + quoted(sim_dir.path()) +
                            " LATCHWORK_DRIVE_C=" + quoted(drive_c.path()) + " ";
    const std::string latchsim = env + quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim");
    ASSERT_EQ(shell(latchsim + " insert Am29F040 >/dev/null"), 0);

    std::vector<uint8_t> image(0x80000);
    uint32_t x = 12345;
    for (uint8_t& byte : image) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    std::ofstream(drive_c.file("IMAGE.BIN"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    // Started in C:\, so the browser opens there.
    const std::string status_file = work.file("exit-status");
    Terminal terminal;
    terminal.start("cd " + quoted(drive_c.path()) + " && " + env + "TERM=xterm-256color " +
                   quoted(std::string(LATCHWORK_BIN_DIR) + "/flashsec") + "; echo $? > " +
                   quoted(status_file) + "; sleep 60");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("T");
    ASSERT_TRUE(terminal.wait_row(12, "TYPE SELECT:", 20)) << terminal.screen();
    terminal.send("5 Enter");
    ASSERT_TRUE(terminal.wait_row(2, "*TYPE: Am29F040", 20)) << terminal.screen();

    terminal.send("2");
    ASSERT_TRUE(terminal.wait_row(14, "File name:", 20)) << terminal.screen();
    terminal.send("IMAGE.BIN Enter");
    ASSERT_TRUE(terminal.wait_row(15, "<B>in,<I>ntel HEX", 20)) << terminal.screen();
    terminal.send("B");
    ASSERT_TRUE(terminal.wait_row(16, "Load address(00000) :", 20)) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(18, "Ok !   END ADDR. : 7FFFF")) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("P");
    ASSERT_TRUE(terminal.wait_row(13, "Ready to program (Y/<CR>)?", 20)) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(15, " OK !")) << terminal.screen();
    EXPECT_NE(terminal.row(9).find(" 7FFFF "), std::string::npos) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("V");
    ASSERT_TRUE(terminal.wait_row(13, "Ready to verify", 20)) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(15, " OK !")) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("Q");
    const auto quit_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (file_bytes(status_file).empty() && std::chrono::steady_clock::now() < quit_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<uint8_t> status = file_bytes(status_file);
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n") << terminal.screen();

    ASSERT_EQ(shell(latchsim + " dump flash " + quoted(work.file("out.bin")) + " >/dev/null"), 0);
    const std::vector<uint8_t> dumped = file_bytes(work.file("out.bin"));
    EXPECT_EQ(dumped.size(), image.size());
    EXPECT_TRUE(dumped == image) << "the socket's flash is the loaded file";

    std::string faults;
    shell(latchsim + " faults", &faults);
    EXPECT_NE(faults.find("left no faults"), std::string::npos) << faults;
}

}  // namespace
}  // namespace lw::test
