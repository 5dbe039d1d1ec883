// The sector erase screen: its rows, the selection keys, chip erase for all sectors,
// sector erases in ascending order, protected sectors and the protection line.
#include <cstdio>

#include "flashsec/commands.h"
#include "flashsec/flashsec.h"
#include "flashsec/ops.h"
#include "tests/flashsec/bus_recorder.h"
#include "tests/flashsec/ops_bench.h"

namespace lw::test {
namespace {

// The console hands over an extended key as two codes, a 0 and then the key's own code, so a
// script must press both. Keeping the pair in one array stops a test from sending half a key.
constexpr int kUp[] = {0, key::Up};
constexpr int kDown[] = {0, key::Down};

// The helpers that read the screen or the cells work on what the run left behind, so they are
// called after the session has ended. The ones that use cells() need a part placed by insert()
// first.
class OpsErase : public OpsBench {
protected:
    // Opens the erase screen on type c and presses keys; the run ends where the script
    // does.
    void erase_screen(const FlashCase& c, const std::vector<int>& keys) {
        // No Enter is added here. Unless the caller's keys contain one, op_erase is still at a
        // question when the script runs out, so the screen keeps its last state for the checks.
        for (int code : keys) run.keys.press(code);
        session([&] {
            prepare(c, BufferForm::Memory);
            op_erase();
        });
    }
    // Only trailing blanks are cut, so the text still begins with the two cursor columns, "> " or
    // two blanks. Index 0 is sector 1 and index 8 is the ALL row.
    std::string row(int i) { return trimmed(46, 13 + i, 32); }
    // 'e' for each of the nine rows that shows "erase", '.' for the others.
    std::string marks() {
        // The ends_with test works because row() has dropped the blanks after the word. A row that
        // is not selected shows nothing there, so it ends in its address range or in "ALL".
        std::string m;
        for (int i = 0; i < 9; ++i) m += row(i).ends_with("erase") ? 'e' : '.';
        return m;
    }
    // Gives the row that carries "> ", or -1 when there is none.
    int cursor_row() {
        int found = -1;
        for (int i = 0; i < 9; ++i)
            if (run.text(46, 13 + i, 2) == "> ") {
                // EXPECT does not stop the scan: with two cursor rows the test fails here and the
                // lower one is returned.
                EXPECT_EQ(found, -1) << "one cursor row";
                found = i;
            }
        return found;
    }
    void fill_cells(uint8_t value) { std::fill(cells().begin(), cells().end(), value); }
    // Sectors count from 0 here but from 1 on the screen and in the key scripts, so digit 3 is n =
    // 2. With 0x20000 cells a sector is 0x4000 bytes and n = 2 covers 08000 to 0BFFF.
    bool sector_is(int n, uint8_t value) {
        const uint32_t size = static_cast<uint32_t>(cells().size()) / 8;
        for (uint32_t a = n * size; a < (n + 1) * size; ++a)
            if (cells()[a] != value) return false;
        return true;
    }
};

// The expected rows leave out the two cursor columns, because their content depends on where the
// cursor is; the test puts them in front.
struct ScreenCase {
    FlashCase flash;
    const char* rows[9];
};
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.flash.part; }

class OpsEraseRows : public OpsErase, public testing::WithParamInterface<ScreenCase> {};

// The script is empty, so the run ends at the first question and the checks see the screen as
// op_erase first draws it.
TEST_P(OpsEraseRows, ScreenListsEightSectorsAllSelectedWithTheCursorOnAll) {
    const ScreenCase& c = GetParam();
    insert(c.flash);
    erase_screen(c.flash, {});
    EXPECT_EQ(run.text(46, 11, 15), "  EEPROM Erase:");
    EXPECT_EQ(run.attr(46, 11), 0x1F);
    EXPECT_EQ(trimmed(42, 12), "Ready to erase (Y/<CR>)?");
    for (int i = 0; i < 9; ++i) {
        // The cursor starts on index 8, the ALL row, so that row alone gets "> " and the
        // highlighted attribute.
        const std::string expected = std::string(i == 8 ? "> " : "  ") + c.rows[i];
        EXPECT_EQ(run.text(46, 13 + i, static_cast<int>(expected.size())), expected);
        const int attr = i == 8 ? 0x4F : 0x3F;
        // The attribute is checked column by column, cursor columns included, so a highlight that
        // covers just part of the row fails.
        for (int col = 46; col < 46 + static_cast<int>(expected.size()); ++col)
            EXPECT_EQ(run.attr(col, 13 + i), attr) << "row " << i << " column " << col;
    }
    EXPECT_EQ(trimmed(42, 22), "press space to select erase status");
    EXPECT_EQ(trimmed(42, 23), "press <CR> to go to main menu");
    // The frame's coordinates count from 0 and those of text() from 1: corner (10, 40) is read at
    // column 41, row 11, and corner (23, 79) at column 80, row 24. The two characters are the
    // single-line corners of code page 437.
    EXPECT_EQ(run.text(41, 11, 1), "\xDA");  // the frame of (10, 40, 23, 79)
    EXPECT_EQ(run.text(80, 24, 1), "\xD9");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OpsEraseRows,
    testing::Values(
        ScreenCase{kFlashCases[0],
                   {"[ 1 ] 00000 - 03FFF  erase", "[ 2 ] 04000 - 07FFF  erase",
                    "[ 3 ] 08000 - 0BFFF  erase", "[ 4 ] 0C000 - 0FFFF  erase",
                    "[ 5 ] 10000 - 13FFF  erase", "[ 6 ] 14000 - 17FFF  erase",
                    "[ 7 ] 18000 - 1BFFF  erase", "[ 8 ] 1C000 - 1FFFF  erase",
                    "[ 9 ] ALL            erase"}},
        ScreenCase{kFlashCases[2],
                   {"[ 1 ] 00000 - 0FFFF  erase", "[ 2 ] 10000 - 1FFFF  erase",
                    "[ 3 ] 20000 - 2FFFF  erase", "[ 4 ] 30000 - 3FFFF  erase",
                    "[ 5 ] 40000 - 4FFFF  erase", "[ 6 ] 50000 - 5FFFF  erase",
                    "[ 7 ] 60000 - 6FFFF  erase", "[ 8 ] 70000 - 7FFFF  erase",
                    "[ 9 ] ALL            erase"}}),
    [](const testing::TestParamInfo<ScreenCase>& info) {
        // The part names hold letters and digits only, which googletest accepts in a test name as
        // they are.
        return std::string(info.param.flash.part);
    });

// Each case starts from the opening state, everything selected and the cursor on ALL, and gives
// the state after its keys. The rule text is both the failure message and the source of the test's
// name; cursor counts from 0, with 8 for ALL.
struct SelectionCase {
    const char* rule;
    std::vector<int> keys;
    const char* marks;  // rows 1-8 and ALL
    int cursor;
};
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.rule; }

