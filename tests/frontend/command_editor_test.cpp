// The command-line editor: its summary and prompt, every command in both buffer forms,
// ranges clipped to the buffer, and DOS commands whose output lands on its screen.
#include "frontend/command_editor.h"
#include "tests/frontend/tool_fixture.h"

namespace lw::test {
namespace {

class CommandEditorTest : public ToolTest {
protected:
    // Types each line with Enter, a second after the line before so that a dump does
    // not swallow it; true when the editor returned (after Q).
    bool commands(const std::vector<std::string>& lines) {
        for (const std::string& text : lines) {
            keys.press(static_cast<unsigned char>(text.empty() ? '\r' : text[0]), 1'000'000);
            if (!text.empty()) keys.type(text.substr(1) + "\r");
        }
        return run([] { command_editor(); });
    }
    // The last screen row that starts with prefix, or 0.
    static int row_of(const std::string& prefix) {
        for (int row = kScreenRows; row >= 1; --row)
            if (screen_text(row).compare(0, prefix.size(), prefix) == 0) return row;
        return 0;
    }
    void use(Form form, uint32_t size, uint8_t fill) {
        if (form == Form::Memory)
            use_memory(size, fill);
        else
            use_file(size, std::vector<uint8_t>(size, fill));
    }
    void put(uint32_t address, const std::vector<uint8_t>& bytes) {
        if (buffer_base) {
            std::copy(bytes.begin(), bytes.end(), buffer_base + address);
            return;
        }
        std::vector<uint8_t> file = read_host(buffer_file_host());
        std::copy(bytes.begin(), bytes.end(), file.begin() + address);
        write_host(buffer_file_host(), file);
    }
    size_t file_size() { return read_host(buffer_file_host()).size(); }
};

class CommandFormTest : public CommandEditorTest, public ::testing::WithParamInterface<Form> {
protected:
    void use_buffer(uint32_t size, uint8_t fill) { use(GetParam(), size, fill); }
    // Every check of a file-form buffer also holds its length.
    void TearDown() override {
        if (GetParam() == Form::File) {
            EXPECT_EQ(file_size(), buffer_size);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(BothForms, CommandFormTest, ::testing::Values(Form::Memory, Form::File),
                         form_test_name);

TEST_F(CommandEditorTest, Summary_OnACyanScreenThenThePrompt) {
    use_memory(0x20000, 0x00);
    EXPECT_TRUE(commands({"q"}));
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(line(2), "            EDITING COMMAND SUMMARY");
    EXPECT_EQ(line(3), "D [start],[end]         <RETURN> : DUMP");
    EXPECT_EQ(line(9), "S start,end,ASCII data  <RETURN> : ASCII SEARCH MAX. 15 characters");
    EXPECT_EQ(line(11), ". filename [args]*      <RETURN> : SHELL");
    EXPECT_EQ(line(13), "Q                       <RETURN> : QUIT");
    EXPECT_EQ(line(14), std::string(41, '='));
    EXPECT_EQ(line(16), "==q");
    EXPECT_EQ(attr(1, 1), 0x3F);
    EXPECT_EQ(attr(80, 25), 0x3F);
}

TEST_F(CommandEditorTest, HelpPrintsTheSummaryAgainAndEmptyLinesOrUnknownLettersJustPrompt) {
    use_memory(0x20000, 0x00);
    keys.press(key::Tab).press(key::Esc);
    EXPECT_FALSE(commands({"", "P 0,FF", "Z", "?"}));
    int help = row_of("==?");
    ASSERT_GT(help, 0);
    EXPECT_EQ(line(help + 2), "            EDITING COMMAND SUMMARY");
    EXPECT_EQ(line(help + 14), std::string(41, '='));
    EXPECT_EQ(line(help + 16), "==");
    EXPECT_EQ(line(help - 2), "==Z");
    EXPECT_EQ(line(help - 4), "==P 0,FF");
    EXPECT_EQ(line(help - 6), "==");
}

TEST_F(CommandEditorTest, Dump_EightLinesThenOnFromWhereItStopped) {
    use_memory(0x20000, 0x00);
    EXPECT_FALSE(commands({"d 0"}));
    EXPECT_EQ(line(row_of("==d 0") + 1), "Press <ESC> to terminate display");
    EXPECT_GT(row_of("00000  00"), 0);
    EXPECT_EQ(row_of("00070  00"), row_of("00000  00") + 7);
    EXPECT_EQ(row_of("00080"), 0);

    EXPECT_FALSE(commands({"D 0", "D"}));
    EXPECT_EQ(row_of("00080  00"), row_of("==D") + 3);
    EXPECT_EQ(row_of("000F0  00"), row_of("00080") + 7);
    EXPECT_EQ(row_of("00100"), 0);
    EXPECT_EQ(edit_start, 0x100);
}

TEST_F(CommandEditorTest, Dump_RangeIsAlignedAndClippedToTheBuffer) {
    use_memory(0x20000, 0x00);
    EXPECT_FALSE(commands({"D 1FFE5,2FFFF"}));
    EXPECT_GT(row_of("1FFE0"), 0);
    EXPECT_EQ(row_of("1FFF0"), row_of("1FFE0") + 1);
    EXPECT_EQ(line(row_of("1FFF0") + 1), "");
    EXPECT_EQ(edit_start, 0x20000);
}

TEST_P(CommandFormTest, CheckSum_Of256BytesOfFFIsFF00) {
    use_buffer(0x20000, 0xFF);
    EXPECT_TRUE(commands({"C 0,FF", "Q"}));
    EXPECT_EQ(line(row_of("==C 0,FF") + 1), "FF00");
}

TEST_P(CommandFormTest, CheckSum_OfAnEmptyOrOutsideRangeIs0000) {
    use_buffer(0x20000, 0xFF);
    EXPECT_TRUE(commands({"C 100,50", "C 30000,30010", "Q"}));
    EXPECT_EQ(line(row_of("==C 100,50") + 1), "0000");
    EXPECT_EQ(line(row_of("==C 30000") + 1), "0000");
}

TEST_P(CommandFormTest, Fill_WholeBuffer) {
    use_buffer(0x20000, 0x00);
    EXPECT_TRUE(commands({"F 0,1FFFF,FF", "Q"}));
    EXPECT_EQ(byte_at(0), 0xFF);
    EXPECT_EQ(byte_at(0x10000), 0xFF);
    EXPECT_EQ(byte_at(0x1FFFF), 0xFF);
    std::vector<uint8_t> all = buffer_base
                                   ? std::vector<uint8_t>(buffer_base, buffer_base + 0x20000)
                                   : read_host(buffer_file_host());
    EXPECT_EQ(all, std::vector<uint8_t>(0x20000, 0xFF));
}

TEST_P(CommandFormTest, Fill_StartIsAlignedDownTo16AndDataCutTo8Bits) {
    use_buffer(0x20000, 0x00);
    EXPECT_TRUE(commands({"F 105,10F,12AA", "Q"}));
    EXPECT_EQ(byte_at(0xFF), 0x00);
    EXPECT_EQ(byte_at(0x100), 0xAA);
    EXPECT_EQ(byte_at(0x10F), 0xAA);
    EXPECT_EQ(byte_at(0x110), 0x00);
}

TEST_P(CommandFormTest, FillAndCheckSum_RangesPastTheBufferAreClippedToIt) {
    use_buffer(0x20000, 0x00);
    EXPECT_TRUE(commands({"F 1FF00,2FFFF,11", "C 1FF00,FFFFFF", "Q"}));
    EXPECT_EQ(byte_at(0x1FEFF), 0x00);
    EXPECT_EQ(byte_at(0x1FF00), 0x11);
    EXPECT_EQ(byte_at(0x1FFFF), 0x11);
    EXPECT_EQ(line(row_of("==C 1FF00") + 1), "1100");
}

TEST_P(CommandFormTest, FillAndMove_WithoutTheirThirdArgumentDoNothing) {
    use_buffer(0x20000, 0x00);
    put(0, {1, 2, 3});
    EXPECT_TRUE(commands({"F 0,FF", "M 0,FF", "M 0 , , FF", "Q"}));
    EXPECT_EQ(byte_at(0), 1);
    EXPECT_EQ(byte_at(3), 0);
    EXPECT_EQ(byte_at(0xFF), 0);
}

TEST_P(CommandFormTest, Move_CopiesUpwardFromTheFirstByte) {
    use_buffer(0x20000, 0x00);
    put(0, pattern_bytes(16));
    EXPECT_TRUE(commands({"M 0,F,100", "M 0,1F,10", "Q"}));
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(byte_at(0x100 + k), pattern_bytes(16)[k]);
        // The overlapping copy repeats the first 16 bytes.
        EXPECT_EQ(byte_at(0x10 + k), pattern_bytes(16)[k]);
        EXPECT_EQ(byte_at(0x20 + k), pattern_bytes(16)[k]);
    }
    EXPECT_EQ(byte_at(0x30), 0x00);
}

TEST_P(CommandFormTest, Move_DestinationNearTheEndIsCutAtTheBuffersLastByte) {
    use_buffer(0x20000, 0x00);
    put(0, pattern_bytes(0x100));
    EXPECT_TRUE(commands({"M 0,FF,1FFF0", "M 0,FF,7FFFFFFF", "Q"}));
    EXPECT_EQ(byte_at(0x1FFF0), pattern_bytes(0x100)[0]);
    EXPECT_EQ(byte_at(0x1FFFF), pattern_bytes(0x100)[15]);
}

TEST_F(CommandEditorTest, TextSearch_IgnoresCaseAndNeverRunsPastTheEnd) {
    use_memory(0x8000, 0x00);
    put(0x10, {'A', 'B', 'C'});
    put(0x20, {'a', 'b', 'c'});
    put(0x7FFD, {'a', 'B', 'c'});
    EXPECT_TRUE(commands({"S 0,7FFF,abc", "S 0,21,Abc", "Q"}));
    int first = row_of("==S 0,7FFF");
    EXPECT_EQ(line(first + 1), "00000-07FFF: 'abc'");
    EXPECT_EQ(line(first + 2), "00010");
    EXPECT_EQ(line(first + 3), "00020");
    EXPECT_EQ(line(first + 4), "07FFD");
    int second = row_of("==S 0,21");
    EXPECT_EQ(line(second + 1), "00000-00021: 'Abc'");
    EXPECT_EQ(line(second + 2), "00010");
    EXPECT_EQ(line(second + 3), "");
}

TEST_F(CommandEditorTest, ByteSearch_HeaderListsThePatternAndMatchesFollow) {
    use_memory(0x8000, 0x00);
    put(0x40, {0x4C, 0x0D});
    put(0x50, {0x4C, 0x0E});
    put(0x7FFF, {0x4C});
    EXPECT_TRUE(commands({"B 0,7FFF,4C,0D", "Q"}));
    int header = row_of("==B");
    EXPECT_EQ(line(header + 1), "00000-07FFF: 4C 0D");
    EXPECT_EQ(text(1, header + 1, 20), "00000-07FFF: 4C 0D  ");
    EXPECT_EQ(line(header + 2), "00040");
    EXPECT_EQ(line(header + 3), "");
}

TEST_F(CommandEditorTest, ByteSearch_KeepsSevenBytesOfALongerPattern) {
    use_memory(0x8000, 0x00);
    put(0x100, {1, 2, 3, 4, 5, 6, 7, 0x55});
    EXPECT_TRUE(commands({"B 0,7FFF,1,2,3,4,5,6,7,8,9", "Q"}));
    int header = row_of("==B");
    EXPECT_EQ(line(header + 1), "00000-07FFF: 01 02 03 04 05 06 07");
    EXPECT_EQ(line(header + 2), "00100");
}

TEST_F(CommandEditorTest, Searches_DoNothingInTheFileFormOrWithoutAPattern) {
    use_file(0x8000, std::vector<uint8_t>(0x8000, 0x41));
    EXPECT_TRUE(commands({"S 0,7FFF,A", "B 0,7FFF,41", "Q"}));
    EXPECT_EQ(line(row_of("==S") + 2), "==B 0,7FFF,41");
    EXPECT_EQ(line(row_of("==B") + 2), "==Q");
    buffer_file_close();
    buffer_base = far_alloc(0x8000);
    EXPECT_TRUE(commands({"S 0,7FFF", "Q"}));
    EXPECT_EQ(line(row_of("==S") + 2), "==Q");
}

TEST_F(CommandEditorTest, Edit_WithoutAnArgumentOpensAtZeroEvenAfterADump) {
    use_memory(0x20000, 0x00);
    EXPECT_FALSE(commands({"D 1000", "E"}));
    EXPECT_EQ(text(1, 1, 5), "00000");
    EXPECT_EQ(text(1, 25, 6), " [ESC]");
}

TEST_P(CommandFormTest, Edit_ChangesAreInTheBufferAndThePromptFollows) {
    use_buffer(0x20000, 0x00);
    keys.type("E 1234\r").type("9a").press(key::Esc);
    EXPECT_TRUE(commands({"Q"}));
    EXPECT_EQ(byte_at(0x1230), 0x9A);
    // The editor's screen stays, scrolled up by the next prompt and its line end.
    EXPECT_EQ(text(1, 22, 5), "013A0");
    EXPECT_EQ(line(23), "");
    EXPECT_EQ(line(24), "==Q");
}

TEST_F(CommandEditorTest, Dot_RunsTheCommandAndItsOutputAppearsOnTheEditorsScreen) {
    use_memory(0x20000, 0x00);
    set_env("COMSPEC", "/bin/sh");
    write_host(drive_c.file("LISTED.TXT"), {});
    EXPECT_TRUE(commands({". echo hello from the shell; ls", "Q"}));
    int dot = row_of("==. echo");
    EXPECT_EQ(line(dot + 1), "hello from the shell");
    EXPECT_EQ(line(dot + 2), "LISTED.TXT");
    EXPECT_EQ(attr(1, dot + 1), 0x3F);
    EXPECT_EQ(line(dot + 4), "==Q");
}

TEST_F(CommandEditorTest, FileForm_WithoutABufferFileReturnsAtOnce) {
    use_file(0x20000, {}, false);
    text_attr(0x1F);
    goto_xy(1, 1);
    put_text("menu");
    EXPECT_TRUE(commands({}));
    EXPECT_EQ(line(1), "menu");
    EXPECT_EQ(keys.bells(), 0);
}

class CommandNotAFileTest : public CommandEditorTest,
                            public ::testing::WithParamInterface<NotAFile> {};

INSTANTIATE_TEST_SUITE_P(Kinds, CommandNotAFileTest, ::testing::ValuesIn(kNotAFile),
                         not_a_file_name);

TEST_P(CommandNotAFileTest, FileForm_ABufferFileThatIsNotARegularFileReturnsAtOnce) {
    use_file(0x20000, {}, false);
    make_not_a_file(buffer_file_host(), GetParam().kind);
    text_attr(0x1F);
    goto_xy(1, 1);
    put_text("menu");
    EXPECT_TRUE(commands({}));
    EXPECT_EQ(line(1), "menu");
    EXPECT_EQ(keys.bells(), 0);
}

TEST_F(CommandEditorTest, FileForm_QuitClosesTheBufferFileSoEveryChangeIsOnDisk) {
    use_file(0x100, std::vector<uint8_t>(0x100, 0x00));
    EXPECT_TRUE(commands({"F 10,1F,5A", "Q"}));
    EXPECT_EQ(read_host(buffer_file_host())[0x1F], 0x5A);
}

// parse_args: separators, missing and non-hex arguments.
struct ParseCase {
    const char* name;
    const char* line;
    int32_t start, end, arg3;
};
void PrintTo(const ParseCase& parse, std::ostream* out) { *out << '"' << parse.line << '"'; }

class ParseArgsTest : public CommandEditorTest, public ::testing::WithParamInterface<ParseCase> {};

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseArgsTest,
    ::testing::Values(
        ParseCase{"SeparatorRunCountsOnce", "C 100,,10F", 0x100, 0x10F, -1},
        ParseCase{"BlanksAroundSeparatorsAndAThirdArgument", "C   105 ,  10F ,, 3", 0x100, 0x10F, 3},
        ParseCase{"LowerCaseLetterWithoutABlank", "c200", 0x200, 0x27F, -1},
        ParseCase{"NoArgumentKeepsTheStart", "C", 0x7770, 0x77EF, -1},
        ParseCase{"NoDigitsKeepTheStart", "C xyz,10", 0x7770, 0x10, -1},
        ParseCase{"StartKeepsTwentyBits", "C 1234567", 0x34560, 0x345DF, -1},
        ParseCase{"AllOnesEndCountsAsMissing", "C 0,FFFFFFFF", 0, 0x7F, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ParseArgsTest, ArgumentsAreSplitAtSeparatorRunsAndTheStartIsAligned) {
    use_memory(0x20000, 0x00);
    edit_start = 0x7777;
    EXPECT_TRUE(commands({GetParam().line, "Q"}));
    EXPECT_EQ(edit_start, GetParam().start);
    EXPECT_EQ(edit_end, GetParam().end);
    EXPECT_EQ(edit_arg3, GetParam().arg3);
}

}  // namespace
}  // namespace lw::test
