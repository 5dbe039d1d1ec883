// The DOS shell and the buffer dump: line layout, the whole-buffer display, the key
// test between lines, and commands run through the interpreter.
#include "frontend/shell.h"
#include "tests/frontend/tool_fixture.h"

namespace lw::test {
namespace {

class ShellTest : public ToolTest {};

TEST_F(ShellTest, DumpLine_ShowsAddressBytesInTwoHalvesAndPrintableCharacters) {
    use_memory(0x8000, 0x00);
    const uint8_t bytes[16] = {0x41, 0x42, 0x00, 0x7F, 0x20, 0x7E, 0x80, 0xFF,
                               0x1F, 0x61, 0x39, 0x2E, 0x0D, 0x0A, 0xC4, 0x5A};
    std::copy(std::begin(bytes), std::end(bytes), buffer_base + 0x7FF0);
    goto_xy(1, 1);
    dump_line(0x7FF0);
    EXPECT_EQ(line(1), "07FF0  41 42 00 7F 20 7E 80 FF --1F 61 39 2E 0D 0A C4 5A AB.. ~...a9....Z");
    EXPECT_EQ(line(1).size(), 73u);
    EXPECT_EQ(where_y(), 2);
    EXPECT_EQ(where_x(), 1);
}

TEST_F(ShellTest, DumpLine_FileFormShowsBytesPastTheEndOfTheFileAsFF) {
    use_file(0x20000, {0x10, 0x20, 0x30});
    goto_xy(1, 1);
    dump_line(0);
    EXPECT_EQ(line(1), "00000  10 20 30 FF FF FF FF FF --FF FF FF FF FF FF FF FF . 0.............");
}

TEST_F(ShellTest, BufferDisplay_32KBufferGives2048LinesEndingAt07FF0) {
    use_memory(0x8000, 0x00);
    keys.press('x', 1'000'000);  // typed after the dump has ended
    EXPECT_TRUE(run([] { buffer_display(); }));
    EXPECT_EQ(edit_start, 0x8000);  // 2048 lines of 16 bytes, from 0
    EXPECT_EQ(text(1, 23, 6), "07FE0 ");
    EXPECT_EQ(text(1, 24, 6), "07FF0 ");
    EXPECT_EQ(line(25), "Press any key to continue");
    EXPECT_EQ(attr(1, 24), 0x3F);
    EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(ShellTest, BufferDisplay_WaitsForBothCodesOfAnExtendedKey) {
    use_memory(0x8000, 0x00);
    keys.press(key::Esc).press_extended(key::Down);
    EXPECT_TRUE(run([] { buffer_display(); }));
    EXPECT_EQ(edit_start, 0);  // Esc before the first line
    EXPECT_EQ(keys.keys_left(), 0u);
}

struct DumpKeysCase {
    const char* name;
    std::vector<int> keys;  // negative: an extended key with that scan code
    uint64_t after_us;      // when the first key is released
    int lines;
};
void PrintTo(const DumpKeysCase& dump, std::ostream* out) { *out << dump.name; }

class DumpKeysTest : public ShellTest, public ::testing::WithParamInterface<DumpKeysCase> {};

INSTANTIATE_TEST_SUITE_P(
    Keys, DumpKeysTest,
    ::testing::Values(DumpKeysCase{"EscStopsBeforeTheFirstLine", {key::Esc}, 0, 0},
                      DumpKeysCase{"OtherKeyIsSwallowedAndTheDumpGoesOn", {'x', key::Esc}, 0, 1},
                      DumpKeysCase{"ExtendedKeyIsSwallowedWhole", {-key::Up, key::Esc}, 0, 1},
                      DumpKeysCase{"KeyNotYetTypedDoesNotPause", {key::Esc}, 10'000'000, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(DumpKeysTest, DumpRange_TestsTheKeyboardBeforeEveryLine) {
    use_memory(0x8000, 0x00);
    bool first = true;
    for (int code : GetParam().keys) {
        uint64_t after = first ? GetParam().after_us : 0;
        if (code < 0)
            keys.press_extended(-code, after);
        else
            keys.press(code, after);
        first = false;
    }
    edit_start = 0;
    edit_end = 0xFF;
    goto_xy(1, 1);
    dump_range();
    EXPECT_EQ(edit_start, 16 * GetParam().lines);
    EXPECT_EQ(line(1), "Press <ESC> to terminate display");
    EXPECT_EQ(line(2), "");
    EXPECT_EQ(text(1, 3, 5), GetParam().lines > 0 ? "00000" : "     ");
}

// The hint of the interactive interpreter belongs on the normal screen it runs on.
TEST_F(ShellTest, RunShell_WithoutAnInterpreterReturnsAtOnceOnACleanScreen) {
    set_env("COMSPEC", nullptr);
    set_env("SHELL", nullptr);
    text_attr(0x3F);
    goto_xy(5, 5);
    put_text("menu");
    run_shell("");
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(line(5), "");
    EXPECT_EQ(attr(1, 1), 0x07);
    EXPECT_EQ(attr(80, 25), 0x07);
    EXPECT_EQ(where_y(), 1);
}

TEST_F(ShellTest, RunShell_CommandOutputAppearsBelowTheHint) {
    set_env("COMSPEC", "/bin/sh");
    run_shell("echo hello; echo there");
    EXPECT_EQ(line(1), "Type EXIT to return to Programmer menu");
    EXPECT_EQ(line(2), "hello");
    EXPECT_EQ(line(3), "there");
}

}  // namespace
}  // namespace lw::test
