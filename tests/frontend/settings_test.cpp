#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "cardio/card.h"
#include "frontend/settings.h"
#include "tests/support/temp_dir.h"

namespace lw {
namespace {

TEST(SettingsFileName, IsTheUpperCaseBaseNameWithItsLastExtensionReplaced) {
    struct Case {
        const char* program_path;
        const char* expected;
    };
    const Case cases[] = {
        {"flashsec", "FLASHSEC.DAT"},
        {"/work/build/flashsec", "FLASHSEC.DAT"},
        {"./flashsec", "FLASHSEC.DAT"},
        {"C:\\PGM\\FLASHSEC.EXE", "FLASHSEC.DAT"},
        {"/opt/lw/picsec.exe", "PICSEC.DAT"},
        {"/opt/lw.d/s8253sec", "S8253SEC.DAT"},  // a dot in a directory does not count
        {"tools/flash.sec.exe", "FLASH.SEC.DAT"},  // only the last dot starts the extension
    };
    for (const Case& c : cases) EXPECT_EQ(settings_file_name(c.program_path), c.expected) << c.program_path;
}

// Runs in a scratch current directory with the settings file of "flashsec".
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        saved_cwd_ = buffer;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        settings_set_program("/usr/local/bin/flashsec");
    }
    void TearDown() override { EXPECT_EQ(chdir(saved_cwd_.c_str()), 0); }

    void write_settings(const std::string& text) {
        std::ofstream out(dir.file("FLASHSEC.DAT"), std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string settings_text() {
        std::ifstream in(dir.file("FLASHSEC.DAT"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::TempDir dir;

private:
    std::string saved_cwd_;
};

TEST_F(SettingsTest, Read_TakesWhatTheFileAllowsAndDefaultsTheRest) {
    struct Case {
        const char* file;  // nullptr: no settings file
        uint16_t io_base;
        uint16_t mfr;
        uint16_t type;
    };
    const Case cases[] = {
        {nullptr, 0x2E0, 0, 0},
        {"E\r\n1\r\n2\r\n0\r\n0\r\n", 0x2E0, 1, 2},
        {"F\r\n0\r\n5\r\n", 0x2F0, 0, 5},
        {"0\r\n", 0x200, 0, 0},
        {"f\n1\n", 0x2F0, 1, 0},          // lower-case digit, LF line ends
        {"1F\r\n1\r\n1\r\n", 0x2E0, 1, 1},  // 31 is out of range
        {"-1\r\n1\r\n1\r\n", 0x2E0, 1, 1},  // negative is out of range
        {"3", 0x230, 0, 0},                // one line without a line end
        {"xyz\r\n1\r\n12\r\n", 0x2E0, 1, 12},  // no number on line 1: only it defaults
        {"5\r\n\r\n3\r\n", 0x250, 0, 3},     // an empty line 2 keeps manufacturer 0
        {"", 0x2E0, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.file) {
            write_settings(c.file);
        } else {
            unlink(dir.file("FLASHSEC.DAT").c_str());
        }
        io_base = 0x123;
        mfr_index = 77;
        type_index = 77;
        settings_read();
        const std::string label = c.file ? c.file : "(no file)";
        EXPECT_EQ(io_base, c.io_base) << label;
        EXPECT_EQ(mfr_index, c.mfr) << label;
        EXPECT_EQ(type_index, c.type) << label;
    }
}

// A line is read as at most 79 characters: a line of exactly 79 keeps the lines after it
// in step, a longer one spills its remainder into the next line read.
TEST_F(SettingsTest, Read_TakesAtMost79CharactersAsOneLine) {
    struct Case {
        std::string file;
        uint16_t io_base;
        uint16_t mfr;
        uint16_t type;
    };
    const Case cases[] = {
        {"F" + std::string(78, ' ') + "\r\n1\r\n2\r\n", 0x2F0, 1, 2},
        {"F" + std::string(79, ' ') + "\r\n1\r\n2\r\n", 0x2F0, 0, 1},
        {std::string(79, ' ') + "3\r\n4\r\n5\r\n", 0x2E0, 3, 4},
    };
    for (const Case& c : cases) {
        write_settings(c.file);
        settings_read();
        EXPECT_EQ(io_base, c.io_base) << c.file.size();
        EXPECT_EQ(mfr_index, c.mfr) << c.file.size();
        EXPECT_EQ(type_index, c.type) << c.file.size();
    }
}

TEST_F(SettingsTest, Write_GivesFiveCrLfLinesThatReadBack) {
    io_base = 0x2E0;
    mfr_index = 1;
    type_index = 2;
    settings_write();
    EXPECT_EQ(settings_text(), "E\r\n1\r\n2\r\n0\r\n0\r\n");

    io_base = 0x2A0;
    mfr_index = 0;
    type_index = 12;
    settings_write();
    EXPECT_EQ(settings_text(), "A\r\n0\r\n12\r\n0\r\n0\r\n") << "an existing file is replaced";
    settings_read();
    EXPECT_EQ(io_base, 0x2A0);
    EXPECT_EQ(mfr_index, 0);
    EXPECT_EQ(type_index, 12);
}

TEST_F(SettingsTest, Write_WhenTheFileCannotBeCreatedLeavesTheDirectoryAsItWas) {
    // A directory of the settings file's name cannot be opened for writing, even by root.
    ASSERT_EQ(mkdir(dir.file("FLASHSEC.DAT").c_str(), 0755), 0);
    io_base = 0x200;
    settings_write();
    struct stat info {};
    ASSERT_EQ(stat(dir.file("FLASHSEC.DAT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    settings_read();  // and reading it falls back to the defaults
    EXPECT_EQ(io_base, 0x2E0);
}

}  // namespace
}  // namespace lw
