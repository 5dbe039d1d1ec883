// A PARBURNF84A put into the simulated socket with latchsim, an Intel HEX file loaded
// through the browser, programmed and verified by the built picsec in a real terminal
// (tmux); latchsim's dump of the part's program memory afterwards is the file's words.
#include <gtest/gtest.h>

#include <cstdio>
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

std::string hex_record(uint16_t address, const uint8_t* data, int count) {
    char text[80];
    int n = std::snprintf(text, sizeof text, ":%02X%04X00", count, address);
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF);
    for (int i = 0; i < count; ++i) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%02X", data[i]);
        sum += data[i];
    }
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return text;
}

TEST(PicsecTerminal, HexFileLoadedProgrammedAndVerifiedIsWhatTheSocketHolds) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    TempDir sim_dir, drive_c, work;
    const std::string env = "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) +
                            " LATCHWORK_DRIVE_C=" + shell_quoted(drive_c.path()) + " ";
    const std::string latchsim = env + shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim");
    ASSERT_EQ(shell_command(latchsim + " insert parburnf84a >/dev/null"), 0);

    // 1024 program words (two bytes each, low byte first) and the configuration word.
    std::vector<uint8_t> words(0x800);
    uint32_t x = 4242;
    for (size_t w = 0; w < words.size() / 2; ++w) {
        x = x * 1664525u + 1013904223u;
        const uint16_t word = static_cast<uint16_t>((x >> 10) & 0x3FFF);
        words[2 * w] = static_cast<uint8_t>(word);
        words[2 * w + 1] = static_cast<uint8_t>(word >> 8);
    }
    std::string hex;
    for (uint16_t a = 0; a < words.size(); a += 16) hex += hex_record(a, &words[a], 16);
    const uint8_t config[] = {0xF1, 0x3F};
    hex += hex_record(0x400E, config, 2) + ":00000001FF\n";
    std::ofstream(drive_c.file("PROG.HEX")) << hex;

    const std::string status_file = work.file("exit-status");
    TmuxSession terminal("e2e-picsec");
    terminal.start("cd " + shell_quoted(drive_c.path()) + " && " + env + "TERM=xterm-256color " +
                   shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/picsec") + "; echo $? > " +
                   shell_quoted(status_file) + "; sleep 60");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("T");
    ASSERT_TRUE(terminal.wait_row(13, "TYPE SELECT:", 20)) << terminal.screen();
    terminal.send("2 0 Enter");
    ASSERT_TRUE(terminal.wait_row(1, "*TYPE: PARBURNF84A", 20)) << terminal.screen();

    terminal.send("2");
    ASSERT_TRUE(terminal.wait_row(14, "File name:", 20)) << terminal.screen();
    terminal.send("PROG.HEX Enter");
    ASSERT_TRUE(terminal.wait_row(15, "<B>in,<I>ntel HEX", 20)) << terminal.screen();
    terminal.send("I");
    ASSERT_TRUE(terminal.wait_row(16, "Load address", 20)) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(18, "Ok !   END ADDR. : 0400F", 60)) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();
    EXPECT_NE(terminal.row(10).find("Configuration bits : 3FF1"), std::string::npos) << terminal.screen();

    terminal.send("P");
    ASSERT_TRUE(terminal.wait_row(14, "Ready to program (Y/<CR>)?", 20)) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(16, " OK !", 120)) << terminal.screen();
    EXPECT_NE(terminal.row(6).find(" 07FF "), std::string::npos) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("V");
    ASSERT_TRUE(terminal.wait_row(14, "Ready to verify", 20)) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(18, " OK !", 120)) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?", 20)) << terminal.screen();

    terminal.send("Q");
    wait_until([&] { return !file_bytes(status_file).empty(); }, 20);
    const std::vector<uint8_t> status = file_bytes(status_file);
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n") << terminal.screen();

    ASSERT_EQ(shell_command(latchsim + " dump program " + shell_quoted(work.file("program.bin")) + " >/dev/null"), 0);
    EXPECT_TRUE(file_bytes(work.file("program.bin")) == words) << "the part's program memory is the file's words";
    ASSERT_EQ(shell_command(latchsim + " dump config " + shell_quoted(work.file("config.bin")) + " >/dev/null"), 0);
    const std::vector<uint8_t> config_memory = file_bytes(work.file("config.bin"));
    ASSERT_EQ(config_memory.size(), 16u);
    EXPECT_EQ(config_memory[14] | config_memory[15] << 8, 0x3FF1);

    std::string faults;
    shell_command(latchsim + " faults", &faults);
    EXPECT_NE(faults.find("left no faults"), std::string::npos) << faults;
}

}  // namespace
}  // namespace lw::test
