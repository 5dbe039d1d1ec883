// Each program through a typical session in a scratch tree that is all it knows of the
// machine (its home, its working directory, its temporary folder): the files it creates
// or changes are its settings file, C:\BUFF.TMP, the simulated socket's state, the VCD
// trace asked for and the files the user names, and nothing else. Where strace is
// installed, the same holds for every file the program opens for writing anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// One step of a session: keys as tmux names them, then a text to wait for on a row.
struct Step {
    const char* keys;
    int row;
    const char* text;
};

struct Session {
    const char* name;
    const char* program;
    const char* arguments;        // a plain program's command line; "" for a full-screen one
    std::vector<Step> steps;      // a full-screen program's keys
    const char* settings;         // its settings file in the working directory, or nullptr
    std::vector<const char*> named;  // files the user names, in the working directory
    bool vcd;                     // run with LATCHWORK_VCD=trace.vcd
    const char* environment = "";  // more of it, "NAME=value ..."
    const char* input = "";        // a plain program's standard input
    const char* settings_before = "";  // the settings file as the last run left it
    const char* socket = "";       // the socket's folder in the state directory
    bool buffer_file = false;      // works on C:\BUFF.TMP
};
void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

// Load a file, program it, save a range, fill in the command-line editor, quit.
std::vector<Step> section_session(const char* program_question) {
    return {
        {"", 25, "Select function ?"},
        {"2", 14, "File name:"},
        {"FW.BIN Enter", 15, "<B>in,<I>ntel HEX"},
        {"B", 16, "Load address"},
        {"Enter", 18, "Ok !   END ADDR."},
        {"Enter", 25, "Select function ?"},
        {"P", 0, program_question},
        {"Y", 0, " OK !"},
        {"Enter", 25, "Select function ?"},
        {"3", 13, "File name:"},
        {"OUT.BIN Enter", 14, "Start address"},
        {"1000 Enter", 15, "End address"},
        {"10FF Enter", 17, " OK !"},
        {"Enter", 25, "Select function ?"},
        {"4", 0, "EDITING COMMAND SUMMARY"},
        {"F Space 0,FF,AA Enter", 0, "=="},
        {"Q Enter", 25, "Select function ?"},
        {"Q", 0, ""},
    };
}

const Session kSessions[] = {
    {.name = "Flashsec", .program = "flashsec", .arguments = "",
     .steps = section_session("Ready to program"), .settings = "FLASHSEC.DAT",
     .named = {"OUT.BIN"}, .vcd = false},
    // Far memory too short for the buffer: FLASHSEC works on C:\BUFF.TMP.
    {.name = "FlashsecOnTheBufferFile", .program = "flashsec", .arguments = "",
     .steps = section_session("Ready to program"), .settings = "FLASHSEC.DAT",
     .named = {"OUT.BIN"}, .vcd = false, .environment = "LATCHWORK_FAR_HEAP=1000",
     .buffer_file = true},
    // The type of the part in the socket, PARBURNF84A, chosen in a run before.
    {.name = "Picsec", .program = "picsec", .arguments = "",
     .steps = section_session("Ready to program"), .settings = "PICSEC.DAT",
     .named = {"OUT.BIN"}, .vcd = false, .settings_before = "E\r\n0\r\n20\r\n0\r\n0\r\n"},
    {.name = "S8253sec", .program = "s8253sec", .arguments = "",
     .steps = section_session("Ready to program"), .settings = "S8253SEC.DAT",
     .named = {"OUT.BIN"}, .vcd = true},
    {.name = "C051sec", .program = "c051sec", .arguments = "",
     .steps = section_session("Ready to program"), .settings = "C051SEC.DAT",
     .named = {"OUT.BIN"}, .vcd = false},
    {.name = "Hwtest", .program = "hwtest", .arguments = "",
     .steps = {{"", 25, "Select function ?"},
               {"H", 19, "STEP  1: P9"},
               {"S S", 19, "STEP  3:"},
               {"Enter", 25, "Select function ?"},
               {"Q", 0, ""}},
     .settings = nullptr, .named = {}, .vcd = false},
    {.name = "Cardburn", .program = "cardburn", .arguments = "-e FW.BIN", .steps = {},
     .settings = nullptr, .named = {}, .vcd = true},
    // Reads the part into the file named, after the key at the insert prompt.
    {.name = "Parburn", .program = "parburn", .arguments = "R OUT.HEX", .steps = {},
     .settings = nullptr, .named = {"OUT.HEX"}, .vcd = false, .input = "x", .socket = "lpt/"},
};

