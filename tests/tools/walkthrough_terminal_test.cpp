// The walkthrough of the README in a real terminal (tmux): a part inserted with
// latchsim, flashsec started on it and quit, then latchsim show, probe and dump.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/tools/latchsim_fixture.h"

namespace lw::sim::test {
namespace {

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
    pclose(pipe);
    return out;
}

// Polls for at most about 30 seconds.
template <typename Ready>
bool wait_for(Ready ready) {
    for (int i = 0; i < 600 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ready();
}

class Walkthrough : public LatchsimTest {
public:
    ~Walkthrough() override { shell(tmux("kill-server") + " 2>/dev/null"); }

    std::string tmux(const std::string& args) const {
        return "tmux -L latchwork-walk-" + std::to_string(getpid()) + " -f /dev/null " + args;
    }
    std::string screen() const { return shell(tmux("capture-pane -p -t lw")); }

    lw::test::TempDir drive_c, work;
};

TEST_F(Walkthrough, InsertRunQuitThenShowProbeAndDump) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    struct stat program {};
    ASSERT_TRUE(stat(LATCHWORK_BIN_DIR "/flashsec", &program) == 0 && S_ISREG(program.st_mode))
        << LATCHWORK_BIN_DIR "/flashsec is not a built program";
    std::string image = write_file("fw.bin", "\x12\x34\x56\x78");
    ok({"insert", "Am29F010", "--image", image});

    std::string status_file = work.file("status");
    std::string command = "cd " + shell_quoted(work.path()) + " && LATCHWORK_SIM_DIR=" + shell_quoted(dir) +
                          " LATCHWORK_DRIVE_C=" + shell_quoted(drive_c.path()) +
                          " TERM=xterm-256color " + shell_quoted(LATCHWORK_BIN_DIR "/flashsec") +
                          "; echo $? > " + shell_quoted(status_file) + "; sleep 60";
    shell(tmux("new-session -d -s lw -x 80 -y 25 " + shell_quoted(command)));
    ASSERT_TRUE(wait_for([&] { return contains(screen(), "Select function ?"); })) << screen();

    // Waiting for a key, the program has left the socket's pins for the probe.
    ASSERT_TRUE(wait_for([&] { return latchsim({"probe", "36"}).status == kLatchsimOk; }));
    std::string probe = ok({"probe"});
    EXPECT_TRUE(contains(probe, "socket pins as flashsec last left them")) << probe;
    EXPECT_TRUE(contains(probe, "Am29F010 at socket pins 5-36")) << probe;

    shell(tmux("send-keys -t lw Q"));
    ASSERT_TRUE(wait_for([&] { return !read_file(status_file).empty(); })) << screen();
    EXPECT_EQ(read_file(status_file), "0\n");

    std::string show = ok({"show"});
    EXPECT_TRUE(contains(show, "socket:  Am29F010")) << show;
    EXPECT_TRUE(contains(show, "erased 131068 of 131072 bytes")) << show;
    EXPECT_TRUE(contains(show, "damaged: no")) << show;
    EXPECT_TRUE(contains(ok({"faults"}), "the last run of flashsec left no faults"));
    std::string out = temp.file("out.bin");
    ok({"dump", "flash", out});
    std::string dumped = read_file(out);
    ASSERT_EQ(dumped.size(), 0x20000u);
    EXPECT_EQ(dumped.substr(0, 4), "\x12\x34\x56\x78");
}

}  // namespace
}  // namespace lw::sim::test
