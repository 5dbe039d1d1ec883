// A first session in a real terminal (tmux): a part inserted with
// latchsim, flashsec started on it and quit, then latchsim show, probe and dump.
#include <sys/stat.h>

#include "tests/support/tmux_session.h"
#include "tests/tools/latchsim_fixture.h"

namespace lw::sim::test {
namespace {

using lw::test::shell_quoted;
using lw::test::TmuxSession;
using lw::test::wait_until;

class Walkthrough : public LatchsimTest {
public:
    TmuxSession terminal{"walk"};
    lw::test::TempDir drive_c, work;
};

TEST_F(Walkthrough, InsertRunQuitThenShowProbeAndDump) {
    if (!lw::test::tmux_installed()) GTEST_SKIP() << "tmux is missing";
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
    terminal.start(command);
    ASSERT_TRUE(terminal.wait_text("Select function ?", 30)) << terminal.screen();

    // Waiting for a key, the program has left the socket's pins for the probe.
    ASSERT_TRUE(wait_until([&] { return latchsim({"probe", "36"}).status == kLatchsimOk; }, 30));
    std::string probe = ok({"probe"});
    EXPECT_TRUE(contains(probe, "socket pins as flashsec last left them")) << probe;
    EXPECT_TRUE(contains(probe, "Am29F010 at socket pins 5-36")) << probe;

    terminal.send("Q");
    ASSERT_TRUE(wait_until([&] { return !read_file(status_file).empty(); }, 30)) << terminal.screen();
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
