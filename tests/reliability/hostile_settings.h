// A settings file that is hostile or cannot be written, in every section program: a
// line of hundreds of kilobytes, binary garbage, indexes far outside the tables, a file
// the user may not read, a full disk and a read-only directory at quit. The program
// starts on its defaults where the file gives nothing it can use, quits normally, and
// leaves a settings file it wrote whole, or the old one as it was.
//
// The section programs keep their operations under the same names, so no test program
// links two of them: each one's test folder defines kSectionUnderTest and includes this.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/console.h"
#include "tests/reliability/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/harness.h"

namespace lw::test {

struct Section {
    const char* name;
    ProgramMain main;
    const char* settings;  // its settings file
};
extern const Section kSectionUnderTest;

namespace {

enum class Who { Anyone, OrdinaryUser };
enum class Afterwards { Written, Unchanged, None };

constexpr const char* kDefaultsWritten = "E\r\n0\r\n0\r\n0\r\n0\r\n";

struct SettingsCase {
    const char* name;
    std::string text;     // the settings file the program starts with (none when empty)
    mode_t mode;          // its mode
    Who who;
    rlim_t disk_bytes;    // the disk is full beyond this many bytes of a file; 0: not
    bool read_only_dir;   // the working directory is read-only at quit
    bool defaults;        // the program starts as without a settings file
    Afterwards afterwards;
};
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

std::string garbage_without_digits(size_t count) {
    std::string bytes;
    for (size_t k = 0; k < count; ++k) bytes.push_back(static_cast<char>(0x80 + (k * 37) % 0x7F));
    return bytes;
}

const SettingsCase kCases[] = {
    {.name = "LineOfHundredsOfKilobytes", .text = std::string(300000, '7') + "\n", .mode = 0644,
     .who = Who::Anyone, .disk_bytes = 0, .read_only_dir = false, .defaults = true,
     .afterwards = Afterwards::Written},
    {.name = "BinaryGarbage", .text = garbage_without_digits(4096), .mode = 0644,
     .who = Who::Anyone, .disk_bytes = 0, .read_only_dir = false, .defaults = true,
     .afterwards = Afterwards::Written},
    {.name = "IndexesFarOutsideTheTables", .text = "E\r\n30000\r\n-7\r\n0\r\n0\r\n",
     .mode = 0644, .who = Who::Anyone, .disk_bytes = 0, .read_only_dir = false,
     .defaults = true, .afterwards = Afterwards::Written},
    // The reserved lines are not read: what the program writes differs in them alone.
    {.name = "FileTheUserMayNotRead", .text = "E\r\n0\r\n0\r\n5\r\n5\r\n", .mode = 0,
     .who = Who::OrdinaryUser, .disk_bytes = 0, .read_only_dir = false, .defaults = true,
     .afterwards = Afterwards::Unchanged},
    {.name = "FullDiskAtQuit", .text = "E\r\n0\r\n0\r\n5\r\n5\r\n", .mode = 0644,
     .who = Who::Anyone, .disk_bytes = 4, .read_only_dir = false, .defaults = true,
     .afterwards = Afterwards::Unchanged},
    {.name = "ReadOnlyDirectoryAtQuit", .text = "", .mode = 0644, .who = Who::OrdinaryUser,
     .disk_bytes = 0, .read_only_dir = true, .defaults = true, .afterwards = Afterwards::None},
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the program to its first key and quits with Q; what the header rows showed then,
// the status, and the settings file afterwards.
void start_and_quit(const Section& section, const SettingsCase& c, Report& seen) {
    ProgramRun run;
    const std::string path = run.work.file(section.settings);
    if (!c.text.empty()) {
        std::ofstream(path, std::ios::binary) << c.text;
        chmod(path.c_str(), c.mode);
    }
    std::string header;
    console_set_wait_hook([&] {
        if (header.empty()) header = screen_text(1) + screen_text(2) + screen_text(3);
        if (c.read_only_dir) chmod(run.work.path().c_str(), 0555);
    });
    run.keys.type("Q");
    std::unique_ptr<FileSizeLimit> full_disk;
    if (c.disk_bytes) full_disk = std::make_unique<FileSizeLimit>(c.disk_bytes);
    seen["status"] = std::to_string(run.run(section.main, section.name));
    full_disk.reset();
    console_set_wait_hook(nullptr);
    chmod(run.work.path().c_str(), 0755);
    chmod(path.c_str(), 0644);
    seen["header"] = header;
    seen["exists"] = access(path.c_str(), F_OK) == 0 ? "yes" : "no";
    seen["settings"] = file_text(path);
    const std::filesystem::directory_iterator files(run.work.path());
    seen["leftovers"] = std::to_string(std::distance(begin(files), end(files)));
}

class HostileSettings : public ::testing::TestWithParam<SettingsCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, HostileSettings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostileSettings, StartsOnWhatItCanUseQuitsNormallyAndLeavesAWholeFile) {
    const Section& section = kSectionUnderTest;
    const SettingsCase& c = GetParam();
    Report reference;
    const SettingsCase none{.name = "none", .text = "", .mode = 0644, .who = Who::Anyone,
                            .disk_bytes = 0, .read_only_dir = false, .defaults = true,
                            .afterwards = Afterwards::Written};
    start_and_quit(section, none, reference);
    ASSERT_EQ(reference.at("settings"), kDefaultsWritten);

    std::optional<Report> seen;
    if (c.who == Who::OrdinaryUser) {
        seen = as_ordinary_user([&](Report& r) { start_and_quit(section, c, r); });
        if (!seen) GTEST_SKIP() << "no ordinary user to run as";
    } else {
        seen = Report{{"child", "0"}};
        start_and_quit(section, c, *seen);
    }
    ASSERT_EQ(seen->at("child"), "0");
    EXPECT_EQ(seen->at("status"), "0");
    if (c.defaults) {
        EXPECT_EQ(seen->at("header"), reference.at("header"));
    }
    switch (c.afterwards) {
    case Afterwards::Written: EXPECT_EQ(seen->at("settings"), kDefaultsWritten); break;
    case Afterwards::Unchanged: EXPECT_EQ(seen->at("settings"), c.text); break;
    case Afterwards::None: EXPECT_EQ(seen->at("exists"), "no"); break;
    }
    // Only the settings file, if any: no new settings left half way beside it.
    EXPECT_EQ(seen->at("leftovers"), seen->at("exists") == "yes" ? "1" : "0");
}

}  // namespace
}  // namespace lw::test
