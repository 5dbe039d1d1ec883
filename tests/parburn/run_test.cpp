// Whole PARBURN runs against the simulated PARBURNF628: the steps in their fixed order
// with their messages, what lands in the part and in the output file, the erase of a
// protected part, the per-word comparison rules, and every failure with its status.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "parburn/lpt.h"
#include "platform/exit.h"
#include "tests/parburn/parburn_fixture.h"

namespace lw::test {
namespace {

// A text file's contents with its DOS line ends as plain line feeds.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::erase(text, '\r');
    return text;
}

// The last of the run's step texts in its output.
std::string last_step(const std::string& out) {
    std::string last;
    size_t last_at = 0;
    for (const char* step : {"\rBlank Checking...",
                             "\rProgramming...",
                             "\rVerifying...",
                             "\rReading...",
                             "\rProtecting..."}) {
        const size_t at = out.rfind(step);
        if (at != std::string::npos && (last.empty() || at > last_at)) {
            last = step + 1;
            last_at = at;
        }
    }
    return last;
}

// A small program: words in program memory, data EEPROM, a user ID and a
// configuration word that protects nothing.
constexpr uint16_t kWords[] = {0x3001, 0x0086, 0x2805, 0x1683, 0x0000, 0x3FFF, 0x0AAA, 0x1555};
constexpr uint16_t kConfig = 0x3F61;  // bits 7 and 9 set on reading
constexpr uint16_t kConfigInPart = 0x3FE1;

class Runs : public ParburnTest {
protected:
    void write_program(const std::string& name = "in.hex") {
        std::string text = hex_record(0x0000, word_bytes({std::begin(kWords), std::end(kWords)}));
        text += hex_record(0x07F0, word_bytes({0x2345, 0x1122}));  // words 0x3F8 and 0x3F9
        text += hex_record(0x4200, {0x10, 0x20, 0x30});
        text += hex_record(0x427F, {0xEE});
        text += hex_record(0x4004, word_bytes({0x0042}));  // the third user ID word
        text += hex_record(0x400E, word_bytes({kConfig}));
        text += ":00000001FF\n";
        std::ofstream(file(name), std::ios::binary) << text;
    }
    void expect_program_in_part() {
        for (size_t i = 0; i < std::size(kWords); ++i) EXPECT_EQ(program_word(i), kWords[i]) << i;
        EXPECT_EQ(program_word(0x3F8), 0x2345);
        EXPECT_EQ(program_word(0x3F9), 0x1122);
        EXPECT_EQ(program_word(0x008), 0x3FFF);
        EXPECT_EQ(eeprom_byte(0), 0x10);
        EXPECT_EQ(eeprom_byte(2), 0x30);
        EXPECT_EQ(eeprom_byte(3), 0xFF);
        EXPECT_EQ(eeprom_byte(127), 0xEE);
        EXPECT_EQ(config_word(2), 0x0042);
        EXPECT_EQ(config_word(1), 0x3FFF);
        EXPECT_EQ(config_word(7), kConfigInPart);
    }
};

TEST_F(Runs, EraseBlankCheckProgramVerify_ThenReadBack_GivesTheProgramsWords) {
    write_program();
    console.type(" ");
    EXPECT_EQ(run({"EBPV", "in.hex"}), 0);
    expect_program_in_part();
    const std::vector<std::string> shown = shown_lines(out());
    // Each step's text starts over the last progress line of the step before.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 4, shown.end()),
              (std::vector<std::string>{"Reading 'in.hex'...",
                                        "Erasing...",
                                        "Blank Checking...",
                                        "03FF PROGRAM memory",
                                        "217F EEPROM memory",
                                        "2003 USER ID",
                                        "Programming...RD",
                                        "03FF PROGRAM memory",
                                        "217F EEPROM memory",
                                        "2003 USER ID",
                                        "Verifying...WORD",
                                        "03FF PROGRAM memory",
                                        "217F EEPROM memory",
                                        "2003 USER ID",
                                        "2007 CONFIG WORD",
                                        "DONE - BYE!"}));
    expect_no_faults();

