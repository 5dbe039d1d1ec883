// The full-screen editor: where each key leaves the top line and the cursor, what the
// digit and character keys write, and that nothing past the buffer's end is reached.
#include <cstdio>

#include "frontend/screen_editor.h"
#include "tests/frontend/tool_fixture.h"

namespace lw::test {
namespace {

// Keys as codes; a negative code is an extended key with that scan code.
using Keys = std::vector<int>;
constexpr int ext(int scan_code) { return -scan_code; }

class EditorTest : public ToolTest {
protected:
    // Opens the editor at start on the keys; false when it was still open at their end.
    bool edit(uint32_t start, const Keys& codes) {
        for (int code : codes) {
            if (code < 0)
                keys.press_extended(-code);
            else
                keys.press(code);
        }
        edit_start = static_cast<int32_t>(start);
        return run([] { screen_editor(); });
    }
    // The address at the start of a screen row, as a number.
    static long row_address(int row) { return std::strtol(text(1, row, 5).c_str(), nullptr, 16); }
};

struct MoveCase {
    const char* name;
    uint32_t start;
    Keys keys;
    long top;  // address of the top line
    int col, row;
};
void PrintTo(const MoveCase& move, std::ostream* out) { *out << move.name; }

class EditorMoveTest : public EditorTest, public ::testing::WithParamInterface<MoveCase> {};

Keys times(int code, int count) { return Keys(count, code); }
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditorMoveTest,
    ::testing::Values(
        MoveCase{"OpensOnTheFirstByteInHex", 0, {}, 0x0, 8, 1},
        MoveCase{"RightGoesToTheLowDigitThenTheNextByte",
                 0,
                 {ext(key::Right), ext(key::Right)},
                 0x0,
                 11,
                 1},
        MoveCase{"RightAcrossTheMiddleSkipsTheDashes", 0, times(ext(key::Right), 16), 0x0, 34, 1},
        MoveCase{"RightFromTheRowEndGoesToTheNextRow", 0, times(ext(key::Right), 32), 0x0, 8, 2},
        MoveCase{"RightAtTheLastByteOfTheBufferStaysOnItsRow",
                 0,
                 {ext(key::End), ext(key::Right), ext(key::Right)},
                 0x1FE80,
                 8,
                 24},
        MoveCase{
            "LeftFromALowDigitGoesToItsHighDigit", 0, {ext(key::Right), ext(key::Left)}, 0x0, 8, 1},
        MoveCase{
            "LeftFromARowStartGoesToTheRowAbove", 0, {ext(key::Down), ext(key::Left)}, 0x0, 56, 1},
        MoveCase{"LeftAtTheStartWrapsWithinTheTopRow", 0, {ext(key::Left)}, 0x0, 56, 1},
        MoveCase{"DownAtTheLastRowScrolls", 0, times(ext(key::Down), 24), 0x10, 8, 24},
        MoveCase{"UpAtTheTopRowScrollsBack", 0, {ext(key::PgDn), ext(key::Up)}, 0x170, 8, 1},
        MoveCase{"UpAtTheTopRowStopsAtTheStart", 0x100, {ext(key::Up)}, 0x100, 8, 1},
        MoveCase{"PgDnMovesOnePage", 0, {ext(key::PgDn)}, 0x180, 8, 1},
        MoveCase{"PgDnStopsAtTheLastPage", 0x1FD00, {ext(key::PgDn)}, 0x1FE80, 8, 1},
        MoveCase{
            "EndShowsTheLastPageWithTheCursorOnTheLastByte", 0, {ext(key::End)}, 0x1FE80, 55, 24},
        MoveCase{"PgUpNeverGoesBelowTheStart",
                 0x100,
                 {ext(key::PgDn), ext(key::PgUp), ext(key::PgUp)},
                 0x100,
                 8,
                 1},
        MoveCase{"PgUpMovesOnePageBack",
                 0x100,
                 {ext(key::PgDn), ext(key::PgDn), ext(key::PgUp)},
                 0x280,
                 8,
                 1},
        MoveCase{"HomeGoesBackToTheStart", 0x100, {ext(key::End), ext(key::Home)}, 0x100, 8, 1},
        MoveCase{"GotoPutsTheTopOnA256Boundary",
                 0,
                 {ext(key::AltG), '1', '2', '3', '4', key::Enter},
                 0x1200,
                 20,
                 4},
        MoveCase{"GotoNearTheEndKeepsTheLastPageFull", 0,
                 Keys{ext(key::AltG)} + Keys{'1', 'F', 'F', 'F', 'F', key::Enter}, 0x1FE80, 55, 24},
        MoveCase{"GotoBelowTheStartDoesNothing",
                 0x100,
                 {ext(key::AltG), '5', '0', key::Enter},
                 0x100,
                 8,
                 1},
        MoveCase{"GotoAtTheEndDoesNothing",
                 0,
                 {ext(key::Right), ext(key::AltG), '2', '0', '0', '0', '0', key::Enter},
                 0x0,
                 9,
                 1},
        MoveCase{"GotoWithoutANumberDoesNothing", 0, {ext(key::AltG), 'z', key::Enter}, 0x0, 8, 1},
        MoveCase{"TabPutsTheCursorOnTheCharacter", 0, {ext(key::Right), key::Tab}, 0x0, 58, 1},
        MoveCase{"RightInAsciiModeMovesAWholeByte",
                 0,
                 {key::Tab, ext(key::Right), ext(key::Right)},
                 0x0,
                 60,
                 1},
        MoveCase{"OtherExtendedKeysDoNothing", 0, {ext(key::F1), ext(59 + 1)}, 0x0, 8, 1},
        // A start within the last page: the page is shown whole, the cursor on the start.
        MoveCase{"StartInTheLastPageMovesTheTopBack", 0x1FFF0, {}, 0x1FE80, 8, 24},
        MoveCase{"StartInTheLastPageHomeStaysOnThatPage",
                 0x1FFF0,
                 {ext(key::Home), ext(key::Up)},
                 0x1FE80,
                 8,
                 1},
        MoveCase{
            "StartPastTheBufferStaysOnTheLastPage", 0xFFFF0, {ext(key::Down)}, 0x1FE80, 8, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(EditorMoveTest, KeysLeaveTheTopAndTheCursorWhereTheyBelong) {
    use_memory(0x20000, 0x00);
    EXPECT_FALSE(edit(GetParam().start, GetParam().keys));
    EXPECT_EQ(row_address(1), GetParam().top);
    EXPECT_EQ(where_x(), GetParam().col);
    EXPECT_EQ(where_y(), GetParam().row);
    // Nothing past the buffer's end is ever shown.
    for (int row = 1; row <= 24; ++row) EXPECT_LT(row_address(row), 0x20000) << row;
}

TEST_F(EditorTest, Screen_ShowsTwentyFourLinesAndTheKeyLine) {
    use_memory(0x20000, 0x41);
    edit(0x1230, {});
    EXPECT_EQ(line(1), "01230  41 41 41 41 41 41 41 41 --41 41 41 41 41 41 41 41 AAAAAAAAAAAAAAAA");
    EXPECT_EQ(text(1, 24, 5), "013A0");
    EXPECT_EQ(line(25),
              " [ESC]: Back to command prompt, [TAB]: Toggle entry mode, [ALT-G] Goto address");
    EXPECT_EQ(attr(1, 25), 0x1F);
    EXPECT_EQ(attr(80, 25), 0x1F);
    EXPECT_EQ(attr(1, 1), 0x3F);
}

TEST_F(EditorTest, HexDigits_HighDigitThenLowDigitThenTheNextByte) {
    use_memory(0x20000, 0xFF);
    edit(0, {'4'});
    EXPECT_EQ(buffer_base[0], 0x4F);
    EXPECT_EQ(text(1, 1, 12), "00000  4F FF");
    EXPECT_EQ(where_x(), 9);

    edit(0, {'4', '1'});
    EXPECT_EQ(buffer_base[0], 0x41);
    EXPECT_EQ(text(1, 1, 12), "00000  41 FF");
    EXPECT_EQ(text(58, 1, 2), "A.");
    EXPECT_EQ(where_x(), 11);
    EXPECT_EQ(buffer_base[1], 0xFF);
}

TEST_F(EditorTest, HexDigits_LowerCaseAndOtherKeys) {
    use_memory(0x20000, 0x00);
    edit(0, {'a', 'g', key::Enter, 'b'});
    EXPECT_EQ(buffer_base[0], 0xAB);
    EXPECT_EQ(where_x(), 11);
}

TEST_F(EditorTest, HexDigit_OnTheLastLowDigitOfARowScrollsAtTheBottom) {
    use_memory(0x20000, 0x00);
    edit(0, Keys{ext(key::End), ext(key::Home)} + times(ext(key::Down), 23) +
                times(ext(key::Right), 31) + Keys{'7'});
    EXPECT_EQ(buffer_base[0x17F], 0x07);
    EXPECT_EQ(row_address(1), 0x10);
    EXPECT_EQ(text(1, 23, 5), "00170");
    EXPECT_EQ(text(55, 23, 2), "07");
    EXPECT_EQ(where_x(), 8);
    EXPECT_EQ(where_y(), 24);
}

TEST_F(EditorTest, AsciiMode_EveryKeyIsStoredIncludingEnterAndBackspace) {
    use_memory(0x20000, 0x00);
    edit(0, {key::Tab, 'h', key::Enter, key::Backspace, 'Z'});
    EXPECT_EQ(buffer_base[0], 'h');
    EXPECT_EQ(buffer_base[1], 0x0D);
    EXPECT_EQ(buffer_base[2], 0x08);
    EXPECT_EQ(buffer_base[3], 'Z');
    EXPECT_EQ(text(1, 1, 20), "00000  68 0D 08 5A 0");
    EXPECT_EQ(text(58, 1, 5), "h..Z.");
    EXPECT_EQ(where_x(), 62);
}

TEST_F(EditorTest, Goto_FailedAddressLeavesThePromptOnTheLastRow) {
    use_memory(0x20000, 0x00);
    edit(0x100, {ext(key::AltG), '5', '0', key::Enter});
    EXPECT_EQ(line(25), "Enter Address:50");
    EXPECT_EQ(attr(1, 25), 0x1F);
}

TEST_F(EditorTest, Goto_SucceededRedrawsTheKeyLine) {
    use_memory(0x20000, 0x00);
    edit(0, {ext(key::AltG), '3', '0', key::Enter});
    EXPECT_EQ(line(25),
              " [ESC]: Back to command prompt, [TAB]: Toggle entry mode, [ALT-G] Goto address");
    EXPECT_EQ(where_x(), 8);
    EXPECT_EQ(where_y(), 4);
}

TEST_F(EditorTest, Esc_ClearsTheKeyLineAndReturns) {
    use_memory(0x20000, 0x00);
    EXPECT_TRUE(edit(0, {key::Esc}));
    EXPECT_EQ(line(25), "");
    EXPECT_EQ(attr(1, 25), 0x3F);
    EXPECT_EQ(where_y(), 25);
}

TEST_F(EditorTest, FileForm_ChangesReachTheBufferFileAtTheirOffsets) {
    use_file(0x20000, std::vector<uint8_t>(0x20000, 0xFF));
    EXPECT_TRUE(edit(0x1000, {'1', '2', key::Tab, 'Q', ext(key::AltG), '1', 'F', 'F', 'F', 'F',
                              key::Enter, key::Tab, '0', key::Esc}));
    buffer_file_close();
    std::vector<uint8_t> file = read_host(buffer_file_host());
    ASSERT_EQ(file.size(), 0x20000u);
    EXPECT_EQ(file[0x1000], 0x12);
    EXPECT_EQ(file[0x1001], 'Q');
    EXPECT_EQ(file[0x1FFFF], 0x0F);
    EXPECT_EQ(file[0x1002], 0xFF);
}

TEST_F(EditorTest, StartPastABufferShorterThanAPageOpensOnItsLastLine) {
    use_file(0x100, std::vector<uint8_t>(0x100, 0x00));
    EXPECT_FALSE(edit(0x100, {'5', '5'}));
    EXPECT_EQ(where_y(), 16);
    EXPECT_EQ(text(1, 16, 12), "000F0  55 00");
    buffer_file_close();
    std::vector<uint8_t> file = read_host(buffer_file_host());
    EXPECT_EQ(file.size(), 0x100u);
    EXPECT_EQ(file[0xF0], 0x55);
}

TEST_F(EditorTest, FileForm_ShowsTheBufferFilesBytes) {
    use_file(0x20000, {0x31, 0x32});
    edit(0, {});
    EXPECT_EQ(line(1), "00000  31 32 FF FF FF FF FF FF --FF FF FF FF FF FF FF FF 12..............");
}

}  // namespace
}  // namespace lw::test