// Joins two key scripts, so a case can move the cursor first and then press an ordinary key.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Taking the array by reference keeps its length, so std::begin and std::end see both codes.
// times(2, kUp) gives 0, Up, 0, Up.
std::vector<int> times(int n, const int (&extended)[2]) {
    std::vector<int> keys;
    for (int i = 0; i < n; ++i) keys.insert(keys.end(), std::begin(extended), std::end(extended));
    return keys;
}

class OpsEraseSelection : public OpsErase, public testing::WithParamInterface<SelectionCase> {};

TEST_P(OpsEraseSelection, KeysChangeTheMarksAndTheCursorRow) {
    const SelectionCase& c = GetParam();
    insert(kFlashCases[0]);
    erase_screen(kFlashCases[0], c.keys);
    EXPECT_EQ(marks(), c.marks) << c.rule;
    EXPECT_EQ(cursor_row(), c.cursor) << c.rule;
    // Column 48 is the row's opening bracket, just past the cursor columns: the highlight has to
    // move together with the "> ".
    EXPECT_EQ(run.attr(48, 13 + c.cursor), 0x4F) << c.rule;
}

// The ALL mark follows the eight sectors: clearing one clears it, and selecting the last missing
// one sets it again. Two Ups go from row 8 to row 6, so space there toggles sector 7. Ten Ups stop
// at row 0 after eight, which shows that the cursor does not wrap.
INSTANTIATE_TEST_SUITE_P(
    Keys, OpsEraseSelection,
    testing::Values(
        SelectionCase{"9 with all selected clears all", {'9'}, ".........", 8},
        SelectionCase{"9 twice selects all again", {'9', '9'}, "eeeeeeeee", 8},
        SelectionCase{"space on the ALL row acts as 9", {' '}, ".........", 8},
        SelectionCase{"9 3 6 leaves sectors 3 and 6", {'9', '3', '6'}, "..e..e...", 8},
        SelectionCase{"a digit toggles its sector wherever the cursor is",
                      {'1'}, ".eeeeeee.", 8},
        SelectionCase{"eight digits make all again", {'9', '1', '2', '3', '4', '5', '6', '7', '8'},
                      "eeeeeeeee", 8},
        SelectionCase{"down at the ALL row does nothing", times(1, kDown), "eeeeeeeee", 8},
        SelectionCase{"space on a sector row toggles that sector",
                      times(2, kUp) + std::vector<int>{' '}, "eeeeee.e.", 6},
        SelectionCase{"up at row 0 does nothing",
                      times(10, kUp) + std::vector<int>{' '}, ".eeeeeee.", 0},
        SelectionCase{"cursor down moves back", times(3, kUp) + times(1, kDown), "eeeeeeeee", 6},
        SelectionCase{"other keys do nothing", {'0', 'x', 'N', 0, key::F1, 0, key::Left},
                      "eeeeeeeee", 8}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return test_name_of(info.param.rule); });

