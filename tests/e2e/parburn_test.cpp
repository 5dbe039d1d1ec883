// The parburn program as a user starts it, on the simulated printer-port programmer:
// a gpasm program programmed and read back with latchsim, standard input and output
// redirected, a termination signal in the middle of a run, and keys from a terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The data bytes of an Intel HEX file by address (types 00 only).
std::map<uint32_t, uint8_t> hex_bytes(const std::string& path) {
    std::map<uint32_t, uint8_t> bytes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 11 || line[0] != ':') continue;
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        const unsigned address = std::stoul(line.substr(3, 4), nullptr, 16);
        if (std::stoul(line.substr(7, 2), nullptr, 16) != 0) continue;
        for (unsigned i = 0; i < count; ++i)
            bytes[address + i] =
                static_cast<uint8_t>(std::stoul(line.substr(9 + 2 * i, 2), nullptr, 16));
    }
    return bytes;
}

uint16_t word_at(const std::string& image, size_t index) {
    return static_cast<uint16_t>(static_cast<uint8_t>(image[2 * index]) |
                                 static_cast<uint8_t>(image[2 * index + 1]) << 8);
}

class ParburnProgram : public ::testing::Test {
protected:
    std::string env() const {
        return "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) +
               " LATCHWORK_DRIVE_C=" + shell_quoted(work.path()) + " ";
    }
    std::string parburn(const std::string& args) const {
        return "cd " + shell_quoted(work.path()) + " && " + env() +
               shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/parburn") + " " + args;
    }
    std::string latchsim(const std::string& args) const {
        std::string out;
        EXPECT_EQ(shell_command(env() + shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim") +
                                    " --lpt " + args + " 2>&1",
                                &out),
                  0)
            << out;
        return out;
    }
    // Runs parburn with standard input from input and without a terminal.
    int run(const std::string& args, const std::string& input) const {
        std::ofstream(work.file("in"), std::ios::binary) << input;
        return shell_command("setsid -w sh -c " + shell_quoted(parburn(args) + " <in >out 2>err"));
    }
    std::string out() const { return file_text(work.file("out")); }
    std::string err() const { return file_text(work.file("err")); }

    TempDir sim_dir, work;
};

TEST_F(ParburnProgram, GpasmProgramForA16F628_IsProgrammedAndDumpedBackTheSame) {
    if (shell_command("command -v gpasm >/dev/null") != 0) GTEST_SKIP() << "gpasm is missing";
    std::ofstream(work.file("blink.asm")) << R"(        list p=16f628
        include <p16f628.inc>
        __config _CP_OFF & _WDT_OFF & _PWRTE_ON & _XT_OSC & _LVP_OFF & _BODEN_OFF & _MCLRE_ON
        __idlocs 0x1234
        org 0
start   bsf STATUS, RP0
        clrf TRISB
        bcf STATUS, RP0
loop    movlw 0x55
        movwf PORTB
        goto loop
        org 0x300
        retlw 0x3C
        end
)";
    std::string assembled;
    ASSERT_EQ(shell_command("cd " + shell_quoted(work.path()) +
                                " && gpasm -p 16f628 -o blink.hex blink.asm 2>&1",
                            &assembled),
              0)
        << assembled;
    const std::map<uint32_t, uint8_t> hex = hex_bytes(work.file("blink.hex"));

    EXPECT_EQ(run("EBPV blink.hex", " "), 0) << err();
    EXPECT_TRUE(out().ends_with("\r2007 CONFIG WORD\nDONE - BYE!\n")) << out();
    EXPECT_EQ(err(), "");

    latchsim("dump program " + shell_quoted(work.file("program.bin")));
    latchsim("dump config " + shell_quoted(work.file("config.bin")));
    const std::string program = file_text(work.file("program.bin"));
    ASSERT_EQ(program.size(), 4096u);  // 2048 words
    for (size_t w = 0; w < 2048; ++w) {
        const uint32_t a = static_cast<uint32_t>(2 * w);
        const uint16_t expected =
            hex.count(a) ? static_cast<uint16_t>(hex.at(a) | hex.at(a + 1) << 8) : 0x3FFF;
        ASSERT_EQ(word_at(program, w), expected) << "word " << w;
    }
    EXPECT_EQ(word_at(program, 0x300), 0x343C);
    const std::string config = file_text(work.file("config.bin"));
    for (size_t id = 0; id < 4; ++id) EXPECT_EQ(word_at(config, id), id + 1);
    // The file's configuration word with bits 7 and 9 set, as PARBURN reads a file.
    EXPECT_EQ(word_at(config, 7), (hex.at(0x400E) | hex.at(0x400F) << 8) | 0x0280);
    EXPECT_EQ(latchsim("faults"), "the last run of parburn left no faults\n");
}

