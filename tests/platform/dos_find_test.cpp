// Directory search: wildcard patterns, attribute bits and filters, DOS dates.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>

#include "tests/platform/dos_fixture.h"

namespace lw::test {
namespace {

TEST(DosMatch, WildcardsMatchWithoutCaseAndStarDotStarMatchesEveryName) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "README", true},       {"*.*", "a.b.c", true},
        {"*.*", "..", true},           {"*.HEX", "blink.hex", true},
        {"*.HEX", "blink.hexx", false}, {"*.HEX", "..", false},
        {"*.hex", "BLINK.HEX", true},  {"B?INK.*", "blink.hex", true},
        {"B?INK.*", "bINK.hex", false}, {"?", "ab", false},
        {"??", "ab", true},            {"*", ".profile", true},
        {"README.*", "readme", true},  {"README.*", "readme.txt", true},
        {"README.*", "readmes", false}, {"A*B", "axxb", true},
        {"A*B", "axxbc", false},       {"*B*B", "abxb", true},
        {"", "", true},                {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(DosDate, PacksLocalDateAndTimeAndHoldsTheEnds) {
    std::tm fields{};
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 3 - 1;
    fields.tm_mday = 15;
    fields.tm_hour = 10;
    fields.tm_min = 20;
    fields.tm_sec = 31;
    fields.tm_isdst = -1;
    long long when = mktime(&fields);
    EXPECT_EQ(dos_date(when), (44 << 9) | (3 << 5) | 15);
    EXPECT_EQ(dos_time(when), (10 << 11) | (20 << 5) | 15);

    std::tm early{};
    early.tm_year = 1975 - 1900;
    early.tm_mday = 1;
    early.tm_isdst = -1;
    EXPECT_EQ(dos_date(mktime(&early)), (0 << 9) | (1 << 5) | 1);
}

class DosFind : public DosTest {
protected:
    DosFind() {
        folder("c/WORK/sub");
        folder("c/WORK/.hdir");
        write_file("c/WORK/blink.hex", "0123456789");
        write_file("c/WORK/OTHER.HEX", "");
        write_file("c/WORK/x.bin", "abc");
        write_file("c/WORK/.hidden", "h");
        // Neither a dangling link nor a pipe has a DOS entry.
        symlink("nowhere", (root() + "/c/WORK/dangling").c_str());
        mkfifo((root() + "/c/WORK/pipe").c_str(), 0644);
        drives_reset();
    }
    static std::string names(const std::vector<DirEntry>& entries) {
        std::string text;
        for (const DirEntry& e : entries) {
            char attr[8];
            std::snprintf(attr, sizeof attr, "%02X", e.attr);
            text += e.name + ":" + attr + " ";
        }
        return text;
    }
};

TEST_F(DosFind, AttributeFilter_ShowsDirectoriesAndHiddenEntriesOnlyWhenAsked) {
    EXPECT_EQ(names(dos_find("C:\\WORK", "*.*", 0x00)),
              "OTHER.HEX:20 blink.hex:20 x.bin:20 ");
    EXPECT_EQ(names(dos_find("C:\\WORK", "*.*", kAttrDirectory)),
              "..:10 OTHER.HEX:20 blink.hex:20 sub:10 x.bin:20 ");
    EXPECT_EQ(names(dos_find("c:\\work", "*.*", kAttrDirectory | kAttrHidden)),
              "..:10 .hdir:12 .hidden:22 OTHER.HEX:20 blink.hex:20 sub:10 x.bin:20 ");
}

TEST_F(DosFind, Pattern_SelectsNamesWithoutCase) {
    EXPECT_EQ(names(dos_find("C:\\WORK", "*.HEX", kAttrDirectory)), "OTHER.HEX:20 blink.hex:20 ");
    EXPECT_EQ(names(dos_find("C:\\WORK", "?.BIN", 0)), "x.bin:20 ");
}

TEST_F(DosFind, Entries_CarrySizeAndModificationDate) {
    std::tm fields{};
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 3 - 1;
    fields.tm_mday = 15;
    fields.tm_hour = 8;
    fields.tm_min = 5;
    fields.tm_sec = 10;
    fields.tm_isdst = -1;
    utimbuf times{.actime = mktime(&fields), .modtime = mktime(&fields)};
    ASSERT_EQ(utime((root() + "/c/WORK/blink.hex").c_str(), &times), 0);

    std::vector<DirEntry> found = dos_find("C:\\WORK", "BLINK.HEX", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, 10u);
    EXPECT_EQ(found[0].date, (44 << 9) | (3 << 5) | 15);
    EXPECT_EQ(found[0].time, (8 << 11) | (5 << 5) | 5);
    std::vector<DirEntry> dirs = dos_find("C:\\WORK", "SUB", kAttrDirectory);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].size, 0u);
}

TEST_F(DosFind, DriveRoot_HasNoParentEntry) {
    EXPECT_EQ(names(dos_find("C:\\", "*.*", kAttrDirectory)), "WORK:10 ");
    ASSERT_TRUE(dos_chdir("C:\\WORK\\SUB"));
    EXPECT_EQ(names(dos_find(".", "*.*", kAttrDirectory)), "..:10 ");
    EXPECT_EQ(names(dos_find("..\\..", "*.*", kAttrDirectory)), "WORK:10 ");
}

TEST_F(DosFind, MissingFolderOrUnmappedDrive_FindsNothing) {
    EXPECT_TRUE(dos_find("C:\\NOWHERE", "*.*", 0xFF).empty());
    EXPECT_TRUE(dos_find("Q:\\", "*.*", 0xFF).empty());
}

// The read-only bit follows what the user may write, so under the superuser (who may
// write any file) it is checked in a child running as an ordinary user.
TEST_F(DosFind, FileTheUserCannotWrite_IsReadOnly) {
    folder("c/RO");
    std::string read_only = write_file("c/RO/ro.bin", "r");
    std::string writable = write_file("c/RO/rw.bin", "w");
    ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
    auto attrs_seen = [] {
        std::string text;
        for (const DirEntry& e : dos_find("C:\\RO", "*.*", 0))
            text += e.name + "=" + std::to_string(e.attr) + " ";
        return text;
    };
    const std::string expected = "ro.bin=33 rw.bin=32 ";
    if (geteuid() != 0) {
        EXPECT_EQ(attrs_seen(), expected);
        return;
    }
    constexpr uid_t kNobody = 65534;
    for (const std::string& path : {root(), root() + "/c", root() + "/c/RO"})
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    ASSERT_EQ(chown(writable.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(read_only.c_str(), kNobody, kNobody), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
        _exit(attrs_seen() == expected ? 0 : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "as nobody the attributes were not " << expected;
}

}  // namespace
}  // namespace lw::test