// The x behind the Enter must still be in the queue afterwards. That shows op_erase returned on
// the Enter itself and did not ask for another key.
TEST_F(OpsErase, EnterLeavesWithoutErasing) {
    insert(kFlashCases[0]);
    fill_cells(0x00);
    EXPECT_EQ(session([&] {
                  run.keys.press(key::Enter).type("x");
                  prepare(kFlashCases[0], BufferForm::Memory);
                  op_erase();
              }),
              0);
    EXPECT_EQ(run.keys.keys_left(), 1u);
    EXPECT_TRUE(sector_is(0, 0x00));
}

TEST_F(OpsErase, YWithNothingSelectedOnlyAsksAgain) {
    insert(kFlashCases[0]);
    fill_cells(0x00);
    // The 9 clears the initial selection, so Y finds no sector to erase. Neither the bell nor the
    // lamp may report a success, and the cells must stay at 0.
    erase_screen(kFlashCases[0], {'9', 'Y'});
    EXPECT_EQ(run.keys.bells(), 0);
    EXPECT_FALSE(run.sim.card().ok_lamp());
    EXPECT_EQ(trimmed(42, 12), "Ready to erase (Y/<CR>)?");
    EXPECT_EQ(marks(), ".........");
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(sector_is(n, 0x00)) << n;
}

// After the erase the program is back at its question, where the script ends. The single bell is
// the success signal; an error gives three.
TEST_F(OpsErase, AllSelected_ErasesTheChipAndKeepsTheSelection) {
    insert(kFlashCases[2]);
    fill_cells(0x00);
    erase_screen(kFlashCases[2], {'y'});
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(sector_is(n, 0xFF)) << "sector " << n + 1;
    EXPECT_EQ(run.keys.bells(), 1);
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_EQ(trimmed(42, 12), "Ready to erase (Y/<CR>)?");
    EXPECT_EQ(marks(), "eeeeeeeee");
    EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "the socket is off again";
}

TEST_F(OpsErase, Selection_ErasesOnlyTheSelectedSectors) {
    insert(kFlashCases[3]);  // 3 V part
    fill_cells(0x00);
    erase_screen(kFlashCases[3], {'9', '3', '6', 'Y'});
    // Digits 3 and 6 are indexes 2 and 5; the other six sectors must keep their zeros.
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(sector_is(n, n == 2 || n == 5 ? 0xFF : 0x00)) << "sector " << n + 1;
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_EQ(marks(), "..e..e...") << "the selection stays for the next run";
}

// One sector erased from the erase screen, for every sector of every sector size, judged
// by the cells: that sector erased, every other one as it was.
class OpsEraseOneSector : public OpsErase, public testing::WithParamInterface<FlashCase> {};

