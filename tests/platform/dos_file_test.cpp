// Files by DOS path: text-mode line ends both ways, line reading, update mode and
// failures reported as results.
#include <fcntl.h>

#include "tests/platform/dos_fixture.h"

namespace lw::test {
namespace {

class DosFiles : public DosTest {
protected:
    std::string on_c(const std::string& name) { return root() + "/c/" + name; }
};

TEST_F(DosFiles, TextMode_WritesLineFeedAsCrLf) {
    DosFile* file = dos_open("C:\\OUT.TXT", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fprintf(file, "%s\n%d\n", "one", 2), 6);
    EXPECT_EQ(dos_putc('\n', file), '\n');
    EXPECT_EQ(dos_write("a\nb", 3, file), 3u);
    EXPECT_EQ(dos_close(file), 0);
    EXPECT_EQ(read_file(on_c("OUT.TXT")), "one\r\n2\r\n\r\na\r\nb");
}

TEST_F(DosFiles, BinaryMode_KeepsBytesAsTheyAre) {
    DosFile* file = dos_open("C:\\OUT.BIN", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fprintf(file, "x\n"), 2);
    EXPECT_EQ(dos_write("\r\n\0", 3, file), 3u);
    EXPECT_EQ(dos_close(file), 0);
    EXPECT_EQ(read_file(on_c("OUT.BIN")), std::string("x\n\r\n\0", 5));

    file = dos_open("C:\\out.bin", "rb");
    ASSERT_NE(file, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(dos_read(bytes, sizeof bytes, file), 5u);
    EXPECT_EQ(std::string(bytes, 5), std::string("x\n\r\n\0", 5));
    EXPECT_TRUE(dos_eof(file));
    EXPECT_EQ(dos_close(file), 0);
}

TEST_F(DosFiles, TextMode_ReadsCrLfAndLfLineEnds) {
    write_file("c/IN.TXT", "one\r\ntwo\nthr\ree\r\n\nlast");
    DosFile* file = dos_open("C:\\IN.TXT", "r");
    ASSERT_NE(file, nullptr);
    std::string line;
    std::vector<std::string> lines;
    while (dos_gets(line, 80, file)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "thr\ree", "", "last"}));
    EXPECT_TRUE(dos_eof(file));
    dos_close(file);

