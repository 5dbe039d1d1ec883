// Signals in the middle of an operation with the socket powered, for every program: the
// built program runs in a real terminal (tmux) on the simulated programmer paced to the
// wall clock, so that the operation is under way when the signal comes. One table of
// programs and one of signals; docs/reliability.md shows what each case must end in.
//
// A termination signal ends the program the orderly way: the socket switched off as
// latchsim probe shows it, what the part received saved and loadable, the terminal
// given back, the status 128 + signal. A crash runs only the signal power-down and
// the terminal's give-back: the state stays as the program last saved it, still
// loadable. SIGKILL runs nothing: the last saved state stays loadable.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys sent, then a text the terminal must show (on row, or anywhere for row 0).
struct Step {
    const char* keys;
    int row;
    const char* text;
};

// The section programs load IMAGE.BIN into their buffer and program it.
const std::vector<Step> kLoadAndProgram = {
    {"", 25, "Select function ?"}, {"2", 0, "File name:"},      {"IMAGE.BIN Enter", 0, "<B>in,<I>ntel HEX"},
    {"B", 0, "Load address"},      {"Enter", 0, "Ok !"},        {"Enter", 25, "Select function ?"},
    {"P", 0, "Ready to program (Y/<CR>)?"},  {"Y", 0, "Programming now..."},
};

// The operation's progress counter (pattern's one group, hexadecimal, on row or anywhere
// for row 0) at least at_least: the operation is under way, well before its end.
struct Progress {
    int row;
    const char* pattern;
    unsigned at_least;
};
// The COUNTER box at the right end of a section program's row.
constexpr const char* kCounterBox = "│ +([0-9A-F]{4,5}) +│$";

struct Scenario {
    const char* program;
    const char* operation;   // what is under way when the signal comes, for the document
    const char* part;        // inserted with latchsim first; nullptr: none
    bool printer_port;       // the part sits in the printer-port programmer's socket
    bool full_screen;
    const char* arguments;   // the command line after the program's name
    const char* image_file;  // written in the current directory; "": none
    size_t image_size;       // bytes of the image (a .hex file holds them as Intel HEX)
    // A run of the program first, with these arguments, so that a last run is on record
    // (a program that saves none before its operation); nullptr: none.
    const char* before = nullptr;
    std::vector<Step> steps;  // up to the operation under way
    Progress progress{};      // row 0 and no pattern: the last step is the operation
    // The program keeps its step's switches closed while it waits for the technician,
    // and saves the socket so: that is what a crash or SIGKILL leaves on record.
    bool holds_socket_at_waits = false;
};

// Each part is the one the program selects in a fresh settings file.
const std::vector<Scenario> kScenarios = {
    {.program = "flashsec", .operation = "Program, 128 KB", .part = "Am29LV010B", .printer_port = false,
     .full_screen = true, .arguments = "", .image_file = "IMAGE.BIN", .image_size = 0x20000,
     .steps = kLoadAndProgram, .progress = {9, kCounterBox, 0x100}},
    {.program = "picsec", .operation = "Program, PARBURNC554", .part = "PARBURNC554", .printer_port = false,
     .full_screen = true, .arguments = "", .image_file = "IMAGE.BIN", .image_size = 0x800,
     .steps = kLoadAndProgram, .progress = {6, kCounterBox, 0x10}},
    {.program = "s8253sec", .operation = "Program, AT89S8253", .part = "AT89S8253", .printer_port = false,
     .full_screen = true, .arguments = "", .image_file = "IMAGE.BIN", .image_size = 0x3000,
     .steps = kLoadAndProgram, .progress = {6, kCounterBox, 0x100}},
    {.program = "c051sec", .operation = "Program, AT89C2051", .part = "AT89C2051", .printer_port = false,
     .full_screen = true, .arguments = "", .image_file = "IMAGE.BIN", .image_size = 0x800,
     .steps = kLoadAndProgram, .progress = {6, kCounterBox, 0x40}},
    {.program = "hwtest", .operation = "VHH pin test, step 1 (12 V on pin 9)", .part = nullptr,
     .printer_port = false, .full_screen = true, .arguments = "", .image_file = "", .image_size = 0,
     .steps = {{"", 25, "Select function ?"}, {"H", 19, "STEP  1: P9"}}, .holds_socket_at_waits = true},
    {.program = "parburn", .operation = "P in.hex, 2 K words", .part = "PARBURNF628", .printer_port = true,
     .full_screen = false, .arguments = "P in.hex", .image_file = "in.hex", .image_size = 0x1000,
     .steps = {{"", 0, "press any key"}, {"Space", 0, "Programming..."}},
     .progress = {0, "([0-9A-F]{4}) PROGRAM memory", 0x10}},
    {.program = "cardburn", .operation = "in.bin, 12 KB", .part = "AT89S8253", .printer_port = false,
     .full_screen = false, .arguments = "in.bin", .image_file = "in.bin", .image_size = 0x3000,
     .before = "", .steps = {}, .progress = {0, "PGM ([0-9A-F]{4})", 0x400}},
};