// Every entry under root, by its path relative to root: its kind, and for a file its
// size, modification time and a hash of its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            entries[path] = "folder";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        entries[path] = std::to_string(bytes.size()) + " bytes, " +
                        std::to_string(entry.last_write_time().time_since_epoch().count()) +
                        ", " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return entries;
}

// What is new, changed or gone between two snapshots.
std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [path, what] : after) {
        auto old = before.find(path);
        if (old == before.end()) changed.push_back(path);
        else if (old->second != what) changed.push_back(path);
    }
    for (const auto& [path, what] : before)
        if (!after.count(path)) changed.push_back(path);
    return changed;
}

constexpr const char* kDriveC = "home/.local/share/latchwork/drive_c";
constexpr const char* kStateDir = "home/.local/state/latchwork/sim";

class FilesWritten : public ::testing::TestWithParam<Session> {
protected:
    // The places a program may write: the ones the session allows, and the folders that
    // hold drive C: and the simulated socket, made on first use.
    bool allowed(const std::string& path) const {
        const Session& session = GetParam();
        std::set<std::string> places = {std::string(kDriveC) + "/BUFF.TMP"};
        for (std::string folder : {std::string(kDriveC), std::string(kStateDir)})
            for (; folder != "home"; folder = fs::path(folder).parent_path().string())
                places.insert(folder);
        if (session.settings) places.insert(std::string("work/") + session.settings);
        for (const char* name : session.named) places.insert(std::string("work/") + name);
        if (session.vcd) places.insert("work/trace.vcd");
        if (places.count(path)) return true;
        const std::string state = std::string(kStateDir) + "/";
        return path.compare(0, state.size(), state) == 0;
    }

    // The program's command with an environment of the scratch tree only.
    std::string command(const std::string& trace_log) const {
        const Session& session = GetParam();
        std::string env =
            "env -i PATH=/usr/bin:/bin TERM=xterm-256color ASAN_OPTIONS=detect_leaks=0 HOME=" +
            shell_quoted(home()) + " TMPDIR=" + shell_quoted(tree.file("tmp"));
        if (session.vcd) env += " LATCHWORK_VCD=trace.vcd";
        if (*session.environment) env += std::string(" ") + session.environment;
        std::string run = std::string(LATCHWORK_BIN_DIR) + "/" + session.program;
        if (!trace_log.empty())
            run = "strace -f -qq --seccomp-bpf -e trace=%file -o " + shell_quoted(trace_log) +
                  " " + run;
        return "cd " + shell_quoted(tree.file("work")) + " && " + env + " " + run + " " +
               session.arguments;
    }

    std::string home() const { return tree.file("home"); }

    // Runs the session; the program's exit status.
    int run_session(const std::string& trace_log) {
        const Session& session = GetParam();
        const std::string status_file = outside.file("status");
        if (session.steps.empty()) {
            const std::string input = outside.file("in");
            std::ofstream(input) << session.input;
            return shell_command(command(trace_log) + " <" + shell_quoted(input) + " >" +
                                 shell_quoted(outside.file("out")) + " 2>&1");
        }
        TmuxSession terminal(std::string("files-") + session.program);
        terminal.start(command(trace_log) + "; echo $? > " + shell_quoted(status_file) +
                       "; sleep 60");
        for (const Step& step : session.steps) {
            if (*step.keys) terminal.send(step.keys);
            if (!*step.text) continue;
            const bool shown = step.row > 0 ? terminal.wait_row(step.row, step.text, 60)
                                            : terminal.wait_text(step.text, 60);
            if (!shown) {
                ADD_FAILURE() << "after " << step.keys << ", no " << step.text << "\n"
                              << terminal.screen();
                return -1;
            }
        }
        std::string status;
        wait_until([&] {
            std::ifstream in(status_file);
            return static_cast<bool>(in >> status);
        }, 30);
        return status.empty() ? -1 : std::stoi(status);
    }