    console.out.clear();
    console.type(" ");
    EXPECT_EQ(run({"R", "out.hex"}), 0);
    EXPECT_TRUE(out().ends_with("\rWriting to file 'out.hex'...\n\nDONE - BYE!\n")) << out();
    std::string expected =
        hex_record(0x0000, word_bytes({std::begin(kWords), std::end(kWords)})) +
        hex_record(0x07F0,
                   word_bytes({0x2345, 0x1122, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF})) +
        hex_record(0x4000, word_bytes({0x3FFF, 0x3FFF, 0x0042, 0x3FFF})) +
        hex_record(0x400C, word_bytes({0x07C0, kConfigInPart})) + ":00000001FF\n";
    const std::string text = file_text(file("out.hex"));
    for (size_t at = 0; at < expected.size();) {
        const size_t end = expected.find('\n', at) + 1;
        const std::string line = expected.substr(at, end - at);
        EXPECT_NE(text.find(line), std::string::npos) << line;
        at = end;
    }
    EXPECT_NE(text.find(hex_record(0x4200,
                                   {0x10,
                                    0x20,
                                    0x30,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF})),
              std::string::npos);
    expect_no_faults();
}

TEST_F(Runs, ReadWithoutConfig_LeavesTheBuffersConfigurationWordInTheFile) {
    set_config_word(7, 0x3F21);
    set_program_word(0, 0x0123);
    console.type(" ");
    EXPECT_EQ(run({"r", "-x", "out.hex"}), 0);
    const std::string text = file_text(file("out.hex"));
    EXPECT_NE(text.find(hex_record(0x400C, word_bytes({0x07C0, 0x3FFF}))), std::string::npos)
        << text;
    EXPECT_NE(text.find(":100000002301FF3FFF3F"), std::string::npos) << text;
}

struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    const char* written;  // the file that holds the part afterwards
    const char* not_written;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class OutputFile : public Runs, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputFile, IsTheSecondNameAfterAnInputFileElseTheFirst) {
    const OutputCase& c = GetParam();
    write_program();
    console.type(" ");
    EXPECT_EQ(run(c.args), 0) << out();
    EXPECT_TRUE(std::filesystem::exists(file(c.written))) << c.written;
    EXPECT_FALSE(std::filesystem::exists(file(c.not_written))) << c.not_written;
    EXPECT_NE(out().find(std::string("\rWriting to file '") + c.written + "'...\n"),
              std::string::npos);
    expect_no_faults();
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    OutputFile,
    ::testing::Values(OutputCase{"ReadOnly", {"R", "a.hex", "b.hex"}, "a.hex", "b.hex"},
                      OutputCase{
                          "ProgramAndRead", {"PR", "in.hex", "out.hex"}, "out.hex", "a.hex"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(Runs, ProgramAndReadBack_TheOutputHoldsWhatWasProgrammed) {
    write_program();
    console.type(" ");
    EXPECT_EQ(run({"PR", "in.hex", "out.hex"}), 0);
    const std::string text = file_text(file("out.hex"));
    EXPECT_NE(text.find(hex_record(0x0000, word_bytes({std::begin(kWords), std::end(kWords)}))),
              std::string::npos)
        << text;
    expect_program_in_part();
}

struct EraseCase {
    const char* name;
    const char* commands;
    bool protected_part;
    const char* message;  // "" for none
};

void PrintTo(const EraseCase& c, std::ostream* out) { *out << c.name; }

class EraseBeforeProgramming : public Runs, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseBeforeProgramming, FollowsTheProtectionAndTheEraseCommand) {
    const EraseCase& c = GetParam();
    if (c.protected_part) {
        set_program_word(0, 0x0000);
        set_config_word(7, 0x00FF);  // code and data protected
    }
    write_program();
    console.type(" ");
    EXPECT_EQ(run({c.commands, "in.hex"}), 0) << out();
    const std::string after_read = "\rReading 'in.hex'...\n";
    const size_t at = out().find(after_read);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out().substr(at + after_read.size(), std::string(c.message).size() + 15),
              std::string(c.message) + "\rProgramming...");
    expect_program_in_part();
    expect_no_faults();
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    EraseBeforeProgramming,
    ::testing::Values(EraseCase{"ProtectedPart", "P", true, "\rChip is protected! Erasing...\n"},
                      EraseCase{"ProtectedPartWithErase", "EP", true, "\rErasing...\n"},
                      EraseCase{"UnprotectedPartWithErase", "ep", false, "\rErasing...\n"},
                      EraseCase{"UnprotectedPart", "P", false, ""}),
    [](const ::testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.name); });

struct CompareCase {
    const char* name;
    std::vector<std::string> args;
    const char* failing_step;    // the step text before the error
    int loads_of_the_weak_word;  // its programming attempts
};

void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.name; }

class WordComparison : public Runs, public ::testing::WithParamInterface<CompareCase> {};

