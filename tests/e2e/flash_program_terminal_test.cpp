// An Am29F010 put into the simulated socket with latchsim, a file loaded through the
// browser, programmed and verified by the built flashsec in a real terminal (tmux); the
// part's flash, dumped by latchsim afterwards, is the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How long a whole-part step may take on a slow machine.
constexpr int kRunSeconds = 240;

TEST(SlowFlashProgramTerminal, LoadedFileProgrammedAndVerifiedIsWhatTheSocketHolds) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    TempDir sim_dir, drive_c, work;
    const std::string env = "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) +
                            " LATCHWORK_DRIVE_C=" + shell_quoted(drive_c.path()) + " ";
    const std::string latchsim = env + shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim");
    ASSERT_EQ(shell_command(latchsim + " insert Am29F010 >/dev/null"), 0);

    std::vector<uint8_t> image(0x20000);
    uint32_t x = 12345;
    for (uint8_t& byte : image) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    std::ofstream(drive_c.file("IMAGE.BIN"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    // Started in C:\, so the browser opens there.
    const std::string status_file = work.file("exit-status");
    TmuxSession terminal("e2e-flash-program");
    terminal.start("cd " + shell_quoted(drive_c.path()) + " && " + env + "TERM=xterm-256color " +
                   shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/flashsec") + "; echo $? > " +
                   shell_quoted(status_file) + "; sleep 60");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("T");
    ASSERT_TRUE(terminal.wait_row(12, "TYPE SELECT:", 20)) << terminal.screen();
    terminal.send("3 Enter");
    ASSERT_TRUE(terminal.wait_row(2, "*TYPE: Am29F010", 20)) << terminal.screen();

    terminal.send("2");
    ASSERT_TRUE(terminal.wait_row(14, "File name:", 20)) << terminal.screen();
    terminal.send("IMAGE.BIN Enter");
    ASSERT_TRUE(terminal.wait_row(15, "<B>in,<I>ntel HEX", 20)) << terminal.screen();
    terminal.send("B");
    ASSERT_TRUE(terminal.wait_row(16, "Load address(00000) :", 20)) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(18, "Ok !   END ADDR. : 1FFFF", kRunSeconds)) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("P");
    ASSERT_TRUE(terminal.wait_row(13, "Ready to program (Y/<CR>)?", 20)) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(15, " OK !", kRunSeconds)) << terminal.screen();
    EXPECT_NE(terminal.row(9).find(" 1FFFF "), std::string::npos) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("V");
    ASSERT_TRUE(terminal.wait_row(13, "Ready to verify", 20)) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(15, " OK !", kRunSeconds)) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("Q");
    wait_until([&] { return !file_bytes(status_file).empty(); }, 20);
    const std::vector<uint8_t> status = file_bytes(status_file);
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n") << terminal.screen();

    ASSERT_EQ(shell_command(latchsim + " dump flash " + shell_quoted(work.file("out.bin")) + " >/dev/null"), 0);
    const std::vector<uint8_t> dumped = file_bytes(work.file("out.bin"));
    EXPECT_EQ(dumped.size(), image.size());
    EXPECT_TRUE(dumped == image) << "the socket's flash is the loaded file";

    std::string faults;
    shell_command(latchsim + " faults", &faults);
    EXPECT_NE(faults.find("left no faults"), std::string::npos) << faults;
}

}  // namespace
}  // namespace lw::test