// bytes as Intel HEX records of 16 bytes from address 0, with the end record.
std::string intel_hex(const std::string& bytes) {
    std::string text;
    unsigned sum = 0;
    auto add = [&](unsigned byte) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
        sum += byte;
    };
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t count = std::min<size_t>(16, bytes.size() - at);
        text += ':';
        sum = 0;
        for (unsigned byte : {unsigned(count), unsigned(at >> 8 & 0xFF), unsigned(at & 0xFF), 0u}) add(byte);
        for (size_t i = at; i < at + count; ++i) add(static_cast<unsigned char>(bytes[i]));
        add((0x100 - (sum & 0xFF)) & 0xFF);
        text += '\n';
    }
    return text + ":00000001FF\n";
}

struct SignalCase {
    const char* name;
    int sig;
    const char* keys;  // how the terminal sends it; nullptr: kill(2)
    enum Kind { Termination, Crash, Kill } kind;
};

const SignalCase kSignals[] = {
    {"SIGINT", SIGINT, "C-c", SignalCase::Termination},
    {"SIGQUIT", SIGQUIT, "'C-\\'", SignalCase::Termination},
    {"SIGTERM", SIGTERM, nullptr, SignalCase::Termination},
    {"SIGHUP", SIGHUP, nullptr, SignalCase::Termination},
    {"SIGSEGV", SIGSEGV, nullptr, SignalCase::Crash},
    {"SIGKILL", SIGKILL, nullptr, SignalCase::Kill},
};

// What a case must end in, as the document states it.
struct Expected {
    bool probe_unpowered;  // latchsim probe shows no switch closed and no supply on
    bool terminal_back;    // the terminal's modes as the shell had them, no alternate screen
    bool part_received;    // the saved part holds what it received before the signal;
                           // otherwise as last saved before the operation began
};

Expected expected(const Scenario& scenario, const SignalCase& signal) {
    switch (signal.kind) {
    case SignalCase::Termination: return {true, true, scenario.part != nullptr};
    case SignalCase::Crash: return {!scenario.holds_socket_at_waits, true, false};
    case SignalCase::Kill: return {!scenario.holds_socket_at_waits, false, false};
    }
    return {};
}

std::string expected_text(const Scenario& scenario, const SignalCase& signal) {
    const Expected e = expected(scenario, signal);
    const int status = 128 + signal.sig;
    std::string text = "status " + std::to_string(status) + "; ";
    if (signal.kind == SignalCase::Kill)
        text += "the last saved state";
    else
        text += e.probe_unpowered ? "socket off" : "probe: the step as last saved";
    if (e.terminal_back) text += "; terminal back";
    if (signal.kind == SignalCase::Termination)
        text += scenario.part ? "; the part as far as it got" : "";
    else if (signal.kind == SignalCase::Crash)
        text += "; state as last saved";
    return text;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.program; }
void PrintTo(const SignalCase& signal, std::ostream* out) { *out << signal.name; }

using Param = std::tuple<Scenario, SignalCase>;