// One part serves all eight passes, each a session of its own that opens with everything selected.
TEST_P(OpsEraseOneSector, ErasesThatSectorAndNoOther) {
    const FlashCase& c = GetParam();
    insert(c);
    fill_cells(0x00);
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE("sector " + std::to_string(n + 1));
        // 9 clears the selection, the digit picks one sector, Y erases it and Enter leaves the
        // screen, so that the body returns and session gives 0. For n = 2 the keys are 9, 3, Y,
        // Enter.
        run.keys.type("9").type(std::to_string(n + 1)).type("Y").press(key::Enter);
        ASSERT_EQ(session([&] {
                      prepare(c, BufferForm::Memory);
                      op_erase();
                  }),
                  0);
        EXPECT_TRUE(run.sim.card().ok_lamp());
        for (int other = 0; other < 8; ++other)
            EXPECT_TRUE(sector_is(other, other == n ? 0xFF : 0x00)) << "sector " << other + 1;
        // Puts the erased sector back to 0; otherwise the next pass would find two erased sectors
        // and fail.
        fill_cells(0x00);
    }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, OpsEraseOneSector,
                         testing::Values(kFlashCases[0], kFlashCases[1], kFlashCases[2]),
                         [](const testing::TestParamInfo<FlashCase>& info) {
                             return std::string(info.param.part);
                         });

// The MXIC parts show their status on DQ7 and DQ6 only (DQ2 does not toggle): erased
// whole and by sector, and programmed, each judged by the cells.
const FlashCase kMxCases[] = {
    {.part = "MX29F010", .mfr = 1, .type = 0, .size = 0x20000},
    kFlashCases[1],
    {.part = "MX29F040", .mfr = 1, .type = 2, .size = 0x80000},
};

class OpsMx : public OpsErase, public testing::WithParamInterface<FlashCase> {};

TEST_P(OpsMx, ChipEraseSectorEraseAndProgramReachTheCells) {
    const FlashCase& c = GetParam();
    insert(c);
    const std::vector<uint8_t> image = seeded_image(c.size, 5);
    // The part starts with data in it, so that the chip erase has something to remove.
    cells() = image;
    const uint32_t sector_size = c.size / 8;
    // The zone is the first 4 KB of sector 6. On the 128 KB part that is 14000 to 14FFF, well
    // inside a 0x4000 byte sector, so erasing this one sector removes everything that was
    // programmed.
    const uint32_t zone_first = 5 * sector_size, zone_last = zone_first + 0xFFF;
    // The keys are queued in the order of the operations in the body. Each operation takes its Y
    // and then the Enter that ends it, so a missing Enter would shift the keys of the later ones.
    run.keys.type("Y").press(key::Enter);               // erase all: the chip erase
    run.keys.type("Y").press(key::Enter);               // program the zone
    run.keys.type("96Y").press(key::Enter);             // erase sector 6 again
    // Holds copies of the cells, since each operation changes what the one before it left.
    std::vector<std::vector<uint8_t>> after;
    ASSERT_EQ(session([&] {
                  prepare(c, BufferForm::Memory);
                  // This must follow prepare, which resets and allocates the buffer.
                  fill_buffer(image);
                  op_erase();
                  after.push_back(cells());
                  set_zone(zone_first, zone_last);
                  op_program();
                  after.push_back(cells());
                  op_erase();
                  after.push_back(cells());
              }),
              0);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], std::vector<uint8_t>(c.size, 0xFF)) << "chip erase";
    std::vector<uint8_t> programmed(c.size, 0xFF);
    std::copy(image.begin() + zone_first, image.begin() + zone_last + 1,
              programmed.begin() + zone_first);
    EXPECT_EQ(after[1], programmed) << "the zone programmed, nothing else";
    EXPECT_EQ(after[2], std::vector<uint8_t>(c.size, 0xFF)) << "sector 6 erased";
    EXPECT_TRUE(run.sim.card().ok_lamp());
}

INSTANTIATE_TEST_SUITE_P(Types, OpsMx, testing::ValuesIn(kMxCases),
                         [](const testing::TestParamInfo<FlashCase>& info) {
                             return std::string(info.param.part);
                         });

// The commands the erase screen gives, seen by a part that logs its bus cycles.
class OpsEraseCommands : public OpsErase {
protected:
    // The simulated socket owns the part; this pointer only borrows it. chip_ is not set in these
    // tests, so they must not call chip(), cells() or the helpers built on them.
    BusRecorder* recorder = nullptr;
    void SetUp() override {
        auto part = std::make_unique<BusRecorder>();
        recorder = part.get();
        run.sim.insert(std::move(part));
    }
    // Write cycles of the log only.
    std::string writes() {
        // The log is split at blanks and the write cycles are joined again with single blanks,
        // none at the end, so a test can compare the whole text exactly.
        std::string text;
        std::istringstream tokens(recorder->log());
        for (std::string token; tokens >> token;)
            if (token[0] == 'W') text += (text.empty() ? "" : " ") + token;
        return text;
    }
};

