// PARBURN's command line: the switches in any position and case, the command letters,
// the file names, every message with the usage text and the exit statuses, the insert
// prompt and the printer port the run drives.
#include <algorithm>
#include <fstream>

#include "parburn/lpt.h"
#include "tests/parburn/parburn_fixture.h"

namespace lw::test {
namespace {

const std::string kUsage =
    "Usage: PARBURN {cmds} [-arg]* <hexfile> [<hexfile2>]\n"
    "  where cmds are:\n"
    " E  ERASE             B  BLANKCHECK\n"
    " P  PROGRAM           V  VERIFY pic against buffer\n"
    " L  LOCK (PROTECT)    R  READ pic into <hexfile> or <hexfile2>\n"
    " A  ERASE + BLANKCHECK + PROGRAM + VERIFY + LOCK\n"
    "  and args are:\n"
    " -Px select printerport x=0:PRN 1=LPT1 2=LPT2 (default=LPT1)\n"
    " -C  exclude CODE memory from reading/programming\n"
    " -D  exclude DATA memory from reading/programming\n"
    " -I  exclude USER ID memory from reading/programming\n"
    " -X  exclude CONFIG word from reading/programming\n"
    " -V  don't verify each word after writing\n"
    "\n"
    " Example:\n"
    " PARBURN A file.hex     Erase, program file1.hex, verify, protect\n"
    " PARBURN V -D file.hex  Verify PIC against file.hex, ignoring DATA memory\n"
    " PARBURN R -X file.hex  Read PIC into file.hex, leave CONFIG WORD out\n"
    " PARBURN EB             ERASE and BLANKCHECK pic\n"
    "\n";

const std::string kBanner =
    "\nPARBURN Version 1.0\n\nInsert PIC and press any key (ESC to abort)\n";

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // printed before the usage text
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public ParburnTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CommandLine, BadCommandLine_PrintsItsMessageAndTheUsageAndEnds255) {
    const UsageCase& c = GetParam();
    lpt.set_tracing(true);
    EXPECT_EQ(run(c.args), 255);
    EXPECT_EQ(out(), std::string(c.message) + kUsage);
    // Nothing but the switch-off at the start reaches the port.
    EXPECT_EQ(serial_events(lpt.trace()), "off");
    EXPECT_EQ(console.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    CommandLine,
    ::testing::Values(
        UsageCase{"NoArguments", {}, ""},
        UsageCase{"OnlySwitches", {"-V", "/x"}, ""},
        UsageCase{"UnknownSwitch", {"EB", "-Q"}, "Unknown switch\n"},
        UsageCase{"UnknownSwitchWithASlash", {"/z", "EB"}, "Unknown switch\n"},
        UsageCase{"LoneDash", {"-", "EB"}, "Unknown switch\n"},
        UsageCase{"UnknownPortDigit", {"EB", "-P3"}, "Unknown port number\n"},
        UsageCase{"PortWithoutDigit", {"-p", "EB"}, "Unknown port number\n"},
        UsageCase{"PortLetterAsDigit", {"-PX", "EB"}, "Unknown port number\n"},
        UsageCase{"FourthName", {"A", "a.hex", "b.hex", "c.hex"}, "Too many arguments\n"},
        UsageCase{"FourthNameBeforeABadSwitch", {"A", "a", "b", "c", "-Q"}, "Too many arguments\n"},
        UsageCase{"UnknownCommandLetter", {"EX"}, "Unknown command 'X'\n"},
        UsageCase{"UnknownCommandLetterInLowerCase", {"ebq"}, "Unknown command 'Q'\n"},
        UsageCase{"UnknownCommandDigit", {"E1"}, "Unknown command '1'\n"},
        UsageCase{"ProgramWithoutFile", {"P"}, "Must specify a filename\n"},
        UsageCase{"VerifyWithoutFile", {"v", "-D"}, "Must specify a filename\n"},
        UsageCase{"ReadWithoutFile", {"R"}, "Must specify a filename\n"},
        UsageCase{"AllWithoutFile", {"A"}, "Must specify a filename\n"},
        UsageCase{"ProgramAndReadWithOneFile", {"PR", "in.hex"}, "Must specify 2 filenames\n"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST_F(ParburnTest, EscAtTheInsertPrompt_EndsWith1AndLeavesThePartAlone) {
    console.press(key::Esc);
    lpt.set_tracing(true);
    EXPECT_EQ(run({"EB"}), 1);
    EXPECT_EQ(out(), kBanner);
    EXPECT_EQ(serial_events(lpt.trace()), "off off");
    expect_no_faults();
}

TEST_F(ParburnTest, EndOfInputAtTheInsertPrompt_CountsAsEsc) {
    console.press(key::EndOfInput);
    EXPECT_EQ(run({"EB"}), 1);
    EXPECT_EQ(out(), kBanner);
}

TEST_F(ParburnTest, EraseAndBlankCheck_NeedNoFileAndWalkAllFourRegions) {
    console.type(" ");
    EXPECT_EQ(run({"EB"}), 0);
    EXPECT_TRUE(
        out().starts_with(kBanner + "\rErasing...\n\rBlank Checking...\n\r0000 PROGRAM memory"))
        << out();
    const std::vector<std::string> shown = shown_lines(out());
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 4, shown.end()),
              (std::vector<std::string>{"Erasing...",
                                        "Blank Checking...",
                                        "03FF PROGRAM memory",
                                        "217F EEPROM memory",
                                        "2003 USER ID",
                                        "2007 CONFIG WORD",
                                        "DONE - BYE!"}));
    expect_no_faults();
}

TEST_F(ParburnTest, SwitchesAndLettersInAnyPositionAndCase_AreTaken) {
    // -c -d -I -x leave only the configuration word to check; lower-case commands.
    console.type("\r");
    EXPECT_EQ(run({"-c", "/D", "eb", "-I", "-x", "-v"}), 0);
    EXPECT_EQ(shown_lines(out()).back(), "DONE - BYE!");
    EXPECT_EQ(out(), kBanner + "\rErasing...\n\rBlank Checking...\nDONE - BYE!\n");
}

TEST_F(ParburnTest, ExtendedKeyAtThePrompt_IsReadWholeAndStartsTheRun) {
    console.press_extended(key::F1).type("x");
    EXPECT_EQ(run({"P", "missing.hex"}), 255);
    EXPECT_EQ(out(), kBanner + "\rReading 'missing.hex'...\n - ERROR! Aborting...\nPress any key");
    EXPECT_EQ(console.keys_left(), 0u);  // "Press any key" took the x, not the F1's scan code
}

TEST_F(ParburnTest, EndOfInputAtPressAnyKey_CountsAsAKey) {
    console.type(" ").press(key::EndOfInput);
    EXPECT_EQ(run({"V", "missing.hex"}), 255);
    EXPECT_TRUE(out().ends_with(" - ERROR! Aborting...\nPress any key")) << out();
}

struct PortCase {
    const char* name;
    const char* option;
    uint16_t base;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class PortSwitch : public ParburnTest, public ::testing::WithParamInterface<PortCase> {};

// The start switches off the default port; everything after the command line goes to
// the selected one, the programmer there switched off before the prompt.
TEST_P(PortSwitch, SelectsThePortEveryRoutineDrives) {
    const PortCase& c = GetParam();
    console.type(" ");
    lpt.set_tracing(true);
    EXPECT_EQ(run({"B", c.option, "-C", "-D"}), 0);
    const std::vector<sim::PortAccess>& trace = lpt.trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_TRUE(trace.front().write && trace.front().port == lw::kLptLpt1 &&
                trace.front().value == sim::kLptResetBit);
    const std::vector<sim::PortAccess> after(trace.begin() + 1, trace.end());
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [&](const sim::PortAccess& access) {
        return access.port == c.base || access.port == c.base + 1;
    }));
    // The configuration word read, then the blank check of the ID words and the
    // configuration word (-C -D).
    EXPECT_EQ(serial_events(after, c.base),
              "off off on load(0,0000) inc inc inc inc inc inc inc read(4)=3FFF off "
              "off on load(0,0000) read(4)=3FFF inc read(4)=3FFF inc read(4)=3FFF inc "
              "read(4)=3FFF inc inc inc inc read(4)=3FFF off");
    expect_no_faults();
}

INSTANTIATE_TEST_SUITE_P(Ports,
                         PortSwitch,
                         ::testing::Values(PortCase{"P0IsPrn", "-P0", 0x3BC},
                                           PortCase{"P1IsLpt1", "/p1", 0x378},
                                           PortCase{"P2IsLpt2", "-p2", 0x278}),
                         [](const ::testing::TestParamInfo<PortCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lw::test