class PowerDown : public testing::TestWithParam<Param> {
protected:
    const Scenario& scenario() const { return std::get<0>(GetParam()); }
    const SignalCase& signal() const { return std::get<1>(GetParam()); }

    std::string env() const {
        return "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()) + " LATCHWORK_DRIVE_C=" +
               shell_quoted(work.path()) + " ";
    }
    std::string latchsim(const std::string& args, int* status = nullptr) const {
        std::string out;
        const int result = shell_command(env() + shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim") +
                                             (scenario().printer_port ? " --lpt " : " ") + args + " 2>&1",
                                         &out);
        if (status) *status = result;
        return out;
    }
    // The first memory line of latchsim show: its checksum and crc tell what it holds.
    std::string first_memory() const {
        const std::string show = latchsim("show");
        const size_t at = show.find("memory:");
        return at == std::string::npos ? "" : show.substr(at, show.find('\n', at) - at);
    }
    // What latchsim probe shows powered: a supply above the 0.6 V an idle DAC gives at
    // the board connector, a pin held by a switch or an oscillator. Empty for none.
    std::string probe_powered() const {
        std::istringstream probe(latchsim("probe"));
        std::string powered;
        for (std::string line; std::getline(probe, line);) {
            const size_t supplies = line.find("supplies at the board connector:");
            if (supplies != std::string::npos) {
                double vcc = 0, vhh = 0, vop = 0;
                std::sscanf(line.c_str() + supplies, "supplies at the board connector: VCC %lf V, VHH %lf V, VOP %lf V",
                            &vcc, &vhh, &vop);
                if (vcc > 0.61 || vhh > 0.61 || vop > 0.61) powered += line + "\n";
            } else if (line.find("switch") != std::string::npos || line.find("oscillator") != std::string::npos ||
                       line.find("17.5 V level") != std::string::npos) {
                powered += line + "\n";
            }
        }
        return powered;
    }

    // The program in the pane, then its status and the terminal's modes into files;
    // the pane stays for the checks.
    void start() {
        const std::string command = env() + "LATCHWORK_SIM_SPEED=realtime TERM=xterm-256color " +
                                    shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/" + scenario().program) + " " +
                                    scenario().arguments;
        // The shell catches the terminal's SIGINT and SIGQUIT, so that it outlives the program.
        std::ofstream(work.file("run.sh")) << "cd " << shell_quoted(work.path())
                                           << "\ntrap : INT QUIT\nbefore=$(stty -g)\n"
                                           << command << "\nst=$?\n"
                                           << "if [ \"$before\" = \"$(stty -g)\" ]; then tty=restored; "
                                              "else tty=changed; fi\n"
                                           << "echo \"$st $tty\" > " << shell_quoted(work.file("ended"))
                                           << "\nsleep 60\n";
        terminal.start("sh " + shell_quoted(work.file("run.sh")));
    }
    std::string ended(int seconds) const {
        wait_until([&] { return !file_text(work.file("ended")).empty(); }, seconds);
        return file_text(work.file("ended"));
    }
    // The operation's progress counter as the terminal shows it; 0 while none shows.
    unsigned progress() const {
        const Progress& p = scenario().progress;
        const std::string text = p.row ? terminal.row(p.row) : terminal.screen();
        std::smatch match;
        if (!std::regex_search(text, match, std::regex(p.pattern))) return 0;
        return static_cast<unsigned>(std::stoul(match[1].str(), nullptr, 16));
    }
    // The program itself: the child of the pane's shell.
    int program_pid() const {
        const std::string shell = terminal.value("pane_pid");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

    TempDir sim_dir, work;
    TmuxSession terminal{"e2e-power-down"};
};

TEST_P(PowerDown, MidOperation_LeavesTheSocketOffTheTerminalBackAndTheStateLoadable) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    const Scenario& s = scenario();
    if (s.part) {
        std::string insert = std::string("insert ") + s.part;
        ASSERT_NE(latchsim(insert).find("inserted"), std::string::npos) << latchsim(insert);
    }
    if (s.image_size) {
        std::string bytes(s.image_size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        const std::string name = s.image_file;
        std::ofstream(work.file(name), std::ios::binary) << (name.ends_with(".hex") ? intel_hex(bytes) : bytes);
    }
    if (s.before) {
        ASSERT_EQ(shell_command("cd " + shell_quoted(work.path()) + " && " + env() +
                                shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/" + s.program) + " " + s.before +
                                " </dev/null >/dev/null 2>&1"),
                  0);
    }
    const std::string saved_before = first_memory();

    start();
    for (const Step& step : s.steps) {
        if (*step.keys) terminal.send(step.keys);
        const bool shown = step.row ? terminal.wait_row(step.row, step.text) : terminal.wait_text(step.text);
        ASSERT_TRUE(shown) << step.text << "\n" << terminal.screen();
    }
    if (s.progress.pattern) {
        ASSERT_TRUE(wait_until([&] { return progress() >= s.progress.at_least; }, 20)) << terminal.screen();
    }
    if (signal().keys) {
        terminal.send(signal().keys);
    } else {
        const int pid = program_pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, signal().sig), 0);
    }

    const Expected e = expected(s, signal());
    const std::string end = ended(60);
    EXPECT_EQ(end.substr(0, end.find(' ')), std::to_string(128 + signal().sig)) << terminal.screen();
    if (e.terminal_back) {
        EXPECT_EQ(end.substr(end.find(' ') + 1), "restored\n");
        if (s.full_screen) {
            EXPECT_EQ(terminal.value("alternate_on"), "0");
        }
    }
    int show_status = -1;
    const std::string show = latchsim("show", &show_status);
    EXPECT_EQ(show_status, 0) << "the state must load:\n" << show;
    if (e.probe_unpowered) {
        EXPECT_EQ(probe_powered(), "") << latchsim("probe");
    }
    if (!s.part) return;
    if (e.part_received) {
        EXPECT_NE(first_memory(), saved_before) << "the part's writes before the signal are saved";
    } else {
        EXPECT_EQ(first_memory(), saved_before) << "the state as the program last saved it";
    }
}

