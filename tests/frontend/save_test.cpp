// The save screen: file name, range prompts, the overwrite question, both error
// messages, and the bytes that reach the file in either buffer form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/save.h"
#include "tests/frontend/tool_fixture.h"
#include "tests/support/file_size_limit.h"

namespace lw::test {
namespace {

class SaveTest : public ToolTest {
protected:
    // Runs buffer_save; false when the script ran out before it returned.
    bool save() {
        return run([] { buffer_save(); });
    }
    static std::string panel(int row) {
        std::string shown = text(42, row, 37);
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
    }
    std::vector<uint8_t> saved(const std::string& name) { return read_host(drive_c.file(name)); }
    bool exists(const std::string& name) { return access(drive_c.file(name).c_str(), F_OK) == 0; }
};

TEST_F(SaveTest, EnterTwiceSavesTheWholeBufferIntoTheCurrentDirectory) {
    use_memory(0x20000);
    std::vector<uint8_t> bytes = pattern_bytes(0x20000);
    std::copy(bytes.begin(), bytes.end(), buffer_base);
    browser_directory = "C:\\ELSEWHERE";
    keys.type("OUT.BIN\r\r\r").press(key::Enter);
    EXPECT_TRUE(save());
    EXPECT_EQ(text(42, 12, 8), "  SAVE :");
    EXPECT_EQ(attr(42, 12), 0x1F);
    EXPECT_EQ(panel(13), "File name: OUT.BIN");
    EXPECT_EQ(panel(14), "Start address[00000]:");
    EXPECT_EQ(panel(15), "End address[1FFFF]:");
    EXPECT_EQ(panel(16), "Saving now...");
    EXPECT_EQ(text(42, 17, 5), " OK !");
    EXPECT_EQ(panel(21), "Press any key to continue");
    EXPECT_EQ(panel(22), "Or press CR to back to menu");
    EXPECT_EQ(keys.bells(), 1);
    EXPECT_EQ(saved("OUT.BIN"), bytes);
}

class SaveFormTest : public SaveTest, public ::testing::WithParamInterface<Form> {
protected:
    void use_buffer(const std::vector<uint8_t>& bytes) {
        if (GetParam() == Form::Memory) {
            use_memory(static_cast<uint32_t>(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), buffer_base);
        } else {
            use_file(static_cast<uint32_t>(bytes.size()), bytes);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(BothForms, SaveFormTest, ::testing::Values(Form::Memory, Form::File),
                         form_test_name);

TEST_P(SaveFormTest, RangeSavesExactlyItsBytes) {
    std::vector<uint8_t> bytes = pattern_bytes(0x20000);
    use_buffer(bytes);
    keys.type("PART.BIN\r100\r1FF\r").press(key::Esc);
    EXPECT_TRUE(save());
    EXPECT_EQ(saved("PART.BIN"),
              std::vector<uint8_t>(bytes.begin() + 0x100, bytes.begin() + 0x200));
}

TEST_P(SaveFormTest, RangePastTheBufferIsCutAtItsLastByte) {
    std::vector<uint8_t> bytes = pattern_bytes(0x20000);
    use_buffer(bytes);
    keys.type("TAIL.BIN\r1FF00\rFFFFF\r").press(key::Esc);
    EXPECT_TRUE(save());
    EXPECT_EQ(saved("TAIL.BIN"), std::vector<uint8_t>(bytes.begin() + 0x1FF00, bytes.end()));
}

TEST_P(SaveFormTest, EndBelowStartWritesAnEmptyFileAndReportsOk) {
    use_buffer(pattern_bytes(0x20000));
    keys.type("NONE.BIN\r200\r100\r").press(key::Esc);
    EXPECT_TRUE(save());
    EXPECT_TRUE(exists("NONE.BIN"));
    EXPECT_TRUE(saved("NONE.BIN").empty());
    EXPECT_EQ(text(42, 17, 5), " OK !");
}

TEST_F(SaveTest, FileFormReadsPastTheEndOfAShortBufferFileAsFF) {
    use_file(0x20000, {1, 2, 3});
    keys.type("SHORT.BIN\r1\r4\r").press(key::Esc);
    EXPECT_TRUE(save());
    EXPECT_EQ(saved("SHORT.BIN"), (std::vector<uint8_t>{2, 3, 0xFF, 0xFF}));
}

// Makes a file unwritable for one test, also for a user whose rights pass over its mode
// (through the immutable flag); effective() is false when neither way works here.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string path) : path_(std::move(path)) {
        chmod(path_.c_str(), 0444);
        if (writable()) immutable_ = shell_ok("chattr +i '" + path_ + "' 2>/dev/null");
    }
    ~ReadOnlyFile() {
        if (immutable_) shell_ok("chattr -i '" + path_ + "'");
        chmod(path_.c_str(), 0644);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool effective() const { return !writable(); }

private:
    bool writable() const {
        int fd = open(path_.c_str(), O_RDWR);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }
    std::string path_;
    bool immutable_ = false;
};

TEST_F(SaveTest, FileFormOnlyReadsTheBufferFileSoAReadOnlyOneIsSaved) {
    std::vector<uint8_t> bytes = pattern_bytes(0x200);
    use_file(0x20000, bytes);
    ReadOnlyFile read_only(buffer_file_host());
    if (!read_only.effective()) GTEST_SKIP() << "no way to make a file read-only here";
    keys.type("OUT.BIN\r100\r1FF\r").press(key::Esc);
    EXPECT_TRUE(save());
    EXPECT_EQ(text(42, 17, 5), " OK !");
    EXPECT_EQ(keys.bells(), 1);
    EXPECT_EQ(saved("OUT.BIN"), std::vector<uint8_t>(bytes.begin() + 0x100, bytes.end()));
}

TEST_F(SaveTest, EmptyStartFieldKeepsTheAddressOfTheSaveBefore) {
    use_memory(0x20000);
    std::vector<uint8_t> bytes = pattern_bytes(0x20000);
    std::copy(bytes.begin(), bytes.end(), buffer_base);
    keys.type("A.BIN\r100\r1FF\r").type(" ");
    keys.type("B.BIN\r\r\r").press(key::Enter);
    EXPECT_TRUE(save());
    // The prompt still shows the default, the save uses the address typed before.
    EXPECT_EQ(panel(14), "Start address[00000]:");
    EXPECT_EQ(panel(13), "File name: B.BIN");
    EXPECT_EQ(saved("B.BIN"), std::vector<uint8_t>(bytes.begin() + 0x100, bytes.begin() + 0x200));
}

TEST_F(SaveTest, ExistingFileAnsweredNGoesBackToTheNamePromptWithThePanelCleared) {
    use_memory(0x20000);
    write_host(drive_c.file("OLD.BIN"), {7, 7});
    keys.type("OLD.BIN\r\r\r");
    EXPECT_FALSE(save());
    EXPECT_EQ(panel(16), "FILE EXISTS! OVERWRITE(Y/N)?");
    EXPECT_EQ(attr(42, 16), 0x4F);

    keys.type("OLD.BIN\r\r\rn");
    EXPECT_FALSE(save());
    EXPECT_EQ(panel(13), "File name:");
    EXPECT_EQ(panel(14), "");
    EXPECT_EQ(panel(16), "");
    EXPECT_EQ(saved("OLD.BIN"), (std::vector<uint8_t>{7, 7}));
}

TEST_F(SaveTest, ExistingFileAnsweredYIsOverwritten) {
    use_memory(0x20000, 0xA5);
    write_host(drive_c.file("OLD.BIN"), {7, 7, 7, 7, 7});
    keys.type("OLD.BIN\r0\r1\ry").press(key::Enter);
    EXPECT_TRUE(save());
    EXPECT_EQ(panel(16), "Saving now...");
    EXPECT_EQ(saved("OLD.BIN"), (std::vector<uint8_t>{0xA5, 0xA5}));
}

TEST_F(SaveTest, ExistingFileAnsweredWithAnExtendedKeyIsOverwrittenAndTheQuestionStays) {
    use_memory(0x20000, 0xA5);
    write_host(drive_c.file("OLD.BIN"), {7, 7, 7, 7, 7});
    keys.type("OLD.BIN\r0\r0\r").press_extended(key::Up).press(key::Enter);
    EXPECT_TRUE(save());
    EXPECT_EQ(panel(16), "Saving now...OVERWRITE(Y/N)?");
    EXPECT_EQ(saved("OLD.BIN"), (std::vector<uint8_t>{0xA5}));
}

TEST_F(SaveTest, FailingWriteShowsFileWriteErrorAndReturns) {
    use_memory(0x20000);
    keys.type("FULL.BIN\r\r\r");
    {
        FileSizeLimit disk_full_after(4096);
        EXPECT_TRUE(save());
    }
    EXPECT_EQ(saved("FULL.BIN").size(), 4096u) << "the part written stays on disk";
    EXPECT_EQ(panel(17), "File write error !");
    EXPECT_EQ(attr(42, 17), 0x4F);
    EXPECT_EQ(keys.bells(), 3);
}

TEST_F(SaveTest, OutputThatCannotBeCreatedShowsFileOpenError) {
    use_memory(0x20000);
    ASSERT_TRUE(shell_ok("mkdir " + drive_c.file("FOLDER")));
    keys.type("FOLDER\r\r\r");
    EXPECT_TRUE(save());
    EXPECT_EQ(panel(17), "File open error !");
    EXPECT_EQ(attr(42, 17), 0x4F);
    EXPECT_EQ(keys.bells(), 3);
}

class SaveNotAFileTest : public SaveTest, public ::testing::WithParamInterface<NotAFile> {};

INSTANTIATE_TEST_SUITE_P(Kinds, SaveNotAFileTest, ::testing::ValuesIn(kNotAFile), not_a_file_name);

TEST_P(SaveNotAFileTest, NameThatIsNotARegularFileShowsFileOpenError) {
    use_memory(0x20000);
    make_not_a_file(drive_c.file("DEV.BIN"), GetParam().kind);
    // Answered Y should the thing be taken for an existing file.
    keys.type("DEV.BIN\r\r\ry");
    EXPECT_TRUE(save());
    EXPECT_FALSE(on_screen("OVERWRITE"));
    EXPECT_EQ(panel(17), "File open error !");
    EXPECT_EQ(attr(42, 17), 0x4F);
    EXPECT_EQ(keys.bells(), 3);
}

TEST_P(SaveNotAFileTest, FileFormWithABufferFileThatIsNotARegularFileShowsFileOpenError) {
    use_file(0x20000, {}, false);
    make_not_a_file(buffer_file_host(), GetParam().kind);
    keys.type("OUT.BIN\r\r\r");
    EXPECT_TRUE(save());
    EXPECT_EQ(panel(17), "File open error !");
    EXPECT_EQ(keys.bells(), 3);
}

TEST_F(SaveTest, FileFormWithoutABufferFileShowsFileOpenError) {
    use_file(0x20000, {}, false);
    keys.type("OUT.BIN\r\r\r");
    EXPECT_TRUE(save());
    EXPECT_EQ(panel(17), "File open error !");
    EXPECT_EQ(keys.bells(), 3);
}

struct LeaveCase {
    const char* name;
    const char* keys;
};
void PrintTo(const LeaveCase& leave, std::ostream* out) { *out << leave.name; }

class SaveLeaveTest : public SaveTest, public ::testing::WithParamInterface<LeaveCase> {};

INSTANTIATE_TEST_SUITE_P(Keys, SaveLeaveTest,
                         ::testing::Values(LeaveCase{"EnterOnAnEmptyName", "\r"},
                                           LeaveCase{"EscInTheName", "\x1b"},
                                           LeaveCase{"TabAfterTheName", "A.BIN\t"},
                                           LeaveCase{"EscAfterTheName", "A.BIN\x1b"},
                                           LeaveCase{"TabInTheStartAddress", "A.BIN\r1\t"},
                                           LeaveCase{"EscInTheEndAddress", "A.BIN\r1\r\x1b"},
                                           LeaveCase{"TabInTheEndAddress", "A.BIN\r\r\t"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SaveLeaveTest, EmptyNameTabOrEscLeavesWithoutSaving) {
    use_memory(0x20000);
    keys.type(GetParam().keys);
    EXPECT_TRUE(save());
    EXPECT_FALSE(exists("A.BIN"));
}

}  // namespace
}  // namespace lw::test
