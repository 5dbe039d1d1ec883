// The built s8253sec in a real terminal (tmux) and the built cardburn run from a script
// with its input and output redirected, both on the simulated AT89S8253 that latchsim
// looks into afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string image(size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned x = seed;
    for (char& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

class At89s8253Programs : public ::testing::Test {
protected:
    std::string env() const {
        return "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) + " LATCHWORK_DRIVE_C=" +
               shell_quoted(drive_c.path()) + " ";
    }
    std::string program(const std::string& name) const {
        return shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/" + name);
    }
    std::string latchsim(const std::string& args) const {
        std::string out;
        shell_command(env() + program("latchsim") + " " + args, &out);
        return out;
    }
    std::string dumped(const std::string& memory) const {
        const std::string file = work.file(memory + ".dump");
        latchsim("dump " + memory + " " + shell_quoted(file));
        return file_text(file);
    }
    // cardburn with args from the working directory, without a terminal: standard input
    // from /dev/null, standard output to a file.
    int cardburn(const std::string& args, const std::string& more_env = "") const {
        return shell_command("cd " + shell_quoted(work.path()) + " && setsid -w sh -c " +
                             shell_quoted(env() + more_env + program("cardburn") + " " + args +
                                          " </dev/null >" + shell_quoted(work.file("out")) + " 2>" +
                                          shell_quoted(work.file("err"))));
    }

    TempDir sim_dir, drive_c, work;
};

TEST_F(At89s8253Programs, S8253secInATerminal_ProgramsAndVerifiesALoadedFile) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    ASSERT_NE(latchsim("insert AT89S8253").find("inserted AT89S8253"), std::string::npos);
    const std::string bytes = image(0x3800, 11);
    std::ofstream(work.file("IMAGE.BIN"), std::ios::binary) << bytes;

    TmuxSession terminal("e2e-s8253sec");
    const std::string status_file = work.file("exit-status");
    terminal.start("cd " + shell_quoted(work.path()) + " && " + env() + "TERM=xterm-256color " +
                   program("s8253sec") + "; echo $? > " + shell_quoted(status_file) + "; sleep 60");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?")) << terminal.screen();
    EXPECT_NE(terminal.row(1).find("*TYPE: AT89S8253"), std::string::npos) << terminal.screen();
    EXPECT_NE(terminal.row(10).find("Configuration bits : 07 00"), std::string::npos) << terminal.screen();

    terminal.send("2");
    ASSERT_TRUE(terminal.wait_row(14, "File name:")) << terminal.screen();
    terminal.send("IMAGE.BIN Enter");
    ASSERT_TRUE(terminal.wait_row(15, "<B>in,<I>ntel HEX")) << terminal.screen();
    terminal.send("B");
    ASSERT_TRUE(terminal.wait_row(16, "Load address")) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(18, "Ok !   END ADDR. : 037FF")) << terminal.screen();
    terminal.send("Enter");
    ASSERT_TRUE(terminal.wait_row(25, "Select function ?")) << terminal.screen();

    terminal.send("P");
    ASSERT_TRUE(terminal.wait_row(14, "Ready to program (Y/<CR>)?")) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(16, " OK !", 120)) << terminal.screen();
    EXPECT_NE(terminal.row(6).find("37FF"), std::string::npos) << terminal.screen();
    terminal.send("Enter V");
    ASSERT_TRUE(terminal.wait_row(14, "Ready to verify")) << terminal.screen();
    terminal.send("Y");
    ASSERT_TRUE(terminal.wait_row(18, " OK !", 120)) << terminal.screen();
    EXPECT_NE(terminal.row(16).find(" OK !"), std::string::npos) << terminal.screen();
    terminal.send("Enter Q");
    ASSERT_TRUE(wait_until([&] { return !file_text(status_file).empty(); }, 20)) << terminal.screen();
    EXPECT_EQ(file_text(status_file), "0\n");
    EXPECT_EQ(file_text(work.file("S8253SEC.DAT")), "E\r\n0\r\n0\r\n0\r\n0\r\n");

    EXPECT_TRUE(dumped("code") == bytes.substr(0, 0x3000));
    EXPECT_TRUE(dumped("eeprom") == bytes.substr(0x3000));
    EXPECT_NE(latchsim("faults").find("left no faults"), std::string::npos);
    const std::string show = latchsim("show");
    EXPECT_NE(show.find("state:   lock = 111"), std::string::npos) << show;
    EXPECT_NE(show.find("state:   fuses = 0000"), std::string::npos) << show;
}

