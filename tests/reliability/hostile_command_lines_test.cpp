// Hostile names and files on the command lines of CARDBURN and PARBURN, run as a script
// runs them: names with blanks, bytes above ASCII or hundreds of characters, folders
// given as files, files the user may not read, binary garbage and lines of hundreds of
// kilobytes as HEX, an output file in a read-only directory or on a full disk. Each ends
// with the program's own message and status 255, or does its work. And a simulated
// socket's state that does not load, cannot be read or cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/reliability/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

using Prepare = std::function<void(const std::string& work)>;

void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string garbage(size_t count) {
    std::string bytes;
    uint32_t x = 12345;
    for (size_t k = 0; k < count; ++k) {
        x = x * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(x >> 16));
    }
    return bytes;
}

enum class Who { Anyone, OrdinaryUser };

struct CommandCase {
    const char* name;
    const char* program;
    std::string arguments;  // as a shell reads them
    Prepare prepare;
    Who who;
    unsigned disk_blocks;   // the disk is full beyond this many 512-byte blocks; 0: not
    std::string output_ends;  // the end of what the program writes to standard output
    int status;
    // The simulated socket's state before the run (its folder), and what standard error
    // says of it then (SIM stands for the folder); the run leaves that state as it was.
    Prepare state = {};
    std::string error_says = {};
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

const std::string kLongName = std::string(300, 'n') + ".bin";
constexpr const char* kAborted = " - ERROR! Aborting...\nPress any key";
const std::string kDone = "\nDONE - BYE!\n";

const CommandCase kCases[] = {
    {.name = "CardburnNameWithBlanks", .program = "cardburn", .arguments = "'my fw.bin'",
     .prepare = [](const std::string& w) { write_file(w + "/my fw.bin", garbage(100)); },
     .who = Who::Anyone, .disk_blocks = 0, .output_ends = "All done...!\n", .status = 0},
    {.name = "CardburnNameAboveAscii", .program = "cardburn", .arguments = "'f\xC3\xA9.bin'",
     .prepare = [](const std::string& w) { write_file(w + "/f\xC3\xA9.bin", garbage(100)); },
     .who = Who::Anyone, .disk_blocks = 0, .output_ends = "All done...!\n", .status = 0},
    {.name = "CardburnNameOfHundredsOfCharacters", .program = "cardburn", .arguments = kLongName,
     .prepare = [](const std::string&) {}, .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = "Cant open input file " + kLongName, .status = 255},
    {.name = "CardburnFolderGivenAsAFile", .program = "cardburn", .arguments = "-e fw",
     .prepare = [](const std::string& w) { mkdir((w + "/fw").c_str(), 0755); },
     .who = Who::Anyone, .disk_blocks = 0, .output_ends = "Cant open input file fw",
     .status = 255},
    {.name = "CardburnFileTheUserMayNotRead", .program = "cardburn", .arguments = "fw.bin",
     .prepare = [](const std::string& w) { write_file(w + "/fw.bin", garbage(100), 0); },
     .who = Who::OrdinaryUser, .disk_blocks = 0, .output_ends = "Cant open input file fw.bin",
     .status = 255},
    {.name = "ParburnNameWithBlanks", .program = "parburn", .arguments = "R 'my out.hex'",
     .prepare = [](const std::string&) {}, .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = "\rWriting to file 'my out.hex'...\n" + kDone, .status = 0},
    {.name = "ParburnNameAboveAscii", .program = "parburn", .arguments = "R 'o\xC3\xA9.hex'",
     .prepare = [](const std::string&) {}, .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = "\rWriting to file 'o\xC3\xA9.hex'...\n" + kDone, .status = 0},
    {.name = "ParburnNameOfHundredsOfCharacters", .program = "parburn",
     .arguments = "P " + kLongName, .prepare = [](const std::string&) {}, .who = Who::Anyone,
     .disk_blocks = 0, .output_ends = "\rReading '" + kLongName + "'...\n" + kAborted,
     .status = 255},
    {.name = "ParburnMissingFile", .program = "parburn", .arguments = "V none.hex",
     .prepare = [](const std::string&) {}, .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = std::string("\rReading 'none.hex'...\n") + kAborted, .status = 255},
    {.name = "ParburnFolderGivenAsAFile", .program = "parburn", .arguments = "P fw.hex",
     .prepare = [](const std::string& w) { mkdir((w + "/fw.hex").c_str(), 0755); },
     .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = std::string("\rReading 'fw.hex'...\n") + kAborted, .status = 255},
    {.name = "ParburnBinaryGarbageAsHex", .program = "parburn", .arguments = "V fw.hex",
     .prepare = [](const std::string& w) { write_file(w + "/fw.hex", ":" + garbage(4096)); },
     .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = std::string("\rReading 'fw.hex'...\n") + kAborted, .status = 255},
    {.name = "ParburnHexLineOfHundredsOfKilobytes", .program = "parburn", .arguments = "P fw.hex",
     .prepare = [](const std::string& w) {
         write_file(w + "/fw.hex", ":10" + std::string(300000, '0') + "\n:00000001FF\n");
     },
     .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = std::string("\rReading 'fw.hex'...\n") + kAborted, .status = 255},
    {.name = "ParburnFileTheUserMayNotRead", .program = "parburn", .arguments = "P fw.hex",
     .prepare = [](const std::string& w) { write_file(w + "/fw.hex", ":00000001FF\n", 0); },
     .who = Who::OrdinaryUser, .disk_blocks = 0,
     .output_ends = std::string("\rReading 'fw.hex'...\n") + kAborted, .status = 255},
    {.name = "ParburnOutputInAReadOnlyDirectory", .program = "parburn",
     .arguments = "R locked/out.hex",
     .prepare = [](const std::string& w) { mkdir((w + "/locked").c_str(), 0555); },
     .who = Who::OrdinaryUser, .disk_blocks = 0,
     .output_ends = std::string("\rWriting to file 'locked/out.hex'...\n") + kAborted,
     .status = 255},
    {.name = "ParburnOutputOnAFullDisk", .program = "parburn", .arguments = "R out.hex",
     .prepare = [](const std::string&) {}, .who = Who::Anyone, .disk_blocks = 2,
     .output_ends = std::string("\rWriting to file 'out.hex'...\n") + kAborted, .status = 255},
};

const Prepare kFirmware = [](const std::string& w) { write_file(w + "/fw.bin", garbage(100)); };
// A state that does not load: binary garbage where socket.ini should be.
void garbage_state(const std::string& dir) {
    mkdir(dir.c_str(), 0777);
    write_file(dir + "/socket.ini", "\x7f" "ELF" + garbage(64));
}

// A simulated socket's state that cannot be read, written or loaded: the program says
// so on standard error in one line, runs on with an empty socket or without saving, and
// leaves the state as it found it. In an empty socket no part takes CARDBURN's first page.
const std::string kNoPartTookThePage =
    "PGM 0000: the part did not take the page (RDY/BSY never went low)\n";
const CommandCase kStateCases[] = {
    {.name = "CardburnStateThatDoesNotLoad", .program = "cardburn", .arguments = "-e fw.bin",
     .prepare = kFirmware, .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = kNoPartTookThePage, .status = 255, .state = garbage_state,
     .error_says = "cardburn: simulated socket in SIM not loaded (socket.ini line 1: expected "
                   "key = value): the socket is empty\n"},
    {.name = "CardburnStateTheUserMayNotRead", .program = "cardburn", .arguments = "-e fw.bin",
     .prepare = kFirmware, .who = Who::OrdinaryUser, .disk_blocks = 0,
     .output_ends = kNoPartTookThePage, .status = 255,
     .state = [](const std::string& sim) {
         write_file(sim + "/socket.ini", "[socket]\npart = at89s8253\n", 0);
     },
     .error_says = "cardburn: simulated socket in SIM not loaded (cannot open SIM/socket.ini: "
                   "Permission denied): the socket is empty\n"},
    {.name = "CardburnStateInAReadOnlyFolder", .program = "cardburn", .arguments = "-e fw.bin",
     .prepare = kFirmware, .who = Who::OrdinaryUser, .disk_blocks = 0,
     .output_ends = "All done...!\n", .status = 0,
     .state = [](const std::string& sim) { chmod(sim.c_str(), 0555); },
     .error_says = "cardburn: the simulated socket was not saved: cannot open SIM/lock: "
                   "Permission denied\n"},
    {.name = "CardburnStateFolderIsAFile", .program = "cardburn", .arguments = "-e fw.bin",
     .prepare = kFirmware, .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = kNoPartTookThePage, .status = 255,
     .state = [](const std::string& sim) {
         rmdir(sim.c_str());
         write_file(sim, "not a folder\n");
     },
     .error_says = "cardburn: simulated socket in SIM not loaded (cannot open SIM/lock: Not a "
                   "directory): the socket is empty\n"
                   "cardburn: the simulated socket was not saved: SIM is not a directory\n"},
    {.name = "ParburnStateThatDoesNotLoad", .program = "parburn", .arguments = "R out.hex",
     .prepare = [](const std::string&) {}, .who = Who::Anyone, .disk_blocks = 0,
     .output_ends = "\rWriting to file 'out.hex'...\n" + kDone, .status = 0,
     .state = [](const std::string& sim) { garbage_state(sim + "/lpt"); },
     .error_says = "parburn: simulated socket in SIM/lpt not loaded (socket.ini line 1: "
                   "expected key = value): the socket is empty\n"},
};

// The state as it lies: socket.ini's bytes (the printer-port socket's too), or the file
// that stands where the folder should.
std::string state_now(const std::string& sim) {
    struct stat info {};
    if (stat(sim.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return read_file(sim);
    return read_file(sim + "/socket.ini") + "|" + read_file(sim + "/lpt/socket.ini");
}

class HostileCommandLine : public ::testing::TestWithParam<CommandCase> {
protected:
    TempDir place;
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileCommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(States, HostileCommandLine, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostileCommandLine, EndsWithItsOwnMessageOrDoesItsWork) {
    const CommandCase& c = GetParam();
    std::string as_user;
    if (c.who == Who::OrdinaryUser && geteuid() == 0) {
        const std::optional<PlainUser> user = plain_user();
        if (!user) GTEST_SKIP() << "no ordinary user to run as";
        as_user = "setpriv --reuid=" + std::to_string(user->uid) + " --regid=" +
                  std::to_string(user->gid) + " --clear-groups ";
    }
    const std::string work = place.file("work"), sim = place.file("sim");
    for (const std::string& folder : {work, sim}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    ASSERT_EQ(chmod(place.path().c_str(), 0755), 0);
    c.prepare(work);
    if (c.state) c.state(sim);
    const std::string state_before = state_now(sim);
    // A key for each prompt: the insert prompt, "Press any key".
    write_file(place.file("keys"), "xx");
    // A full disk: writes past the limit fail (the limit's signal is ignored), as on a
    // disk without room. Standard output goes through a pipe, which has no such limit.
    const std::string disk =
        c.disk_blocks ? "trap '' XFSZ; ulimit -f " + std::to_string(c.disk_blocks) + "; " : "";
    const std::string program = std::string(LATCHWORK_BIN_DIR) + "/" + c.program;
    const std::string run = disk + as_user + "env -i PATH=/usr/bin:/bin HOME=" +
                            shell_quoted(work) + " LATCHWORK_SIM_DIR=" + shell_quoted(sim) +
                            " LATCHWORK_DRIVE_C=" + shell_quoted(work) +
                            " ASAN_OPTIONS=detect_leaks=0 " + shell_quoted(program) + " " +
                            c.arguments + " <" + shell_quoted(place.file("keys")) + " 2>" +
                            shell_quoted(place.file("err")) + "; echo $? >" +
                            shell_quoted(place.file("status"));
    ASSERT_EQ(shell_command("cd " + shell_quoted(work) + " && sh -c " + shell_quoted(run) +
                            " | cat >" + shell_quoted(place.file("out"))),
              0);
    int status = -1;
    std::ifstream(place.file("status")) >> status;
    std::ifstream in(place.file("out"), std::ios::binary);
    const std::string output(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(status, c.status) << output;
    ASSERT_GE(output.size(), c.output_ends.size()) << output;
    EXPECT_EQ(output.substr(output.size() - c.output_ends.size()), c.output_ends) << output;
    if (!c.state) return;
    chmod(sim.c_str(), 0777);
    std::string error_says = c.error_says;
    for (size_t at = error_says.find("SIM"); at != std::string::npos; at = error_says.find("SIM"))
        error_says.replace(at, 3, sim);
    EXPECT_EQ(read_file(place.file("err")), error_says);
    EXPECT_EQ(state_now(sim), state_before) << "the state changed";
}

}  // namespace
}  // namespace lw::test