    // The paths a traced run opened for writing, made, renamed or removed, as the trace
    // names them (relative ones are the working directory's).
    std::vector<std::string> written_by_trace(const std::string& trace_log) const {
        std::ifstream in(trace_log);
        const std::regex writing(
            R"(^\d+ +(open|openat|creat|mkdir|mkdirat|rename|renameat2?|link|linkat|symlink|)"
            R"(symlinkat|unlink|unlinkat|rmdir|truncate|chmod|fchmodat|chown|fchownat|)"
            R"(utimensat)\((.*)\) += \d+)");
        const std::regex quoted("\"((?:[^\"\\\\]|\\\\.)*)\"");
        std::vector<std::string> paths;
        for (std::string line; std::getline(in, line);) {
            std::smatch call;
            if (!std::regex_search(line, call, writing)) continue;
            const std::string name = call[1], arguments = call[2];
            const bool opens = name == "open" || name == "openat";
            if (opens && arguments.find("O_WRONLY") == std::string::npos &&
                arguments.find("O_RDWR") == std::string::npos &&
                arguments.find("O_CREAT") == std::string::npos)
                continue;
            for (std::sregex_iterator it(arguments.begin(), arguments.end(), quoted), end;
                 it != end; ++it) {
                std::string path = (*it)[1];
                if (!path.empty() && path[0] != '/') path = tree.file("work") + "/" + path;
                paths.push_back(path);
                if (opens || name == "creat" || name.rfind("mkdir", 0) == 0) break;
            }
        }
        return paths;
    }

    TempDir tree, outside;
};

INSTANTIATE_TEST_SUITE_P(Programs, FilesWritten, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FilesWritten, ATypicalSessionWritesOnlyItsOwnFilesAndThoseTheUserNames) {
    const Session& session = GetParam();
    if (!session.steps.empty() && !tmux_installed()) GTEST_SKIP() << "tmux is missing";
    for (const char* folder : {"home", "work", "tmp"}) fs::create_directory(tree.file(folder));
    std::ofstream(tree.file("work/FW.BIN"), std::ios::binary) << std::string(0x1000, '\x1A');
    if (*session.settings_before)
        std::ofstream(tree.file(std::string("work/") + session.settings), std::ios::binary)
            << session.settings_before;
    const bool traced = shell_command("command -v strace >/dev/null 2>&1") == 0;
    const std::string trace_log = traced ? outside.file("trace") : "";

    const fs::path root = fs::canonical(tree.path());
    const auto before = snapshot(root);
    EXPECT_EQ(run_session(trace_log), 0);
    const std::vector<std::string> changed = changes(before, snapshot(root));

    std::string listing;
    for (const std::string& path : changed) listing += "\n  " + path;
    for (const std::string& path : changed)
        EXPECT_TRUE(allowed(path)) << path << " is none of the program's files; the session "
                                   << "changed:" << listing;
    // The session did its work: what it was asked to write is there.
    auto wrote = [&](const std::string& path) {
        return std::find(changed.begin(), changed.end(), path) != changed.end();
    };
    EXPECT_TRUE(wrote(std::string(kStateDir) + "/" + session.socket + "lastrun.ini")) << listing;
    std::vector<std::string> asked;
    if (session.settings) asked.push_back(std::string("work/") + session.settings);
    for (const char* name : session.named) asked.push_back(std::string("work/") + name);
    if (session.vcd) asked.push_back("work/trace.vcd");
    if (session.buffer_file) asked.push_back(std::string(kDriveC) + "/BUFF.TMP");
    for (const std::string& path : asked) EXPECT_TRUE(wrote(path)) << path << listing;

    if (!traced) return;
    const std::string tree_root = root.string() + "/";
    for (const std::string& path : written_by_trace(trace_log)) {
        if (path.compare(0, 5, "/dev/") == 0) continue;  // the terminal, /dev/null
        const fs::path where = fs::weakly_canonical(path);
        const std::string inside = where.string();
        EXPECT_EQ(inside.compare(0, tree_root.size(), tree_root), 0)
            << path << " is written outside the scratch tree";
    }
}

}  // namespace
}  // namespace lw::test
