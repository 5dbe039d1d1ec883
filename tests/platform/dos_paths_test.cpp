// Drive letters, DOS path translation and the current drive and directory.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/dos_fixture.h"

namespace lw::test {
namespace {

class DosPaths : public DosTest {
protected:
    DosPaths() {
        c_ = real(folder("c"));
        folder("c/FW");
        write_file("c/FW/BLINK.hex", "");
        write_file("c/data.BIN", "");
        write_file("c/a", "lower");
        write_file("c/A", "upper");
        folder("c/Mixed/Sub");
        drives_reset();
    }
    std::string host(const std::string& dos_path) {
        std::string result;
        EXPECT_TRUE(dos_to_host(dos_path, result)) << dos_path;
        return result;
    }
    std::string c_;
};

TEST_F(DosPaths, DriveMap_ComesFromEnvironmentWithDefaultsForCAndZ) {
    EXPECT_EQ(drive_root('C'), c_);
    EXPECT_EQ(drive_root('c'), c_);
    EXPECT_EQ(drive_root('Z'), "/");
    EXPECT_FALSE(drive_mapped('D'));
    EXPECT_EQ(drive_root('D'), "");

    std::string d = folder("d");
    map_drive('D', d + "/");  // a trailing slash is not part of the root
    EXPECT_EQ(drive_root('D'), real(d));

    // An empty value unmaps a drive, also one with a default.
    map_drive('Z', "");
    EXPECT_FALSE(drive_mapped('Z'));
}

TEST_F(DosPaths, DriveC_DefaultsToDataHomeAndIsCreatedOnFirstUse) {
    set_env("LATCHWORK_DRIVE_C", nullptr);
    set_env("XDG_DATA_HOME", (root() + "/xdg").c_str());
    drives_reset();
    std::string expected = root() + "/xdg/latchwork/drive_c";
    struct stat info{};
    EXPECT_NE(stat(expected.c_str(), &info), 0) << "made before first use";
    EXPECT_EQ(drive_root('C'), expected);
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // Without XDG_DATA_HOME the folder lies under the home folder.
    set_env("XDG_DATA_HOME", nullptr);
    set_env("HOME", (root() + "/home").c_str());
    drives_reset();
    EXPECT_EQ(drive_root('C'), root() + "/home/.local/share/latchwork/drive_c");
}

TEST_F(DosPaths, DosToHost_TranslatesComponentByComponentWithoutCase) {
    struct Case {
        const char* dos;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\FW\\BLINK.HEX", c_ + "/FW/BLINK.hex"},
        {"c:/fw/blink.hex", c_ + "/FW/BLINK.hex"},
        {"C:\\fw\\\\Blink.Hex", c_ + "/FW/BLINK.hex"},
        {"C:\\MIXED\\SUB\\", c_ + "/Mixed/Sub"},
        {"C:\\a", c_ + "/a"},  // exact spelling wins over the other case
        {"C:\\A", c_ + "/A"},
        {"C:\\NEW.TXT", c_ + "/NEW.TXT"},  // missing: kept as spelt
        {"C:\\Missing\\Deeper.X", c_ + "/Missing/Deeper.X"},
        {"C:\\..\\..\\FW", c_ + "/FW"},  // ".." stops at the root
        {"C:\\FW\\..\\.\\DATA.BIN", c_ + "/data.BIN"},
        {"C:\\", c_},
        {"Z:\\", "/"},
        {"Z:\\..", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(host(c.dos), c.host) << c.dos;

    std::string z_form = "Z:" + c_ + "/FW/blink.hex";
    for (char& ch : z_form)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(host(z_form), c_ + "/FW/BLINK.hex");
}

// A command-line program gets host paths from the shell: a leading slash names the
// host root wherever the current directory is, even inside drive C:'s folder.
TEST_F(DosPaths, HostPath_IsTakenFromTheHostRootWhereverTheCurrentDirectoryIs) {
    ASSERT_TRUE(dos_chdir("C:\\FW"));
    EXPECT_EQ(host(c_ + "/fw/blink.hex"), c_ + "/FW/BLINK.hex");
    EXPECT_EQ(host("\\DATA.BIN"), c_ + "/data.BIN");  // DOS roots on the current drive
    EXPECT_EQ(host("/.."), "/");
}

TEST_F(DosPaths, DosToHost_RefusesUnmappedAndInvalidDrives) {
    std::string result = "unchanged";
    EXPECT_FALSE(dos_to_host("Q:\\X", result));
    EXPECT_FALSE(dos_to_host("1:\\X", result));
    EXPECT_EQ(result, "unchanged");
}

TEST_F(DosPaths, RelativeNames_FollowTheCurrentDirectoryOfEachDrive) {
    std::string d = real(folder("d"));
    folder("d/Sub");
    map_drive('D', d);

    ASSERT_TRUE(dos_chdir("C:\\fw"));
    EXPECT_EQ(dos_getcwd(), "C:\\FW");
    EXPECT_EQ(dos_current_drive(), 'C');
    EXPECT_EQ(host("blink.hex"), c_ + "/FW/BLINK.hex");
    EXPECT_EQ(host(".\\blink.hex"), c_ + "/FW/BLINK.hex");
    EXPECT_EQ(host("..\\data.bin"), c_ + "/data.BIN");
    EXPECT_EQ(host("\\data.bin"), c_ + "/data.BIN");
    EXPECT_EQ(host("C:blink.hex"), c_ + "/FW/BLINK.hex");
    // A drive not visited yet stands at its root.
    EXPECT_EQ(host("D:x"), d + "/x");

    ASSERT_TRUE(dos_chdir("D:\\SUB"));
    EXPECT_EQ(dos_getcwd(), "D:\\Sub");
    EXPECT_EQ(dos_current_drive(), 'D');
    // C: keeps its own current directory meanwhile.
    EXPECT_EQ(host("C:blink.hex"), c_ + "/FW/BLINK.hex");

    ASSERT_TRUE(dos_set_drive('c'));
    EXPECT_EQ(dos_getcwd(), "C:\\FW");
    ASSERT_TRUE(dos_chdir("D:"));
    EXPECT_EQ(dos_getcwd(), "D:\\Sub");
    ASSERT_TRUE(dos_chdir(".."));
    EXPECT_EQ(dos_getcwd(), "D:\\");
    ASSERT_TRUE(dos_chdir(".."));
    EXPECT_EQ(dos_getcwd(), "D:\\");
}

TEST_F(DosPaths, Chdir_FailsForMissingFoldersAndUnmappedDrives) {
    ASSERT_TRUE(dos_chdir("C:\\FW"));
    EXPECT_FALSE(dos_chdir("C:\\NOWHERE"));
    EXPECT_FALSE(dos_chdir("C:\\data.bin"));
    EXPECT_FALSE(dos_chdir("Q:\\"));
    EXPECT_FALSE(dos_chdir("Q:"));
    EXPECT_FALSE(dos_set_drive('Q'));
    EXPECT_FALSE(dos_chdir(""));
    EXPECT_EQ(dos_getcwd(), "C:\\FW");
}

TEST_F(DosPaths, Getcwd_ShowsTheDriveWithTheLongestRoot) {
    std::string inner = real(folder("c/Mixed"));
    map_drive('D', inner);

    ASSERT_EQ(chdir((inner + "/Sub").c_str()), 0);
    EXPECT_EQ(dos_getcwd(), "D:\\Sub");
    ASSERT_EQ(chdir(c_.c_str()), 0);
    EXPECT_EQ(dos_getcwd(), "C:\\");
    ASSERT_EQ(chdir((c_ + "/FW").c_str()), 0);
    EXPECT_EQ(dos_getcwd(), "C:\\FW");
}

TEST_F(DosPaths, Getcwd_ShowsAFolderOutsideEveryDriveOnZ) {
    map_drive('Z', folder("z"));
    std::string outside = real(folder("elsewhere/Deep"));
    ASSERT_EQ(chdir(outside.c_str()), 0);
    std::string expected = "Z:" + outside;
    for (char& ch : expected)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(dos_getcwd(), expected);
    EXPECT_EQ(dos_current_drive(), 'Z');
    // Relative names still mean the host's current folder; Z: itself is its own root.
    EXPECT_EQ(host("file.txt"), outside + "/file.txt");
    EXPECT_EQ(host("Z:\\file.txt"), root() + "/z/file.txt");
}

TEST_F(DosPaths, SetDrive_StartsAtTheRootAndFallsBackWhenTheRememberedFolderIsGone) {
    std::string d = real(folder("d"));
    std::string gone = folder("d/Gone");
    map_drive('D', d);
    ASSERT_TRUE(dos_set_drive('D'));
    EXPECT_EQ(dos_getcwd(), "D:\\");
    ASSERT_TRUE(dos_chdir("GONE"));
    ASSERT_TRUE(dos_set_drive('C'));
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    ASSERT_TRUE(dos_set_drive('D'));
    EXPECT_EQ(dos_getcwd(), "D:\\");
}

}  // namespace
}  // namespace lw::test