TEST_F(ParburnProgram, EndOfInputAtTheInsertPrompt_EndsWith1) {
    EXPECT_EQ(run("EB", ""), 1);
    EXPECT_EQ(out(), "\nPARBURN Version 1.0\n\nInsert PIC and press any key (ESC to abort)\n");
    EXPECT_EQ(err(), "");
}

TEST_F(ParburnProgram, UsageError_PrintsTheUsageAndEnds255) {
    EXPECT_EQ(run("EB -Q", ""), 255);
    EXPECT_TRUE(
        out().starts_with("Unknown switch\nUsage: PARBURN {cmds} [-arg]* <hexfile> [<hexfile2>]\n"))
        << out();
}

TEST_F(ParburnProgram, Help_NamesThePrinterPortSettingAndNotTheCards) {
    std::string help;
    EXPECT_EQ(shell_command(parburn("--help"), &help), 0);
    EXPECT_TRUE(help.starts_with("parburn - programs PIC parts on a printer-port programmer"))
        << help;
    EXPECT_NE(help.find("Usage: parburn {cmds} [-arg]* <hexfile> [<hexfile2>]\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("\n  LATCHWORK_LPT "), std::string::npos) << help;
    EXPECT_EQ(help.find("LATCHWORK_IO"), std::string::npos) << help;
}

// A termination signal while the part is powered: the programmer is switched off and
// the socket saved before the program ends with 128 + 15.
TEST_F(ParburnProgram, TerminationSignalDuringARun_LeavesTheProgrammerOff) {
    std::ofstream(work.file("in"), std::ios::binary) << " ";
    const std::string command =
        "cd " + shell_quoted(work.path()) + " && " + env() + "LATCHWORK_SIM_SPEED=realtime exec " +
        shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/parburn") + " EB <in >out 2>err";
    const std::string watched =
        "sh -c " + shell_quoted(command) + " & echo $! >pid; wait $!; echo $? >status";
    ASSERT_EQ(shell_command("cd " + shell_quoted(work.path()) + " && setsid sh -c " +
                            shell_quoted(watched) + " >/dev/null 2>&1 &"),
              0);
    // The blank check reads for about ten seconds with the part powered; its progress
    // lines reach the file as it goes, not when it ends.
    ASSERT_TRUE(wait_until([&] { return out().find("Blank Checking...") != std::string::npos; }, 20))
        << out();
    ASSERT_TRUE(
        wait_until([&] { return out().find("\r0002 PROGRAM memory") != std::string::npos; }, 3))
        << out();
    ASSERT_EQ(shell_command("kill -TERM $(cat " + shell_quoted(work.file("pid")) + ")"), 0);
    ASSERT_TRUE(wait_until([&] { return !file_text(work.file("status")).empty(); }, 20));
    EXPECT_EQ(file_text(work.file("status")), "143\n");
    EXPECT_EQ(latchsim("probe 14"), "pin 14: 0.00 V low, open (PARBURNF628 pin 14)\n");
    EXPECT_EQ(latchsim("probe 4"), "pin 4: 0.00 V low, held by reset hold (PARBURNF628 pin 4)\n");
    EXPECT_EQ(latchsim("faults"), "the last run of parburn left no faults\n");
}

TEST_F(ParburnProgram, TerminalKey_StartsTheRunWithoutEchoOrEnter) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    std::ofstream(work.file("run.sh")) << "before=$(stty -g)\n"
                                       << parburn("EB -C -D -I") << "\n"
                                       << "st=$?\n"
                                          "if [ \"$before\" = \"$(stty -g)\" ]; then tty=restored; "
                                          "else tty=changed; fi\n"
                                          "echo \"status=$st tty=$tty\"\n"
                                          "sleep 60\n";
    TmuxSession terminal("e2e-parburn");
    terminal.start("TERM=xterm-256color sh " + shell_quoted(work.file("run.sh")));
    ASSERT_TRUE(terminal.wait_text("Insert PIC and press any key (ESC to abort)"))
        << terminal.screen();
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_text("status=")) << terminal.screen();
    EXPECT_NE(terminal.screen().find("(ESC to abort)\nErasing...\nBlank Checking...\n"
                                     "2007 CONFIG WORD\nDONE - BYE!\nstatus=0 tty=restored"),
              std::string::npos)
        << terminal.screen();
}

}  // namespace
}  // namespace lw::test