    file = dos_open("C:\\IN.TXT", "r");
    char bytes[32] = {};
    EXPECT_EQ(dos_read(bytes, sizeof bytes, file), 20u);
    EXPECT_EQ(std::string(bytes, 20), "one\ntwo\nthr\ree\n\nlast");
    dos_close(file);
}

TEST_F(DosFiles, Gets_LeavesTheRestOfALongLineForTheNextCall) {
    write_file("c/LONG.TXT", "abcdefgh\r\n12345\r\nxy\r12345\rz");
    DosFile* file = dos_open("C:\\LONG.TXT", "r");
    ASSERT_NE(file, nullptr);
    std::string line;
    std::vector<std::string> lines;
    while (dos_gets(line, 5, file)) lines.push_back(line);
    // A line of exactly five characters takes its line end with it; a CR that is not
    // part of a line end stays data.
    EXPECT_EQ(lines, (std::vector<std::string>{"abcde", "fgh", "12345", "xy\r12", "345\rz"}));
    dos_close(file);
}

TEST_F(DosFiles, Tell_CountsBytesOnDiskAfterALookAhead) {
    write_file("c/POS.TXT", "abcde\rfg\r\n");
    DosFile* file = dos_open("C:\\POS.TXT", "r");
    std::string line;
    ASSERT_TRUE(dos_gets(line, 5, file));
    EXPECT_EQ(dos_tell(file), 5);
    EXPECT_EQ(dos_getc(file), '\r');
    EXPECT_EQ(dos_tell(file), 6);
    ASSERT_TRUE(dos_gets(line, 5, file));
    EXPECT_EQ(line, "fg");
    EXPECT_EQ(dos_tell(file), 10);
    EXPECT_FALSE(dos_gets(line, 5, file));
    dos_close(file);
}

TEST_F(DosFiles, UpdateMode_SwitchesBetweenReadingAndWriting) {
    write_file("c/BUFF.TMP", "0123456789");
    DosFile* file = dos_open("C:\\BUFF.TMP", "rb+");
    ASSERT_NE(file, nullptr);
    char two[2];
    ASSERT_EQ(dos_read(two, 2, file), 2u);
    EXPECT_EQ(dos_write("XY", 2, file), 2u);
    EXPECT_EQ(dos_getc(file), '4');
    EXPECT_EQ(dos_seek(file, 8, SEEK_SET), 0);
    EXPECT_EQ(dos_putc('Z', file), 'Z');
    EXPECT_EQ(dos_seek(file, 0, SEEK_END), 0);
    EXPECT_EQ(dos_tell(file), 10);
    EXPECT_EQ(dos_close(file), 0);
    EXPECT_EQ(read_file(on_c("BUFF.TMP")), "01XY4567Z9");
}

TEST_F(DosFiles, Failures_AreResults) {
    folder("c/DIR");
    EXPECT_EQ(dos_open("C:\\MISSING.BIN", "rb"), nullptr);
    EXPECT_EQ(dos_open("C:\\NO\\SUCH\\FILE", "wb"), nullptr);
    EXPECT_EQ(dos_open("Q:\\X.BIN", "wb"), nullptr);
    EXPECT_EQ(dos_open("C:\\DIR", "rb"), nullptr);
    EXPECT_EQ(dos_open("C:\\X.BIN", "q"), nullptr);
    EXPECT_EQ(dos_open("C:\\X.BIN", "wz"), nullptr);
    EXPECT_EQ(dos_close(nullptr), EOF);
    EXPECT_EQ(dos_getc(nullptr), EOF);
    std::string line = "kept?";
    EXPECT_FALSE(dos_gets(line, 10, nullptr));
    EXPECT_EQ(dos_write("x", 1, nullptr), 0u);
    EXPECT_FALSE(dos_exists("C:\\X.BIN"));
}

// Anything but a regular file is refused in every mode, at once: a FIFO would block the
// open (here it has a reader and a writer, so an open that is not refused succeeds
// instead of hanging the test) and a device would give an endless stream.
struct NotAFileCase {
    const char* name;
    const char* kind;  // "fifo", or the target of a symbolic link
};
void PrintTo(const NotAFileCase& kind, std::ostream* out) { *out << kind.name; }

class DosNotAFile : public DosFiles, public ::testing::WithParamInterface<NotAFileCase> {
protected:
    DosNotAFile() {
        std::string path = on_c("THING");
        if (std::string(GetParam().kind) == "fifo") {
            if (mkfifo(path.c_str(), 0644) == 0) fifo_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        } else if (symlink(GetParam().kind, path.c_str()) != 0) {
            ADD_FAILURE() << "no link to " << GetParam().kind;
        }
    }
    ~DosNotAFile() override {
        if (fifo_ >= 0) ::close(fifo_);
    }
    int fifo_ = -1;
};

INSTANTIATE_TEST_SUITE_P(Kinds, DosNotAFile,
                         ::testing::Values(NotAFileCase{"Fifo", "fifo"},
                                           NotAFileCase{"CharacterDevice", "/dev/zero"},
                                           NotAFileCase{"DiscardDevice", "/dev/null"},
                                           NotAFileCase{"LinkToAFolder", "/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DosNotAFile, Open_RefusesAnythingButARegularFileInEveryMode) {
    for (const char* mode : {"rb", "r", "rb+", "r+", "wb", "w", "ab", "a+"}) {
        SCOPED_TRACE(mode);
        DosFile* file = dos_open("C:\\THING", mode);
        EXPECT_EQ(file, nullptr);
        if (file) dos_close(file);
    }
    if (fifo_ >= 0) {
        char byte;
        EXPECT_EQ(read(fifo_, &byte, 1), -1) << "nothing was written into the FIFO";
    }
}

TEST_F(DosFiles, Open_TakesALinkToARegularFile) {
    write_file("c/REAL.BIN", "abc");
    ASSERT_EQ(symlink(on_c("REAL.BIN").c_str(), on_c("LINK.BIN").c_str()), 0);
    DosFile* file = dos_open("C:\\LINK.BIN", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_getc(file), 'a');
    dos_close(file);
}

TEST_F(DosFiles, ExistsAndRemove_FindNamesWithoutCase) {
    write_file("c/Settings.dat", "1");
    EXPECT_TRUE(dos_exists("C:\\SETTINGS.DAT"));
    EXPECT_TRUE(dos_exists("C:\\"));
    EXPECT_TRUE(dos_remove("c:\\settings.DAT"));
    EXPECT_FALSE(dos_exists("C:\\SETTINGS.DAT"));
    EXPECT_FALSE(dos_remove("C:\\SETTINGS.DAT"));
    EXPECT_FALSE(dos_remove("Q:\\SETTINGS.DAT"));
}

}  // namespace
}  // namespace lw::test
