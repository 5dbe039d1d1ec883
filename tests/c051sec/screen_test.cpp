// C051SEC's main screen, its keys and its settings file.
#include <vector>

#include "tests/c051sec/c051_fixture.h"

namespace lw::test {
namespace {

using MainScreen = C051Test;

constexpr uint8_t kBackground = 0x7E, kPanel = 0x1F, kMenu = 0x3F;

// Nineteen lines, each padded to 39 columns. The test draws entry i on row 4 + i, so they fill
// rows 4 to 22 and row 23 is left for the buffer size. Adding or removing an entry shifts every
// row below it.
const char* const kMenuLines[] = {
    "-------------  Main Menu  -------------",
    "1. DOS SHELL                           ",
    "2. Load BIN or HEX file to buffer      ",
    "3. Save buffer to disk                 ",
    "4. Edit buffer     7. Display buffer   ",
    "5. Change I/O base address             ",
    "6. Display loaded file history         ",
    "W. Swap hi-low bytes in buffer         ",
    "T. Type select     Z. Target zone      ",
    "B. Blank check     D. Display          ",
    "                                       ",
    "P. Program         A. Auto(B&S&P&V&L)  ",
    "S. Erase Program memory                ",
    "R. Read            V. Verify           ",
    "C. Compare and display error           ",
    "E. Configuration & ID code function    ",
    "L. Program ID & config. & protect bits ",
    "Q. Quit                                ",
    "---------------------------------------",
};

// Characters and attributes are kept in parallel, and the defaulted comparison covers both, so a
// change of colour alone makes two snapshots differ.
struct Snapshot {
    std::vector<uint8_t> chars, attrs;
    bool operator==(const Snapshot&) const = default;
};
// Walks the screen row by row in the 1-based coordinates that screen_cell takes.
Snapshot snapshot() {
    Snapshot shot;
    for (int row = 1; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col) {
            shot.chars.push_back(screen_cell(col, row).ch);
            shot.attrs.push_back(screen_cell(col, row).attr);
        }
    return shot;
}

// With no keys to type, the run stops at the first question and the screen holds what the program
// drew by itself. Type index 0 gives the end address 03FF, the last of 0x400 bytes.
TEST_F(MainScreen, AFreshStartShowsTheFirstTypeWithoutAConfigurationPanel) {
    EXPECT_EQ(start(""), kScriptEnded);

    expect_text(1, 1, "Universal   Programmer", kBackground);
    expect_text(1, 2, "MODEL: PC Based", kBackground);
    expect_text(1, 3, "MPU 89Cx051 section  1.00", kBackground);

    expect_text(41, 1, "*Mfr.: ATMEL", kPanel);
    expect_text(61, 1, "*TYPE: AT89C1051", kPanel);
    expect_text(54, 2, " TARGET ZONE ", kPanel);
    expect_text(42, 3, "Buffer start addr.: 0000", kPanel);
    expect_text(42, 4, "       end   addr.: 03FF", kPanel);
    expect_text(42, 5, "       Check Sum  : 0000", kPanel);
    expect_text(42, 6, "Device start addr.: 0000", kPanel);
    expect_text(72, 5, "COUNTER", kPanel);
    expect_text(74, 6, "0000", kPanel);

    // No " Device ID & Configuration bits " panel: rows 8-11 keep the background.
    for (int row = 8; row <= 11; ++row)
        expect_text(41, row, std::string(40, ' '), kBackground);

    for (int i = 0; i < static_cast<int>(std::size(kMenuLines)); ++i)
        expect_text(1, 4 + i, kMenuLines[i], kMenu);
    expect_text(1, 23, "Allocation Buffer size : 32K bytes", kMenu);
    expect_text(1, 24, std::string(39, ' '), kMenu);
    expect_text(1, 25, "Select function ? ", kPanel);
}

// The script runs out while the number is still being asked for, so the list is caught with its
// question open.
TEST_F(MainScreen, TypeSelectListsTheThreeTypesAndAppliesTheChoice) {
    start("T");
    expect_text(46, 13, "  TYPE SELECT:", kPanel);
    expect_text(42, 14, "0.AT89C1051", kMenu);
    expect_text(42, 15, "1.AT89C2051", kMenu);
    expect_text(42, 16, "2.AT89C4051", kMenu);
    expect_text(42, 23, "SELECT NUMBER ?", kMenu);
}

// The carriage return completes the number. 0x1000 bytes end at 0FFF.
TEST_F(MainScreen, TypeTwoIsTheAT89C4051EndingAt0FFF) {
    start("T2\r");
    expect_text(61, 1, "*TYPE: AT89C4051", kPanel);
    expect_text(42, 4, "       end   addr.: 0FFF", kPanel);
}

// Going from the largest type back to the smallest shows that the end address follows each
// selection and does not keep the larger value.
TEST_F(MainScreen, TypeZeroAfterTwoEndsAt03FFAgain) {
    start("T2\rT0\r");
    expect_text(61, 1, "*TYPE: AT89C1051", kPanel);
    expect_text(42, 4, "       end   addr.: 03FF", kPanel);
}

// The table's indexes are 0 to 2, so 3 is the first number past it. The typed digit still stands
// behind the question after the carriage return.
TEST_F(MainScreen, ANumberOutsideTheTableKeepsTheTypeMenuOpen) {
    start("T3\r");
    expect_text(42, 23, "SELECT NUMBER ?3", kMenu);
}

// The blank row 15 shows that no second entry follows.
TEST_F(MainScreen, ManufacturerMenuHasTheOneEntryAtmel) {
    start("M");
    expect_text(46, 13, "  MFR SELECT:", kPanel);
    expect_text(42, 14, "0.ATMEL", kMenu);
    expect_text(42, 15, "        ", kMenu);
}

// Each key gets a run of its own and is compared with one baseline taken without keys, over the
// whole screen and its attributes.
TEST_F(MainScreen, KeyEAndTheUnboundMenuKeysReturnToThePromptAtOnce) {
    start("");
    const Snapshot fresh = snapshot();
    for (const char* key : {"E", "e", "6", "C", "D", "W", "Z", "\r"}) {
        start(key);
        EXPECT_TRUE(snapshot() == fresh) << "key " << key << " changed the screen";
    }
}

// Q makes the program return 0 where a script that runs out gives kScriptEnded. The third line of
// the file is the chosen type index.
TEST_F(MainScreen, QuitWritesTheSettingsFileAndEndsWithStatusZero) {
    EXPECT_EQ(start("T2\rQ"), 0);
    EXPECT_EQ(settings_text(), "E\r\n0\r\n2\r\n0\r\n0\r\n");
}

// Each index is corrected separately: in the first case manufacturer 1 falls back to 0 while type
// 2 is kept. The other cases cover a type above the table and negative values.
TEST_F(MainScreen, AnIndexOutsideTheTableIsTakenAsZero) {
    struct Case {
        const char* settings;
        const char* type;
    };
    const Case cases[] = {
        {"E\r\n1\r\n2\r\n0\r\n0\r\n", "*TYPE: AT89C4051"},  // manufacturer 1 is ATMEL
        {"E\r\n0\r\n5\r\n0\r\n0\r\n", "*TYPE: AT89C1051"},
        {"E\r\n-1\r\n-1\r\n0\r\n0\r\n", "*TYPE: AT89C1051"},
    };
    for (const Case& c : cases) {
        write_settings(c.settings);
        start("");
        expect_text(41, 1, "*Mfr.: ATMEL", kPanel);
        expect_text(61, 1, c.type, kPanel);
    }
}

// Index 1 picks the type with 0x800 bytes, hence the end at 07FF.
TEST_F(MainScreen, ASettingsFileSelectsItsType) {
    write_settings("E\r\n0\r\n1\r\n0\r\n0\r\n");
    start("");
    expect_text(61, 1, "*TYPE: AT89C2051", kPanel);
    expect_text(42, 4, "       end   addr.: 07FF", kPanel);
}

}  // namespace
}  // namespace lw::test
