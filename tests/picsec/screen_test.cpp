// PICSEC's main screen, its menu rows that follow the type, the dispatch, the selection
// screens, the settings file and the exit.
#include "tests/picsec/picsec_fixture.h"
#include "tests/support/env_guard.h"

namespace lw::test {
namespace {

using MainScreen = PicsecTest;

constexpr uint8_t kBackground = 0x7E, kPanel = 0x1F, kMenu = 0x3F;

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST_F(MainScreen, FreshStartShowsTheFirstTypeWithItsPanelsAndMenu) {
    EXPECT_EQ(start(""), kScriptEnded);
    expect_text(1, 1, "Universal   Programmer", kBackground);
    expect_text(1, 2, "MODEL: PC Based", kBackground);
    expect_text(1, 3, "MPU PARBURN section  1.04", kBackground);
    expect_text(41, 1, "*Mfr.: MICROCHIP", kPanel);
    expect_text(61, 1, "*TYPE: PARBURNC554", kPanel);
    expect_text(54, 2, " TARGET ZONE ", kPanel);
    expect_text(42, 3, "Buffer start addr.: 0000", kPanel);
    expect_text(42, 4, "       end   addr.: 03FF", kPanel);
    expect_text(42, 5, "       Check Sum  : 0000", kPanel);
    expect_text(42, 6, "Device start addr.: 0000", kPanel);
    expect_text(70, 3, "0000", kPanel);
    expect_text(72, 5, "COUNTER", kPanel);
    expect_text(74, 6, "0000", kPanel);
    expect_text(44, 8, " Device ID & Configuration bits ", kPanel);
    expect_text(43, 9, "ID3 - ID0 :", kPanel);
    expect_text(55, 9, "00 00 00 00 ", kPanel);
    expect_text(68, 9, "*Fuses :", kPanel);
    expect_text(76, 9, "OFF", kMenu);
    expect_text(43, 10, "Configuration bits : ", kPanel);
    expect_text(64, 10, "0000  ID : 0000", kPanel);
    expect_text(1, 4, "-------------  Main Menu  -------------", kMenu);
    expect_text(1, 13, "B. Blank check     D. Display          ", kMenu);
    expect_text(1, 14, blanks(39), kMenu);
    expect_text(1, 15, "P. Program " + blanks(27) + " ", kMenu);
    expect_text(1, 16, "A. Auto(B&P&V&L)   " + blanks(20), kMenu);
    expect_text(1, 22, "---------------------------------------", kMenu);
    expect_text(1, 23, "Allocation Buffer size : 32K bytes", kMenu);
    expect_text(1, 24, blanks(39), kMenu);
    expect_text(1, 25, "Select function ? ", kPanel);
}

TEST_F(MainScreen, ATypeWithEepromShowsEraseMemAreaAndTheDataBufferLine) {
    select_in_settings(19);  // PARBURNF84
    EXPECT_EQ(start(""), kScriptEnded);
    expect_text(61, 1, "*TYPE: PARBURNF84", kPanel);
    expect_text(42, 4, "       end   addr.: 07FF", kPanel);
    expect_text(70, 3, "0040", kPanel);
    expect_text(1, 14, "S. Erase (Program & Data memory)       ", kMenu);
    expect_text(1, 15, "P. Program (Program & Data memory)     ", kMenu);
    expect_text(1, 16, "A. Auto(B&S&P&V&L) X. Change Mem area  ", kMenu);
    expect_text(1, 24, "Data memory buffer at 4200 ~ 423F", kMenu);
}

TEST_F(MainScreen, X_CyclesTheMemAreaOnAPartWithEepromOnly) {
    struct Case {
        uint16_t type;
        std::string keys, caption;
    };
    const Case cases[] = {
        {19, "X", "(Program memory)           "},
        {19, "XX", "(Data memory)              "},
        {19, "XXX", "(Program & Data memory)    "},
        {19, "XT\x1b", "(Program & Data memory)    "},  // a type screen starts afresh
        {0, "X", blanks(27)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        select_in_settings(c.type);
        EXPECT_EQ(start(c.keys), kScriptEnded);
        expect_text(1, 15, "P. Program " + c.caption + " ");
    }
}

TEST_F(MainScreen, ListedKeysWithoutAnOperationOnlyRewriteThePrompt) {
    EXPECT_EQ(start(""), kScriptEnded);
    std::vector<std::string> before;
    for (int row = 1; row <= 25; ++row) before.push_back(text(1, row, 80));
    EXPECT_EQ(start("6CDWZcdwz"), kScriptEnded);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(text(1, row, 80), before[row - 1]) << "row " << row;
}

TEST_F(MainScreen, TypeMenuListsTwentySixTypesInFourColumnsAndKeepsAnUnknownNumber) {
    EXPECT_EQ(start("T26\r"), kScriptEnded);
    expect_text(6, 13, "  TYPE SELECT:", kPanel);
    // Columns as wide as the longest name (PARBURNF873A) and four more.
    expect_text(2, 14, "0.PARBURNC554");
    expect_text(18, 14, "7.PARBURNF870");
    expect_text(34, 14, "14.PARBURNF876");
    expect_text(50, 14, "21.PARBURNF627");
    expect_text(18, 18, "11.PARBURNF873A");
    expect_text(34, 18, "18.PARBURNF83 ");
    expect_text(50, 18, "25.PARBURNF648A");
    expect_text(2, 22, "<CR> back to main menu.");
    expect_text(2, 23, "SELECT NUMBER ?");
    expect_text(17, 23, "26 ");

    EXPECT_EQ(start("T\x1b"), kScriptEnded);
    expect_text(61, 1, "*TYPE: PARBURNC554");
    EXPECT_EQ(start("T24\r"), kScriptEnded);
    expect_text(61, 1, "*TYPE: PARBURNF628A");
}

TEST_F(MainScreen, ManufacturerMenuHasMicrochipAlone) {
    EXPECT_EQ(start("M"), kScriptEnded);
    expect_text(46, 13, "  MFR SELECT:", kPanel);
    expect_text(42, 14, "0.MICROCHIP");
    expect_text(42, 23, "SELECT NUMBER ?");
}

TEST_F(MainScreen, IndexesOutsideTheTablesStartWithTheFirstType) {
    write_settings("E\r\n1\r\n40\r\n0\r\n0\r\n");
    EXPECT_EQ(start(""), kScriptEnded);
    expect_text(41, 1, "*Mfr.: MICROCHIP");
    expect_text(61, 1, "*TYPE: PARBURNC554");
}

TEST_F(MainScreen, Q_WritesTheSettingsAndEndsWithStatusZero) {
    EXPECT_EQ(start("T20\rQ"), 0);
    std::ifstream in(run.work.file("PICSEC.DAT"), std::ios::binary);
    const std::string settings{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(settings, "E\r\n0\r\n20\r\n0\r\n0\r\n");
}

TEST_F(MainScreen, WithoutItsBlockTheProgramEndsWith255BeforeDrawing) {
    EnvGuard env;
    env.set("LATCHWORK_FAR_HEAP", "16K");
    EXPECT_EQ(start(""), kNoBufferStatus);
    EXPECT_NE(text(1, 1, 22), "Universal   Programmer");
}

// A read of a PARBURNF877A while PARBURNF877 is selected marks the device ID; selecting
// the part's own type removes the mark.
TEST_F(MainScreen, ADeviceIdOfAnotherTypeIsMarked) {
    insert(kF877A.part);
    select_in_settings(kF877.type);
    EXPECT_EQ(start("RY\r"), kScriptEnded);
    expect_text(64, 10, "3FFF  ID : 0E20");
    expect_text(78, 1, "??", kPanel);
    EXPECT_EQ(start("RY\rT17\r"), kScriptEnded);
    expect_text(61, 1, "*TYPE: PARBURNF877A");
    expect_text(64, 10, "3FFF  ID : 0E20");
}

TEST_F(MainScreen, ReadShowsTheCheckSumAndTheConfigurationPanel) {
    insert(kF84A.part);
    select_in_settings(kF84A.type);
    EXPECT_EQ(start("RY"), kScriptEnded);
    expect_text(42, 15, "Reading now... ", kMenu);
    expect_text(42, 16, " OK !");
    expect_text(42, 5, "       Check Sum  : 3E5B", kPanel);
    expect_text(55, 9, "FF FF FF FF ");
    expect_text(64, 10, "3FFF  ID : 0560");
    expect_text(74, 6, "4240");
}

}  // namespace
}  // namespace lw::test
