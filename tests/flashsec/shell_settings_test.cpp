#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/flashsec/shell_fixture.h"

namespace lw::test {
namespace {

using SettingsAndCard = FlashsecShellTest;

constexpr uint8_t kPanel = 0x1F, kDialog = 0x3F, kError = 0x4F, kErrorScreen = 0x0C;

// A settings file that puts the software at 0x200 while the card's switches say 0x2E0.
// Its LF line ends and three lines tell it apart from anything the program writes.
constexpr const char* kWrongBaseSettings = "0\n1\n1\n";

void expect_error_screen(const ProgramRun& program) {
    EXPECT_EQ(program.text(1, 11, 27), "Error identifying hardware!");
    EXPECT_EQ(program.attr(1, 11), kErrorScreen);
    EXPECT_EQ(program.text(1, 13, 45), "(May be a mismatch between DIPSW position on ");
    EXPECT_EQ(program.text(1, 14, 45), "the IF card and I/O baseadr. in the software)");
    EXPECT_EQ(program.text(1, 15, 20), "Press <Q> to Quit or");
    EXPECT_EQ(program.text(1, 16, 26), "press <CR> to continue ...");
    EXPECT_EQ(program.attr(80, 25), kErrorScreen);
}

bool shows_main_menu(const ProgramRun& program) {
    return program.text(1, 4, 39) == "-------------  Main Menu  -------------" &&
           program.text(1, 25, 18) == "Select function ? ";
}

TEST_F(SettingsAndCard, CardAtAnotherBase_ShowsTheIdentificationErrorFirst) {
    write_settings(kWrongBaseSettings);
    EXPECT_EQ(start(), kScriptEnded);
    expect_error_screen(run);
}

TEST_F(SettingsAndCard, QOnTheIdentificationError_ExitsZeroWithoutWritingSettings) {
    for (const char* quit_key : {"Q", "q"}) {
        ProgramRun each;
        put_settings(each, kWrongBaseSettings);
        EXPECT_EQ(run_program(each, quit_key), 0);
        EXPECT_EQ(read_settings(each), kWrongBaseSettings);
        expect_error_screen(each);  // left on the display
        expect_no_faults(each);
    }
}

TEST_F(SettingsAndCard, IdentificationErrorIsShownOncePerRun) {
    write_settings(kWrongBaseSettings);
    // Continue, then move to another empty base, change the type and quit: no second
    // error screen may stop the keys on their way.
    EXPECT_EQ(start("\r" "51\x1b" "T2\r" "M0\r" "Q"), 0);
    EXPECT_EQ(settings_text(), "1\r\n0\r\n2\r\n0\r\n0\r\n");

    ProgramRun look;
    put_settings(look, kWrongBaseSettings);
    run_program(look, "\r" "51\x1b" "T\x1b");
    EXPECT_TRUE(shows_main_menu(look));
    expect_no_faults(look);
}

TEST_F(SettingsAndCard, IoBaseDialog_ShowsTheBasesAndWhetherTheCardAnswers) {
    start("5");
    expect_text(44, 11, " CHANGE I/O BASE ADDRESS ", kPanel);
    expect_text(43, 12, "0. 200", kDialog);
    expect_text(61, 12, "8. 280", kDialog);
    expect_text(43, 19, "7. 270", kDialog);
    expect_text(61, 19, "F. 2F0", kDialog);
    expect_text(43, 20, "<CR> back to main menu.", kDialog);
    expect_text(42, 21, "Current I/O base-addr.: 2E0", kDialog);
    expect_text(43, 22, "   --- Programmer   exists ---   ", kDialog);
    expect_text(42, 23, "Select number ? ", kDialog);
}

TEST_F(SettingsAndCard, IoBaseDialog_KeysPickTheBaseAndProbeIt) {
    struct Case {
        const char* keys;
        const char* base_line;
        bool exists;
    };
    const Case cases[] = {
        {"0", "Current I/O base-addr.: 200", false},
        {"0e", "Current I/O base-addr.: 2E0", true},   // lower case is the same as upper
        {"0E", "Current I/O base-addr.: 2E0", true},
        {"F", "Current I/O base-addr.: 2F0", false},
        {"0x", "Current I/O base-addr.: 200", false},  // any other key probes again
        {"Ex", "Current I/O base-addr.: 2E0", true},
        {"9g", "Current I/O base-addr.: 290", false},
    };
    for (const Case& c : cases) {
        ProgramRun each;
        run_program(each, std::string("5") + c.keys);
        EXPECT_EQ(each.text(42, 21, 27), c.base_line) << c.keys;
        if (c.exists) {
            EXPECT_EQ(each.text(43, 22, 33), "   --- Programmer   exists ---   ") << c.keys;
            EXPECT_EQ(each.attr(43, 22), kDialog) << c.keys;
        } else {
            EXPECT_EQ(each.text(43, 22, 33), "--- Programmer does not exist ---") << c.keys;
            EXPECT_EQ(each.attr(43, 22), kError) << c.keys;
        }
        expect_no_faults(each);
    }
}

TEST_F(SettingsAndCard, IoBaseDialog_LeavingKeepsTheNewBaseForTheNextRun) {
    for (const char* leave : {"\r", "\n", "\x1b"}) {
        ProgramRun each;
        EXPECT_EQ(run_program(each, std::string("5A") + leave + "Q"), 0) << int(leave[0]);
        EXPECT_EQ(read_settings(each), "A\r\n0\r\n0\r\n0\r\n0\r\n");

        ProgramRun next;  // the next start at that base finds no card
        put_settings(next, read_settings(each));
        run_program(next, "");
        expect_error_screen(next);
    }
}

TEST_F(SettingsAndCard, IoBaseDialog_ReturnsToARedrawnMainScreen) {
    start("50\x1b");
    EXPECT_TRUE(shows_main_menu(run));
    expect_text(41, 2, "*TYPE: Am29LV010/A/B", kPanel);
    EXPECT_EQ(text(41, 21, 40), std::string(40, ' '));
    EXPECT_EQ(attr(60, 21), 0x7E);
}

TEST_F(SettingsAndCard, SettingsAreWrittenAtQuitWithCrLfLines) {
    EXPECT_EQ(start("M1\rT2\r5B\rQ"), 0);
    EXPECT_EQ(settings_text(), "B\r\n1\r\n2\r\n0\r\n0\r\n");
}

TEST_F(SettingsAndCard, QWritesSettingsWhereTheUserIsAndEndsInTheStartDirectory) {
    // Something during the run (a shell, under DOS) leaves another current directory:
    // here the wait before the Q key moves there.
    const std::filesystem::path elsewhere = std::filesystem::path(run.work.path()) / "FW";
    std::filesystem::create_directory(elsewhere);
    console_set_wait_hook([&] { std::filesystem::current_path(elsewhere); });
    const int status = start("Q");
    console_set_wait_hook(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), run.work.path()));
    std::ifstream in(elsewhere / "FLASHSEC.DAT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "E\r\n0\r\n0\r\n0\r\n0\r\n");
    EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

TEST_F(SettingsAndCard, UnwritableSettingsFileAtQuit_StillEndsNormally) {
    // A directory in the settings file's place cannot be replaced by a file, not even by
    // root (the tests run as root in CI, where a mode-0555 directory would not stop it).
    ASSERT_EQ(mkdir(settings_path().c_str(), 0755), 0);
    EXPECT_EQ(start("T3\rQ"), 0);
    struct stat info {};
    ASSERT_EQ(stat(settings_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(text(1, 1, 80), std::string(80, ' '));
    EXPECT_EQ(attr(1, 1), 0x07);
}

TEST_F(SettingsAndCard, ReadOnlyCurrentDirectoryAtQuit_LeavesNoFileAndEndsNormally) {
    if (geteuid() == 0) {
        // Root writes into a mode-0555 directory anyway; the test above covers the
        // failed write for root.
        GTEST_SKIP() << "permissions do not bind root";
    }
    ASSERT_EQ(chmod(run.work.path().c_str(), 0555), 0);
    const int status = start("T3\rQ");
    ASSERT_EQ(chmod(run.work.path().c_str(), 0755), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(access(settings_path().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace lw::test