TEST_F(At89s8253Programs, CardburnFromAScript_WritesTheFileAndLeavesTheSocketUnpowered) {
    const std::string bytes = image(100, 12);
    std::ofstream(work.file("fw.bin"), std::ios::binary) << bytes;
    EXPECT_EQ(cardburn("-e fw.bin"), 0) << file_text(work.file("err"));
    EXPECT_EQ(file_text(work.file("out")),
              "Erasing...\nProgramming...\n\rPGM 0000\rPGM 0040\nAll done...!\n");
    EXPECT_EQ(file_text(work.file("err")), "");
    EXPECT_TRUE(dumped("code").substr(0, 100) == bytes);
    EXPECT_NE(latchsim("faults").find("left no faults"), std::string::npos);
    // No 12 V on EA/VPP and no VCC switch closed: every pin at most at its pull-up.
    std::istringstream probe(latchsim("probe"));
    std::string line;
    std::getline(probe, line);
    std::getline(probe, line);
    int pins = 0;
    while (std::getline(probe, line)) {
        int pin = 0;
        double volts = 0;
        if (std::sscanf(line.c_str(), "%d %lf", &pin, &volts) != 2) continue;
        ++pins;
        EXPECT_LE(volts, 5.0) << line;
    }
    EXPECT_EQ(pins, 40);

    EXPECT_EQ(cardburn("nothere.bin"), 255);
    EXPECT_EQ(file_text(work.file("out")), "Cant open input file nothere.bin");
}

// A termination signal while the pages go out: the orderly way out, which powers the
// socket down in the parallel interface's order (RST falls while VCC is still on)
// before the card is idled.
TEST_F(At89s8253Programs, CardburnSignalled_PowersTheSocketDownOnTheWayOut) {
    std::ofstream(work.file("fw.bin"), std::ios::binary) << image(0x3000, 13);
    const std::string vcd = work.file("trace.vcd");
    const std::string pid_file = work.file("pid"), status_file = work.file("status");
    // The inner shell becomes cardburn (exec), so the pid it writes is cardburn's; the
    // outer one keeps cardburn's exit status.
    const std::string inner = "echo $$ > " + shell_quoted(pid_file) + "; cd " + shell_quoted(work.path()) +
                              " && " + env() + "LATCHWORK_SIM_SPEED=realtime LATCHWORK_VCD=" +
                              shell_quoted(vcd) + " exec " + program("cardburn") + " fw.bin </dev/null >" +
                              shell_quoted(work.file("out"));
    const std::string outer = "sh -c " + shell_quoted(inner) + "; echo $? > " + shell_quoted(status_file);
    ASSERT_EQ(shell_command("setsid sh -c " + shell_quoted(outer) + " >/dev/null 2>&1 &"), 0);
    // Standard output goes to a file, buffered; the trace shows how far the run is: some
    // pages into the part (the whole part makes several megabytes).
    ASSERT_TRUE(wait_until([&] { return file_text(vcd).size() > 200'000; }, 60));
    const int pid = std::stoi(file_text(pid_file));
    ASSERT_GT(pid, 1);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(wait_until([&] { return !file_text(status_file).empty(); }, 30));
    EXPECT_EQ(file_text(status_file), "143\n");
    EXPECT_EQ(file_text(work.file("out")).find("All done"), std::string::npos);

    // Once the card is idle (every pin at its pull-up), RST (pin 9) and EA/VPP (pin 31)
    // fall twice: at the power-up, which starts with every pin low, and at the power-down
    // after the signal. The card's idle state alone, at the exit, would leave them high.
    const std::string trace = file_text(vcd);
    EXPECT_GT(trace.size(), 200'000u);
    auto wire_id = [&](const std::string& name) {
        const size_t at = trace.find(" " + name + " $end");
        const size_t id_end = trace.rfind(' ', at - 1);
        return trace.substr(id_end + 1, at - id_end - 1);
    };
    for (const char* pin : {"pin9", "pin31"}) {
        const std::string id = wire_id(pin);
        const std::string fall = "\n0" + id + "\n";
        int falls = 0;
        for (size_t at = trace.find(fall, trace.find("\n1" + id + "\n")); at != std::string::npos;
             at = trace.find(fall, at + 1))
            ++falls;
        EXPECT_EQ(falls, 2) << pin;
    }
}

}  // namespace
}  // namespace lw::test