// The part of the erase command that both forms share: unlock, erase set-up, unlock again. One
// more cycle decides what is erased, 10 at 555 for the chip or 30 at an address inside the sector.
// The trailing blank lets that cycle be appended directly.
constexpr const char* kSetup = "W555:AA W2AA:55 W555:80 W555:AA W2AA:55 ";

TEST_F(OpsEraseCommands, AllSelected_UsesTheChipEraseCommandTwice) {
    erase_screen(kFlashCases[0], {'Y'});
    // The exact comparison also shows that nothing else is written, such as sector commands or a
    // reset.
    const std::string chip = std::string(kSetup) + "W555:10";
    EXPECT_EQ(writes(), chip + " " + chip);
}

TEST_F(OpsEraseCommands, Selection_ErasesSectorsInAscendingOrder) {
    // Sector 6 is picked before sector 3, yet 3 must be erased first. The addresses are the sector
    // starts, 2 * 0x4000 = 8000 and 5 * 0x4000 = 14000, and each sector gets both its commands
    // before the next one begins.
    erase_screen(kFlashCases[0], {'9', '6', '3', 'Y'});
    const std::string third = std::string(kSetup) + "W8000:30";
    const std::string sixth = std::string(kSetup) + "W14000:30";
    EXPECT_EQ(writes(), third + " " + third + " " + sixth + " " + sixth);
}

TEST_F(OpsEraseCommands, FailedSector_ShowsItsBlockAndErrorAndStopsThere) {
    // Sector 3 erases; sector 6 reports DQ5 with DQ6 still toggling.
    recorder->answers = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x60, 0x20, 0x60};
    // Sector 8 is selected as well, so that the log can show the run stopping at sector 6.
    erase_screen(kFlashCases[0], {'9', '3', '6', '8', 'Y'});
    EXPECT_EQ(trimmed(42, 21), "Block : 6");
    EXPECT_EQ(trimmed(42, 14), " ERROR !");
    // The message begins with a blank in column 42, so its first letter is in column 43.
    EXPECT_EQ(run.attr(43, 14), 0x4F);
    EXPECT_EQ(trimmed(42, 22), "press any key to continue");
    EXPECT_EQ(run.keys.bells(), 3);
    EXPECT_FALSE(run.sim.card().ok_lamp());
    // The script ends while the program waits for the key, so the card is seen here as it stands
    // during the wait.
    EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "the part is off while the error waits for a key";
    EXPECT_EQ(card_shadow.vcc_level, 0);
    const std::string third = std::string(kSetup) + "W8000:30";
    const std::string sixth = std::string(kSetup) + "W14000:30";
    // Sector 6 gets its command once, because its first erase already fails; then F0 puts the part
    // back into read mode.
    EXPECT_EQ(writes(), third + " " + third + " " + sixth + " W0:F0") << "sector 8 is not tried";
}

TEST_F(OpsEraseCommands, AKeyAfterTheErrorReturnsToTheQuestionWithTheSelection) {
    // Only sector 2 is selected, so the failing answers come at once: bit 6 changes from read to
    // read while bit 5 is set, the sign of an exceeded time limit.
    recorder->answers = {0x00, 0x60, 0x20, 0x60};
    // F1, sent as its two codes, is the key that answers the error. No Enter follows, so the
    // script ends back at the question.
    erase_screen(kFlashCases[0], {'9', '2', 'Y', 0, key::F1});
    EXPECT_EQ(trimmed(42, 12), "Ready to erase (Y/<CR>)?");
    EXPECT_EQ(row(1), "  [ 2 ] 04000 - 07FFF  erase");
    EXPECT_EQ(marks(), ".e.......");
    EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "the socket is off again";
}

// A protected sector keeps its cells through a chip erase and a sector erase: the part
// reports the erase done, and the verify against an erased buffer finds the sector.
struct ProtectCase {
    FlashCase flash;
    // Counts from 0, as the bits of protected_sectors do; first_address is the start of this
    // sector in the five hex digits of the error line. Sector 2 of the 128 KB part starts at 2 *
    // 0x4000 = 08000.
    int sector;
    const char* first_address;
};
void PrintTo(const ProtectCase& c, std::ostream* out) {
    *out << c.flash.part << " sector " << c.sector + 1;
}

