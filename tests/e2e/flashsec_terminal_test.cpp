// The built flashsec in a real terminal (tmux), on the simulated programmer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/harness.h"

namespace lw::test {
namespace {

// Output of a shell command.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
    pclose(pipe);
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One tmux server of our own, on its own socket, killed at the end.
class Tmux {
public:
    Tmux() : socket_("latchwork-e2e-flashsec-" + std::to_string(getpid())) {}
    ~Tmux() {
        // A killed server leaves its socket file behind.
        std::string socket_path = command_output(tmux("display-message -p '#{socket_path}'"));
        while (!socket_path.empty() && socket_path.back() == '\n') socket_path.pop_back();
        command_output(tmux("kill-server"));
        if (socket_path.find(socket_) != std::string::npos) std::remove(socket_path.c_str());
    }

    std::string tmux(const std::string& args) const {
        return "LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null";
    }
    void start(const std::string& shell_command) const {
        command_output(tmux("new-session -d -s lw -x 80 -y 25 " + quoted(shell_command)));
    }
    std::string screen() const { return command_output(tmux("capture-pane -p -t lw")); }
    void send(const std::string& keys) const {
        command_output(tmux("send-keys -t lw " + quoted(keys)));
    }

private:
    std::string socket_;
};

// Polls until ready() holds, for at most about 20 seconds.
template <typename Ready>
bool wait_for(Ready ready) {
    for (int i = 0; i < 400; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

TEST(FlashsecTerminal, StartsOnTheMainScreenAndQuitsWithQ) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    TempDir sim_dir, drive_c, work;
    const std::string status_file = work.file("exit-status");
    const std::string program =
        "cd " + quoted(work.path()) + " && LATCHWORK_SIM_DIR=" + quoted(sim_dir.path()) +
        " LATCHWORK_DRIVE_C=" + quoted(drive_c.path()) + " TERM=xterm-256color " +
        quoted(std::string(LATCHWORK_BIN_DIR) + "/flashsec") + "; echo $? > " +
        quoted(status_file) + "; sleep 60";
    Tmux tmux;
    tmux.start(program);

    ASSERT_TRUE(wait_for([&] { return tmux.screen().find("Select function ?") != std::string::npos; }))
        << tmux.screen();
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
    ASSERT_TRUE(wait_for([&] { return !file_text(status_file).empty(); })) << tmux.screen();
    EXPECT_EQ(file_text(status_file), "0\n");
    EXPECT_EQ(file_text(work.file("FLASHSEC.DAT")), "E\r\n0\r\n0\r\n0\r\n0\r\n");
}

}  // namespace
}  // namespace lw::test
