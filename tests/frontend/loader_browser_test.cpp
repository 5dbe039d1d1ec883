// The load screen as the user sees it: the two-panel browser on a scratch drive, the
// format and address questions, and the result lines of a load.
#include <sys/stat.h>
#include <utime.h>

#include "frontend/loader.h"
#include "tests/frontend/tool_fixture.h"

namespace lw::test {
namespace {

class BrowserTest : public ToolTest {
protected:
    BrowserTest() { use_memory(0x20000, 0x00); }

    void make_dir(const std::string& relative) {
        ASSERT_TRUE(shell_ok("mkdir -p '" + drive_c.file(relative) + "'"));
    }
    void make_file(const std::string& relative, size_t size = 10) {
        write_host(drive_c.file(relative), pattern_bytes(size));
    }
    // Runs buffer_load on the script; result -2 when the script ran out first.
    int load() {
        int result = -2;
        run([&] { result = buffer_load(); });
        return result;
    }
    // Text of the right panel's row, without trailing blanks.
    static std::string panel(int row) {
        std::string shown = text(42, row, 38);
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
    }
    // The name shown in list row i (0-based), as printed with "%-12s".
    static std::string list_name(int i) {
        std::string name = text(9, 4 + i, 12);
        return name.substr(0, name.find_last_not_of(' ') + 1);
    }
    static std::vector<std::string> list_names() {
        std::vector<std::string> names;
        for (int i = 0; i < 18 && !list_name(i).empty(); ++i) names.push_back(list_name(i));
        return names;
    }
    // The name of the highlighted row.
    static std::string selected_name() {
        for (int i = 0; i < 18; ++i)
            if (attr(9, 4 + i) == 0x1F) return list_name(i);
        return "";
    }
};

TEST_F(BrowserTest, Screen_ShowsPanelsDriveBoxAndKeyLine) {
    keys.press(key::Esc);
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(text(42, 12, 8), "  LOAD :");
    EXPECT_EQ(attr(42, 12), 0x1F);
    EXPECT_EQ(text(42, 14, 11), "File name: ");
    EXPECT_EQ(line(24), "Command:Tab Esc Enter");
    EXPECT_EQ(attr(1, 24), 0x1F);
    // The file-name panel has the keyboard: its frame is double, the list's single.
    EXPECT_EQ(screen_cell(41, 13).ch, 0xC9);
    EXPECT_EQ(screen_cell(1, 1).ch, 0xDA);
    EXPECT_EQ(frame_double, 0);
    EXPECT_EQ(text(3, 4, 2), "A:");
    EXPECT_EQ(text(6, 16, 2), "Z:");
    EXPECT_EQ(attr(3, 6), 0x1F);  // C:, the browse path's drive
    EXPECT_EQ(attr(3, 7), 0x3F);
    EXPECT_EQ(text(2, 2, 38), "C:\\*.*" + std::string(32, ' '));
}

TEST_F(BrowserTest, Tab_GivesTheListTheKeyboardAndTheDoubleFrame) {
    keys.press(key::Tab);
    load();
    EXPECT_EQ(line(24), "Command:Tab PgUp PgDn Up Home End Esc Enter Drive-letter F1:files");
    EXPECT_EQ(screen_cell(1, 1).ch, 0xC9);
    EXPECT_EQ(screen_cell(41, 13).ch, 0xDA);
}

TEST_F(BrowserTest, List_DirectoriesFirstThenFilesByAttributeAndName) {
    make_dir("ZED");
    make_dir("ALPHA");
    make_file("B.BIN", 1234);
    make_file("A.HEX");
    make_file("a.low");
    make_file(".hidden");
    utimbuf stamp{.actime = 1709800000, .modtime = 1709800000};  // 2024-03-07
    utime(drive_c.file("B.BIN").c_str(), &stamp);
    keys.press(key::Esc);
    load();
    // Directories carry 0x10, plain files 0x20 (archive), dot files 0x22 (hidden too);
    // names compare byte by byte, so upper case before lower case.
    EXPECT_EQ(list_names(),
              (std::vector<std::string>{"ALPHA", "ZED", "A.HEX", "B.BIN", "a.low", ".hidden"}));
    EXPECT_EQ(text(9, 4, 20), "ALPHA          <DIR>");
    std::string dos_day = text(29, 7, 10);
    EXPECT_EQ(text(9, 7, 20), "B.BIN           1234");
    EXPECT_EQ(dos_day, "  03-07-24");
    EXPECT_EQ(selected_name(), "ALPHA");
}

TEST_F(BrowserTest, Enter_OnADirectoryDescendsAndDotDotGoesBackUp) {
    make_dir("FW/SUB");
    make_file("FW/SUB/X.BIN");
    make_file("FW/TOP.BIN");
    // FW, then SUB (the list there: "..", "SUB", "TOP.BIN").
    keys.press(key::Tab)
        .press(key::Enter)
        .press_extended(key::Down)
        .press(key::Enter)
        .press(key::Esc);
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(browser_directory, "C:\\FW\\SUB");
    EXPECT_EQ(list_names(), (std::vector<std::string>{"..", "X.BIN"}));
    EXPECT_EQ(text(2, 2, 17), "C:\\FW\\SUB\\*.*    ");

    // The next call starts where this one left off; ".." cuts the last directory.
    keys.press(key::Tab).press(key::Enter).press(key::Esc);
    load();
    EXPECT_EQ(browser_directory, "C:\\FW");
    EXPECT_EQ(list_names(), (std::vector<std::string>{"..", "SUB", "TOP.BIN"}));
    keys.press(key::Tab).press(key::Enter).press(key::Esc);
    load();
    EXPECT_EQ(browser_directory, "C:");
    EXPECT_EQ(list_names(), (std::vector<std::string>{"FW"}));
}

TEST_F(BrowserTest, DriveLetter_SwitchesOnlyToADriveWhoseRootHasEntries) {
    TempDir d_drive, e_drive;
    write_host(d_drive.file("ON_D.BIN"), {1});
    map_drive('D', d_drive.path());
    map_drive('E', e_drive.path());
    make_file("ON_C.BIN");
    keys.press(key::Tab).type("e").type("q").press(key::Esc);
    load();
    EXPECT_EQ(browser_directory, "C:\\");
    EXPECT_EQ(list_names(), std::vector<std::string>{"ON_C.BIN"});

    keys.press(key::Tab).type("d").press(key::Esc);
    load();
    EXPECT_EQ(browser_directory, "D:");
    EXPECT_EQ(list_names(), std::vector<std::string>{"ON_D.BIN"});
    EXPECT_EQ(attr(3, 7), 0x1F);
    EXPECT_EQ(attr(3, 6), 0x3F);
    EXPECT_EQ(text(2, 2, 10), "D:\\*.*    ");
}

TEST_F(BrowserTest, LettersOutsideListModeTypeTheFileNameUpToTwelveCharacters) {
    keys.type("d").type("ABCDEFGHIJKLMNO").press(key::Backspace);
    load();
    EXPECT_EQ(browser_directory, "C:\\");
    EXPECT_EQ(text(53, 14, 13), "dABCDEFGHIJ  ");
    EXPECT_EQ(where_x(), 53 + 11);
}

TEST_F(BrowserTest, F1_PatternListsDirectoriesAndMatchingFilesForTheRestOfTheRun) {
    make_dir("SUB");
    make_file("A.HEX");
    make_file("B.BIN");
    make_file("C.hex");
    keys.press(key::Tab).press_extended(key::F1).type("*.HEX");
    load();
    EXPECT_EQ(text(2, 22, 38), "Files(*.*         ):*.HEX" + std::string(13, ' '));
    EXPECT_EQ(attr(2, 22), 0x1F);

    keys.press(key::Tab).press_extended(key::F1).type("*.HEX").press(key::Enter).press(key::Esc);
    load();
    EXPECT_EQ(list_names(), (std::vector<std::string>{"SUB", "A.HEX", "C.hex"}));
    EXPECT_EQ(text(2, 22, 38), std::string(38, ' '));
    EXPECT_EQ(attr(2, 22), 0x3F);
    EXPECT_EQ(browser_pattern, "*.HEX");

    // Esc, and Enter on an empty text, keep the pattern; the next call still uses it.
    keys.press(key::Tab).press_extended(key::F1).type("*.BIN").press(key::Esc);
    keys.press_extended(key::F1).press(key::Enter).press(key::Esc);
    load();
    EXPECT_EQ(browser_pattern, "*.HEX");
    EXPECT_EQ(list_names(), (std::vector<std::string>{"SUB", "A.HEX", "C.hex"}));
}

// Scrolling through 30 files F00..F29: the first shown row and the selected row.
struct ScrollCase {
    const char* name;
    std::vector<int> scan_codes;
    const char* first_shown;
    const char* selected;
};
void PrintTo(const ScrollCase& scroll, std::ostream* out) { *out << scroll.name; }

class BrowserScrollTest : public BrowserTest, public ::testing::WithParamInterface<ScrollCase> {};

std::vector<int> repeat(int code, int times) { return std::vector<int>(times, code); }
std::vector<int> then(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BrowserScrollTest,
    ::testing::Values(
        ScrollCase{"DownWithinThePage", repeat(key::Down, 17), "F00", "F17"},
        ScrollCase{"DownPastThePageScrollsOneRow", repeat(key::Down, 20), "F03", "F20"},
        ScrollCase{"DownStopsAtTheLastRow", repeat(key::Down, 40), "F12", "F29"},
        ScrollCase{"UpAboveTheTopScrolls", then(repeat(key::Down, 20), repeat(key::Up, 5)), "F03",
                   "F15"},
        ScrollCase{"UpAtTheFirstRowStays", {key::Up}, "F00", "F00"},
        ScrollCase{"PgDnWithinThePage", {key::PgDn}, "F00", "F09"},
        ScrollCase{
            "PgDnPastThePageKeepsTheLastPageFull", {key::PgDn, key::PgDn, key::PgDn}, "F12", "F27"},
        ScrollCase{"PgDnStopsAtTheLastRow", repeat(key::PgDn, 5), "F12", "F29"},
        ScrollCase{"PgUpStopsAtTheFirstRow", {key::PgDn, key::PgUp, key::PgUp}, "F00", "F00"},
        ScrollCase{"PgUpAboveTheTopMovesItNine",
                   {key::End, key::Home, key::End, key::PgUp, key::PgUp},
                   "F03",
                   "F11"},
        ScrollCase{"EndShowsTheLastPage", {key::End}, "F12", "F29"},
        ScrollCase{"HomeGoesBackToTheStart", {key::End, key::Home}, "F00", "F00"},
        ScrollCase{"OtherExtendedKeysDoNothing", {key::Left, key::Right, key::AltG}, "F00", "F00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(BrowserScrollTest, ListKeysMoveTheSelectionAndTheFirstShownRow) {
    for (int i = 0; i < 30; ++i) make_file((i < 10 ? "F0" : "F") + std::to_string(i));
    keys.press(key::Tab);
    for (int code : GetParam().scan_codes) keys.press_extended(code);
    load();
    EXPECT_EQ(list_name(0), GetParam().first_shown);
    EXPECT_EQ(selected_name(), GetParam().selected);
}

TEST_F(BrowserTest, ExtendedKeysOutsideListModeDoNothing) {
    for (int i = 0; i < 30; ++i) make_file("F" + std::to_string(10 + i));
    keys.press_extended(key::End).press_extended(key::F1);
    load();
    EXPECT_EQ(selected_name(), "F10");
    EXPECT_FALSE(on_screen("Files("));
}

TEST_F(BrowserTest, Enter_OnAnEmptyListDoesNothing) {
    keys.press(key::Tab).press(key::Enter).press(key::LineFeed);
    EXPECT_EQ(load(), -2);  // still in the browser when the keys ran out
    EXPECT_TRUE(list_names().empty());
    EXPECT_FALSE(on_screen("<B>in"));
}

// ---- After a file is chosen ----------------------------------------------------------

TEST_F(BrowserTest, Load_TypedBinNameAtTheDefaultAddressShowsTheEndAddress) {
    std::vector<uint8_t> bytes = pattern_bytes(0x20000);
    write_host(drive_c.file("FULL.BIN"), bytes);
    keys.type("FULL.BIN\r").type("b").press(key::Enter);
    EXPECT_EQ(load(), -2);
    EXPECT_EQ(text(53, 14, 9), "FULL.BIN ");
    EXPECT_EQ(panel(15), "<B>in,<I>ntel HEX,<M>otorola S HEX :");
    EXPECT_EQ(panel(16), "Load address(00000) :");
    EXPECT_EQ(panel(17), "Loaded...");
    EXPECT_EQ(attr(42, 17), 0x3F);
    EXPECT_EQ(panel(18), "Ok !   END ADDR. : 1FFFF");
    EXPECT_EQ(attr(42, 18), 0x3F);
    EXPECT_EQ(panel(21), "Press any key to continue");
    EXPECT_EQ(panel(22), "Or press CR to back to menu");
    EXPECT_EQ(keys.bells(), 1);
    EXPECT_EQ(checksum, sum16(bytes));
    EXPECT_EQ(std::vector<uint8_t>(buffer_base, buffer_base + 0x20000), bytes);
}

TEST_F(BrowserTest, Load_TypedAddressAndChoiceFromTheList) {
    make_dir("FW");
    write_host(drive_c.file("FW/SMALL.BIN"), pattern_bytes(16));
    // Into FW, down past "..", Enter on the file; an address with a tail after its digits.
    keys.press(key::Tab).press(key::Enter).press_extended(key::Down).press(key::Enter);
    keys.type("x").type("B").type("1A0x\r").press(key::Enter);
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(buffer_base[0x1A0], pattern_bytes(16)[0]);
    EXPECT_EQ(buffer_base[0x19F], 0x00);
    EXPECT_EQ(panel(18), "Ok !   END ADDR. : 001AF");
}

TEST_F(BrowserTest, Load_EndAddressAboveFiveDigitsIsShownWhole) {
    write_host(drive_c.file("EMPTY.BIN"), {});
    keys.type("EMPTY.BIN\r").type("b").type("\t");
    load();
    EXPECT_EQ(panel(18), "Ok !   END ADDR. : FFFFFFFF");
}

TEST_F(BrowserTest, Load_BadCheckByteShowsTheLineInRedInsteadOfOk) {
    write_text(drive_c.file("BAD.HEX"), ":0100000011EE\r\n:0100010022FF\r\n:00000001FF\r\n");
    keys.type("BAD.HEX\r").type("i\r");
    load();
    EXPECT_EQ(panel(17), "Loaded...");
    EXPECT_EQ(panel(18), "Check sum error in line 2 !");
    EXPECT_EQ(attr(42, 18), 0x4F);
    EXPECT_FALSE(on_screen("Ok !"));
    EXPECT_EQ(keys.bells(), 3);  // the error beep, no success bell
    EXPECT_EQ(buffer_base[1], 0x22);
}

TEST_F(BrowserTest, Load_MalformedRecordShowsItsLine) {
    write_text(drive_c.file("CUT.S19"), "S00600004844521B\nS1070000\n");
    keys.type("CUT.S19\r").type("m\r");
    load();
    EXPECT_EQ(panel(18), "Bad record in line 2 !");
    EXPECT_EQ(attr(42, 18), 0x4F);
}

TEST_F(BrowserTest, Load_MissingFileIsAnOpenErrorAndBackToTheMenu) {
    keys.type("NONE.BIN\r").type("b\r");
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(panel(17), "File open error !");
    EXPECT_EQ(attr(42, 17), 0x4F);
    EXPECT_EQ(keys.bells(), 3);
}

class BrowserNotAFileTest : public BrowserTest, public ::testing::WithParamInterface<NotAFile> {};

INSTANTIATE_TEST_SUITE_P(Kinds, BrowserNotAFileTest, ::testing::ValuesIn(kNotAFile),
                         not_a_file_name);

TEST_P(BrowserNotAFileTest, Load_ANameThatIsNotARegularFileIsAnOpenErrorAndBackToTheMenu) {
    make_not_a_file(drive_c.file("DEV.BIN"), GetParam().kind);
    keys.type("DEV.BIN\r").type("b\r");
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(panel(17), "File open error !");
    EXPECT_EQ(attr(42, 17), 0x4F);
    EXPECT_EQ(keys.bells(), 3);
    EXPECT_EQ(buffer_base[0], 0x00);
}

TEST_F(BrowserTest, Load_AnyOtherKeyStartsTheNextLoadOnAFreshPanel) {
    write_host(drive_c.file("ONE.BIN"), {0x11});
    write_host(drive_c.file("TWO.BIN"), {0x22});
    keys.type("ONE.BIN\r").type("b\r").type(" ");
    load();
    EXPECT_EQ(panel(14), "File name:");
    EXPECT_EQ(panel(18), "");
    EXPECT_EQ(screen_cell(41, 13).ch, 0xC9);

    keys.type("TWO.BIN\r").type("b").type("1\r").press_extended(key::Down);
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(buffer_base[0], 0x11);
    EXPECT_EQ(buffer_base[1], 0x22);
}

// A chosen name longer than the file name field is cut at the panel's last inner column:
// nothing runs over the frame into the drive box, before or after the next load starts.
class LongNameTest : public BrowserTest {
protected:
    const std::string long_name = "a_very_long_firmware_image_name_release_candidate_two.bin";
    LongNameTest() { write_host(drive_c.file(long_name), {1, 2, 3}); }

    // The drive box and the list panel's frame on row 15, as on row 16 below it.
    static void expect_left_frames_whole() {
        for (int col : {1, 2, 8}) {
            SCOPED_TRACE(col);
            EXPECT_EQ(screen_cell(col, 15).ch, screen_cell(col, 16).ch);
        }
        EXPECT_EQ(text(3, 15, 5), "L: Y:");
    }
};

TEST_F(LongNameTest, Load_ALongNameIsCutToThePanel) {
    keys.press(key::Tab).press(key::Enter);
    EXPECT_EQ(load(), -2);
    EXPECT_EQ(text(42, 14, 38), "File name: " + long_name.substr(0, 26) + " ");
    EXPECT_EQ(screen_cell(80, 14).ch, screen_cell(80, 16).ch) << "the panel's frame";
    expect_left_frames_whole();
}

TEST_F(LongNameTest, Load_TheNextLoadStartsWithNothingLeftOfALongName) {
    keys.press(key::Tab).press(key::Enter).type("b\r").type(" ");
    EXPECT_EQ(load(), -2);
    EXPECT_EQ(panel(14), "File name:");
    EXPECT_EQ(buffer_base[2], 3);
    expect_left_frames_whole();
}

TEST_F(BrowserTest, Load_ANameChosenFromTheListReplacesALongerTypedOne) {
    make_file("A.BIN");
    keys.type("LONGNAME.BIN").press(key::Tab).press(key::Enter);
    EXPECT_EQ(load(), -2);
    EXPECT_EQ(panel(14), "File name: A.BIN");
}

TEST_F(BrowserTest, Esc_AtTheFormatOrAddressQuestionLeavesWithoutLoading) {
    write_host(drive_c.file("ONE.BIN"), {0x11});
    keys.type("ONE.BIN\r").type("x").press_extended(key::Home).press(key::Esc);
    EXPECT_EQ(load(), 0);
    keys.type("ONE.BIN\r").type("b").type("12").press(key::Esc);
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(buffer_base[0], 0x00);
}

}  // namespace
}  // namespace lw::test