class OpsProtected : public OpsErase, public testing::WithParamInterface<ProtectCase> {};

TEST_P(OpsProtected, EraseLeavesTheSectorAndVerifyFailsAtItsStart) {
    const ProtectCase& c = GetParam();
    insert(c.flash);
    fill_cells(0x00);
    chip().faults().protected_sectors = 1u << c.sector;
    run.keys.type("Y").press(key::Enter);  // erase all: the chip erase
    run.keys.type("9").type(std::to_string(c.sector + 1)).type("Y").press(key::Enter);
    run.keys.type("Y").press(key::Enter);  // verify
    // A snapshot is taken after each operation because the next one changes the lamp and the
    // result line.
    std::vector<OpResult> steps;
    ASSERT_EQ(session([&] {
                  prepare(c.flash, BufferForm::Memory);
                  // The buffer holds what an erased part reads, so the verify acts as a blank
                  // check that names an address.
                  std::fill(buffer_base, buffer_base + buffer_size, 0xFF);
                  op_erase();
                  steps.push_back(snapshot());
                  op_erase();
                  steps.push_back(snapshot());
                  // The verify from the sector below the protected one.
                  set_zone((c.sector - 1) * (buffer_size / 8), buffer_size - 1);
                  // For sector 2 of the 128 KB part the zone starts at 04000. The 0x4000 erased
                  // bytes there match, so an error at 08000 is the first difference and not simply
                  // the start of the zone.
                  op_verify();
                  steps.push_back(snapshot());
              }),
              0);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(steps[0].ok_lamp) << "the chip erase completes";
    EXPECT_TRUE(steps[1].ok_lamp) << "the sector erase completes";
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(sector_is(n, n == c.sector ? 0x00 : 0xFF)) << "sector " << n + 1;
    EXPECT_EQ(steps[2].result, std::string(" VERIFY ERROR ! at ") + c.first_address);
    EXPECT_EQ(steps[2].result_attr, 0x4F);
    EXPECT_FALSE(steps[2].ok_lamp);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpsProtected,
                         testing::Values(ProtectCase{kFlashCases[0], 2, "08000"},
                                         ProtectCase{kFlashCases[2], 5, "50000"}),
                         [](const testing::TestParamInfo<ProtectCase>& info) {
                             return std::string(info.param.flash.part);
                         });

// Bit 1 protects the second sector, which starts at 04000. The part is not filled beforehand, so
// its cells are still erased. Sector 0 must be fully programmed and sector 1 untouched: the run
// stops exactly at the border.
TEST_F(OpsErase, ProtectedSector_RefusesToBeProgrammed) {
    insert(kFlashCases[0]);
    chip().faults().protected_sectors = 1u << 1;
    run.keys.type("Y").press(key::Enter);
    ASSERT_EQ(session([&] {
                  prepare(kFlashCases[0], BufferForm::Memory);
                  std::fill(buffer_base, buffer_base + buffer_size, 0x5A);
                  op_program();
              }),
              0);
    EXPECT_EQ(trimmed(42, 15), "Program error ! at 04000");
    EXPECT_TRUE(sector_is(1, 0xFF));
    EXPECT_TRUE(sector_is(0, 0x5A));
}

// The main screen reads the protection codes with the socket unpowered: the part gives
// nothing, every data line reads high, and A9 stays at the 0 V of the idle VOP supply.
TEST_F(OpsErase, ProtectionLine_ReadsTheUnpoweredSocketWhateverIsProtected) {
    insert(kFlashCases[0]);
    chip().faults().protected_sectors = 1u << 2;
    // The file has to exist before the program starts, and binary mode writes the CR LF line ends
    // as they are given. This test runs flashsec_main itself, so prepare is not called.
    std::ofstream(run.work.file("FLASHSEC.DAT"), std::ios::binary) << "E\r\n0\r\n3\r\n0\r\n0\r\n";
    run.run(flashsec_main, "flashsec");
    // Eight ones are expected although sector 3 is protected, so the line does not depend on the
    // part's protection.
    EXPECT_EQ(run.text(42, 25, 28), "*Protect bit[7..0] :11111111");
    // The label is 20 characters long and starts in column 42, so column 62 is the first of the
    // eight digits.
    EXPECT_EQ(run.attr(62, 25), 0x7F);
    EXPECT_FALSE(chip().damaged());
}

}  // namespace
}  // namespace lw::test