// Word 0x10 does not take its value: a comparison right after writing finds it, five
// attempts in each of five passes; without one, only the verify step does.
TEST_P(WordComparison, FollowsTheVerifyCommandAndTheSwitch) {
    const CompareCase& c = GetParam();
    part().faults().weak_cells = {0x20, 0x21};  // the bytes of word 0x10
    std::ofstream(file("in.hex"), std::ios::binary)
        << hex_record(0x0020, word_bytes({0x0000})) << ":00000001FF\n";
    console.type(" x");
    lpt.set_tracing(true);
    EXPECT_EQ(run(c.args), 255);
    EXPECT_TRUE(out().ends_with("\r0010 PROGRAM memory - ERROR! Aborting...\nPress any key"))
        << out();
    EXPECT_EQ(last_step(out()), c.failing_step);
    EXPECT_EQ(count_events(serial_events(lpt.trace()), "load(2,0000)"), c.loads_of_the_weak_word);
    expect_no_faults();
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    WordComparison,
    ::testing::Values(
        CompareCase{"Program", {"P", "in.hex"}, "Programming...", 25},
        CompareCase{"ProgramNoVerifySwitch", {"P", "-V", "in.hex"}, "Programming...", 25},
        CompareCase{"ProgramVerify", {"PV", "in.hex"}, "Programming...", 25},
        CompareCase{"ProgramVerifyNoVerifySwitch", {"PV", "-V", "in.hex"}, "Verifying...", 1}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

TEST_F(Runs, All_ProgramsVerifiesAndProtectsSoThatTheProgramNoLongerReads) {
    write_program();
    console.type(" ");
    EXPECT_EQ(run({"A", "in.hex"}), 0) << out();
    EXPECT_NE(out().find("\rProtecting...\n\r2007 CONFIG WORD\nDONE - BYE!\n"), std::string::npos)
        << out();
    EXPECT_EQ(config_word(7), kConfigInPart & kLptProtectMask);
    for (size_t i = 0; i < std::size(kWords); ++i) EXPECT_EQ(program_word(i), kWords[i]) << i;
    expect_no_faults();

    console.out.clear();
    console.type(" x");
    EXPECT_EQ(run({"V", "in.hex"}), 255);  // a protected part reads 0
    EXPECT_TRUE(out().ends_with("\r0000 PROGRAM memory - ERROR! Aborting...\nPress any key"))
        << out();
    expect_no_faults();
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* ending;  // the end of standard output
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class Failures : public Runs, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        write_program("in.hex");
        std::ofstream(file("bad.hex"), std::ios::binary) << ":02000000FF3F00\n";
        std::filesystem::create_directory(file("folder.hex"));
        set_program_word(0x0155, 0x1000);  // not blank
    }
};

TEST_P(Failures, EndWith255AfterPressAnyKey) {
    console.type(" x");
    EXPECT_EQ(run(GetParam().args), 255);
    EXPECT_TRUE(out().ends_with(GetParam().ending)) << out();
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_EQ(lpt.data_register(), sim::kLptResetBit);
    expect_no_faults();
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    Failures,
    ::testing::Values(
        FailureCase{"BadChecksum",
                    {"P", "bad.hex"},
                    "\rReading 'bad.hex'...\n - ERROR! Aborting...\nPress any key"},
        FailureCase{"NotBlank", {"B"}, "\r0155 PROGRAM memory - Not empty!\nPress any key"},
        FailureCase{"VerifyDifference",
                    {"V", "in.hex"},
                    "\r0000 PROGRAM memory - ERROR! Aborting...\nPress any key"},
        FailureCase{"OutputNotCreated",
                    {"R", "folder.hex"},
                    "\rWriting to file 'folder.hex'...\n - ERROR! Aborting...\nPress any key"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Runs, EmptySocket_FailsTheProgrammingComparison) {
    lpt.remove();
    write_program();
    console.type(" x");
    EXPECT_EQ(run({"P", "in.hex"}), 255);
    EXPECT_TRUE(out().ends_with("\r0000 PROGRAM memory - ERROR! Aborting...\nPress any key"))
        << out();
}

// Whatever way the program leaves, a programmer left on is switched off.
TEST_F(Runs, EveryWayOut_SwitchesTheProgrammerOff) {
    lpt_reset();
    lpt_power(1);
    EXPECT_EQ(lpt.data_register(), 0x0C);
    run_safe_actions();
    EXPECT_EQ(lpt.data_register(), sim::kLptResetBit);
    EXPECT_EQ(lpt_latch, kLptOff);
}

}  // namespace
}  // namespace lw::test