std::string case_name(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param).program) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Signals, PowerDown,
                         testing::Combine(testing::ValuesIn(kScenarios), testing::ValuesIn(kSignals)),
                         case_name);

// docs/reliability.md's power-down section is the two tables rendered. Run with
// LATCHWORK_UPDATE_DOCS=1 to write it.
std::string power_down_markdown() {
    std::string text = "<!-- power-down table: generated by test_e2e -->\n\n| program | under way |";
    for (const SignalCase& signal : kSignals) text += std::string(" ") + signal.name + " |";
    text += "\n|---|---|";
    for (size_t i = 0; i < std::size(kSignals); ++i) text += "---|";
    text += "\n";
    for (const Scenario& scenario : kScenarios) {
        text += std::string("| ") + scenario.program + " | " + scenario.operation + " |";
        for (const SignalCase& signal : kSignals) text += " " + expected_text(scenario, signal) + " |";
        text += "\n";
    }
    return text + "\n<!-- end of power-down table -->\n";
}

TEST(PowerDownDoc, ReliabilityDocumentShowsThePowerDownTableAsTheTestsHaveIt) {
    const std::string path = std::string(LATCHWORK_SOURCE_DIR) + "/docs/reliability.md";
    std::string doc = file_text(path);
    const std::string rendered = power_down_markdown();
    const size_t begin = doc.find(rendered.substr(0, rendered.find('\n')));
    const std::string end_line = "<!-- end of power-down table -->\n";
    const size_t end = doc.find(end_line);
    ASSERT_NE(begin, std::string::npos) << path << " has no power-down table";
    ASSERT_NE(end, std::string::npos) << path << " has no end of the power-down table";
    const std::string shown = doc.substr(begin, end + end_line.size() - begin);
    if (shown != rendered && std::getenv("LATCHWORK_UPDATE_DOCS")) {
        doc.replace(begin, shown.size(), rendered);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << doc;
        return;
    }
    EXPECT_EQ(shown, rendered) << "run LATCHWORK_UPDATE_DOCS=1 test_e2e to write it";
}

}  // namespace
}  // namespace lw::test
