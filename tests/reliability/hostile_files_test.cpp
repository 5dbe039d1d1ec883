// Hostile files and names where a person points the loader and the save screen: names
// with blanks and bytes above ASCII, names longer than their field, files that are
// missing, unreadable or folders, lines of hundreds of kilobytes and binary garbage as
// HEX, C:\BUFF.TMP on a full disk or read-only, a read-only current directory. Each
// ends with a clear message on the screen, and nothing is lost: a load that cannot
// start leaves the buffer as it was, a save that cannot write leaves the files there.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/save.h"
#include "tests/frontend/tool_fixture.h"
#include "tests/reliability/child_process.h"
#include "tests/support/file_size_limit.h"

namespace lw::test {
namespace {

constexpr uint32_t kBufferBytes = 0x20000;
constexpr uint8_t kBufferFill = 0x5A;

// What a case puts on drive C: before it runs (the drive's host folder).
using Prepare = std::function<void(const std::string& drive)>;

void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

// The right panel's row from column 42 up to its frame, without trailing blanks.
std::string panel(int row) {
    std::string shown = screen_text(row, 42, 37);
    return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

std::string garbage(size_t count, uint32_t seed) {
    const std::vector<uint8_t> bytes = pattern_bytes(count, seed);
    return std::string(bytes.begin(), bytes.end());
}

// A case that needs file modes to bind runs as an ordinary user.
enum class Who { Anyone, OrdinaryUser };

struct LoadCase {
    const char* name;
    Prepare prepare;
    const char* typed;      // the file name typed into the browser's field
    char format;            // B, I or M
    Form form;
    Who who;
    rlim_t disk_bytes;      // a disk that is full beyond this many bytes of a file; 0: not
    const char* line_17;    // what the panel shows on row 17 ...
    const char* line_18;    // ... and on row 18
    bool buffer_kept;       // nothing of the file reached the buffer
};
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

const std::string k16Bytes = garbage(16, 3);

const LoadCase kLoadCases[] = {
    {.name = "BlanksInTheName",
     .prepare = [](const std::string& d) { write_file(d + "/MY FW.BIN", k16Bytes); },
     .typed = "MY FW.BIN", .format = 'B', .form = Form::Memory, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "Loaded...", .line_18 = "Ok !   END ADDR. : 0000F",
     .buffer_kept = false},
    {.name = "ByteAboveAsciiInTheName",
     .prepare = [](const std::string& d) { write_file(d + "/\x82T.BIN", k16Bytes); },
     .typed = "\x82T.BIN", .format = 'B', .form = Form::Memory, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "Loaded...", .line_18 = "Ok !   END ADDR. : 0000F",
     .buffer_kept = false},
    {.name = "MissingFile", .prepare = [](const std::string&) {}, .typed = "NONE.BIN",
     .format = 'B', .form = Form::Memory, .who = Who::Anyone, .disk_bytes = 0,
     .line_17 = "File open error !", .line_18 = "", .buffer_kept = true},
    {.name = "FolderGivenAsAFile",
     .prepare = [](const std::string& d) { mkdir((d + "/FIRMWARE").c_str(), 0755); },
     .typed = "FIRMWARE", .format = 'I', .form = Form::Memory, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "File open error !", .line_18 = "", .buffer_kept = true},
    {.name = "UnreadableFile",
     .prepare = [](const std::string& d) { write_file(d + "/LOCKED.BIN", k16Bytes, 0); },
     .typed = "LOCKED.BIN", .format = 'B', .form = Form::Memory, .who = Who::OrdinaryUser,
     .disk_bytes = 0, .line_17 = "File open error !", .line_18 = "", .buffer_kept = true},
    {.name = "HexLineOfHundredsOfKilobytes",
     .prepare = [](const std::string& d) {
         write_file(d + "/LONG.HEX", ":" + std::string(300000, '0') + "\n:00000001FF\n");
     },
     .typed = "LONG.HEX", .format = 'I', .form = Form::Memory, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "Loaded...", .line_18 = "Bad record in line 1 !",
     .buffer_kept = true},
    {.name = "BinaryGarbageAsIntelHex",
     .prepare = [](const std::string& d) { write_file(d + "/NOISE.HEX", ":" + garbage(4096, 7)); },
     .typed = "NOISE.HEX", .format = 'I', .form = Form::Memory, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "Loaded...", .line_18 = "Bad record in line 1 !",
     .buffer_kept = true},
    {.name = "BinaryGarbageAsMotorola",
     .prepare = [](const std::string& d) { write_file(d + "/NOISE.S", "S1" + garbage(4096, 8)); },
     .typed = "NOISE.S", .format = 'M', .form = Form::Memory, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "Loaded...", .line_18 = "Bad record in line 1 !",
     .buffer_kept = true},
    // No line is a record: nothing is stored, and the end address says so.
    {.name = "BinaryGarbageWithoutRecords",
     .prepare =
         [](const std::string& d) { write_file(d + "/NOISE.BIN", "\x01" + garbage(4096, 9)); },
     .typed = "NOISE.BIN", .format = 'I', .form = Form::Memory, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "Loaded...", .line_18 = "Ok !   END ADDR. : FFFFFFFF",
     .buffer_kept = true},
    {.name = "BufferFileOnAFullDisk",
     .prepare = [](const std::string& d) { write_file(d + "/BIG.BIN", garbage(0x10000, 4)); },
     .typed = "BIG.BIN", .format = 'B', .form = Form::File, .who = Who::Anyone,
     .disk_bytes = 0x8000, .line_17 = "File write error !", .line_18 = "", .buffer_kept = false},
    {.name = "ReadOnlyBufferFile",
     .prepare = [](const std::string& d) {
         write_file(d + "/FW.BIN", k16Bytes);
         chmod((d + "/BUFF.TMP").c_str(), 0444);
     },
     .typed = "FW.BIN", .format = 'B', .form = Form::File, .who = Who::OrdinaryUser,
     .disk_bytes = 0, .line_17 = "File open error !", .line_18 = "", .buffer_kept = true},
    {.name = "BufferFileIsAFolder",
     .prepare = [](const std::string& d) {
         write_file(d + "/FW.BIN", k16Bytes);
         unlink((d + "/BUFF.TMP").c_str());
         mkdir((d + "/BUFF.TMP").c_str(), 0755);
     },
     .typed = "FW.BIN", .format = 'B', .form = Form::File, .who = Who::Anyone,
     .disk_bytes = 0, .line_17 = "File open error !", .line_18 = "", .buffer_kept = true},
};

class HostileLoad : public ToolTest, public ::testing::WithParamInterface<LoadCase> {
protected:
    // The buffer's bytes after the case, in either form (bytes past C:\BUFF.TMP's end
    // read as FF, as the buffer gives them).
    std::string buffer_now() {
        if (buffer_base) return std::string(buffer_base, buffer_base + kBufferBytes);
        if (is_directory(buffer_file_host())) return std::string(kBufferBytes, char(kBufferFill));
        std::vector<uint8_t> bytes = read_host(buffer_file_host());
        bytes.resize(kBufferBytes, 0xFF);
        return std::string(bytes.begin(), bytes.end());
    }
    static bool is_directory(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostileLoad, EndsWithAClearMessageAndLosesNothing) {
    const LoadCase& c = GetParam();
    if (c.form == Form::Memory) use_memory(kBufferBytes, kBufferFill);
    else use_file(kBufferBytes, std::vector<uint8_t>(kBufferBytes, kBufferFill));
    c.prepare(drive_c.path());
    ASSERT_EQ(chmod(drive_c.path().c_str(), 0777), 0);
    const std::string before = buffer_now();
    keys.type(c.typed).press(key::Enter).type(std::string(1, c.format)).press(key::Enter);
    keys.press(key::Enter);

    auto load = [&](Report& seen) {
        std::unique_ptr<FileSizeLimit> full_disk;
        if (c.disk_bytes) full_disk = std::make_unique<FileSizeLimit>(c.disk_bytes);
        seen["returned"] = run([] { buffer_load(); }) ? "yes" : "no";
        full_disk.reset();
        seen["17"] = panel(17);
        seen["18"] = panel(18);
        seen["17 attr"] = std::to_string(attr(42, 17));
        seen["kept"] = buffer_now() == before ? "yes" : "no";
        seen["bells"] = std::to_string(keys.bells());
    };
    std::optional<Report> seen;
    if (c.who == Who::OrdinaryUser) {
        seen = as_ordinary_user(load);
        if (!seen) GTEST_SKIP() << "no ordinary user to run as";
    } else {
        seen = Report{{"child", "0"}};
        load(*seen);
    }
    ASSERT_EQ(seen->at("child"), "0");
    EXPECT_EQ(seen->at("returned"), "yes");
    EXPECT_EQ(seen->at("17"), c.line_17);
    EXPECT_EQ(seen->at("18"), c.line_18);
    // One BEL for a load that went well, the three of the error beep for any other.
    const bool loaded = std::string(c.line_18).rfind("Ok !", 0) == 0;
    const bool error = std::string(c.line_17).find("error") != std::string::npos;
    EXPECT_EQ(seen->at("17 attr"), std::to_string(error ? 0x4F : 0x3F));
    EXPECT_EQ(seen->at("bells"), loaded ? "1" : "3");
    if (c.buffer_kept) {
        EXPECT_EQ(seen->at("kept"), "yes") << "the buffer changed";
    }
}

struct SaveCase {
    const char* name;
    Prepare prepare;
    std::string typed;      // keys typed for the name, start and end, each ending in Enter
    Who who;
    const char* line_17;
    const char* saved_as;   // the file that holds the range afterwards, nullptr for none
    size_t saved_bytes;
};
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

const std::string kLongName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.BIN";

const SaveCase kSaveCases[] = {
    {.name = "BlanksInTheName", .prepare = [](const std::string&) {},
     .typed = "MY OUT.BIN\r100\r1FF\r", .who = Who::Anyone, .line_17 = " OK !",
     .saved_as = "MY OUT.BIN", .saved_bytes = 0x100},
    {.name = "ByteAboveAsciiInTheName", .prepare = [](const std::string&) {},
     .typed = "\x82OUT.BIN\r100\r1FF\r", .who = Who::Anyone, .line_17 = " OK !",
     .saved_as = "\x82OUT.BIN", .saved_bytes = 0x100},
    // The field takes 30 characters; the rest of what was typed is not the name.
    {.name = "NameLongerThanItsField", .prepare = [](const std::string&) {},
     .typed = kLongName + "\r100\r1FF\r", .who = Who::Anyone, .line_17 = " OK !",
     .saved_as = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", .saved_bytes = 0x100},
    // The address fields take 6 digits: 1234567 is 123456, past the buffer's end.
    {.name = "AddressLongerThanItsField", .prepare = [](const std::string&) {},
     .typed = "OUT.BIN\r0\r1234567\r", .who = Who::Anyone, .line_17 = " OK !",
     .saved_as = "OUT.BIN", .saved_bytes = kBufferBytes},
    {.name = "ReadOnlyCurrentDirectory",
     .prepare = [](const std::string& d) { chmod(d.c_str(), 0555); },
     .typed = "OUT.BIN\r100\r1FF\r", .who = Who::OrdinaryUser, .line_17 = "File open error !",
     .saved_as = nullptr, .saved_bytes = 0},
    // Answered Y, an existing file the user may not write stays as it was.
    {.name = "ExistingReadOnlyFile",
     .prepare = [](const std::string& d) { write_file(d + "/OLD.BIN", "old", 0444); },
     .typed = "OLD.BIN\r100\r1FF\rY", .who = Who::OrdinaryUser, .line_17 = "File open error !",
     .saved_as = "OLD.BIN", .saved_bytes = 3},
};

class HostileSave : public ToolTest, public ::testing::WithParamInterface<SaveCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, HostileSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostileSave, EndsWithAClearMessageAndLosesNothing) {
    const SaveCase& c = GetParam();
    use_memory(kBufferBytes, kBufferFill);
    ASSERT_EQ(chmod(drive_c.path().c_str(), 0777), 0);
    c.prepare(drive_c.path());
    keys.type(c.typed).press(key::Esc);
    auto save = [&](Report& seen) {
        seen["returned"] = run([] { buffer_save(); }) ? "yes" : "no";
        seen["17"] = panel(17);
        if (c.saved_as) seen["saved"] = read_text(drive_c.file(c.saved_as));
        seen["files"] = std::to_string(dos_find("C:\\", "*.*", 0x37).size());
    };
    std::optional<Report> seen;
    if (c.who == Who::OrdinaryUser) {
        seen = as_ordinary_user(save);
        if (!seen) GTEST_SKIP() << "no ordinary user to run as";
    } else {
        seen = Report{{"child", "0"}};
        save(*seen);
    }
    chmod(drive_c.path().c_str(), 0755);
    ASSERT_EQ(seen->at("child"), "0");
    EXPECT_EQ(seen->at("returned"), "yes");
    EXPECT_EQ(seen->at("17"), c.line_17);
    if (c.saved_as) {
        EXPECT_EQ(seen->at("saved").size(), c.saved_bytes) << c.saved_as;
        if (c.saved_bytes == 3) {
            EXPECT_EQ(seen->at("saved"), "old");
        }
    } else {
        EXPECT_EQ(seen->at("files"), "0") << "a file was left behind";
    }
}

}  // namespace
}  // namespace lw::test
