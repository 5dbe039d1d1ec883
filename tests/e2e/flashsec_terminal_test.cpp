// The built flashsec in a real terminal (tmux), on the simulated programmer.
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

TEST(FlashsecTerminal, StartsOnTheMainScreenAndQuitsWithQ) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    TempDir sim_dir, drive_c, work;
    const std::string status_file = work.file("exit-status");
    const std::string program =
        "cd " + shell_quoted(work.path()) + " && LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) +
        " LATCHWORK_DRIVE_C=" + shell_quoted(drive_c.path()) + " TERM=xterm-256color " +
        shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/flashsec") + "; echo $? > " +
        shell_quoted(status_file) + "; sleep 60";
    TmuxSession tmux("e2e-flashsec");
    tmux.start(program);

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
    ASSERT_TRUE(wait_until([&] { return !file_text(status_file).empty(); }, 20)) << tmux.screen();
    EXPECT_EQ(file_text(status_file), "0\n");
    EXPECT_EQ(file_text(work.file("FLASHSEC.DAT")), "E\r\n0\r\n0\r\n0\r\n0\r\n");
}

}  // namespace
}  // namespace lw::test
