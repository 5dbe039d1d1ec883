// docs/guide.md is kept true by running it. Each "## " section starts in a fresh home
// folder; its marked blocks run in order, sharing that home, its simulated socket and
// its current directory:
//
//   <!-- run -->                 a console block: each "$ command" runs through sh, and
//                                the lines after it are its output (standard output and
//                                standard error);
//   <!-- screen: COMMAND | STEPS [| END [| hold]] -->
//                                a text block: COMMAND runs in an 80x25 tmux window,
//                                STEPS ("T ; 5 Enter ; wait *TYPE: Am29F040") are tmux
//                                keys, waits for a text ("wait TEXT") or for a text on
//                                a row ("row 16  OK !"), the last of them a wait, and the
//                                block is the screen after them. END are the keys that then end the program;
//                                with "hold" the program keeps running through the
//                                following blocks, so that a command can look at what
//                                it holds, and a screen whose COMMAND is "..." goes on
//                                with it; the next program, or the section's end, ends
//                                it with its END keys.
//
// The home folder stands as /home/tech in the outputs, the installed examples folder is
// the checkout's docs/examples, and the file dates of the file browser are not compared.
// LATCHWORK_UPDATE_GUIDE=1 writes the outputs and screens of this run into the guide.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

const std::string kGuide = std::string(LATCHWORK_SOURCE_DIR) + "/docs/guide.md";
const std::string kShownHome = "/home/tech";
const std::string kInstalledExamples = "/usr/share/doc/latchwork/examples";
const std::string kHeldProgram = "...";
constexpr int kWaitSeconds = 120;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        parts.push_back(trim(text.substr(from, at - from)));
    parts.push_back(trim(text.substr(from)));
    return parts;
}

// The text of line between prefix and suffix, when the line is exactly those three.
std::optional<std::string> between(const std::string& line, const std::string& prefix, const std::string& suffix) {
    if (line.size() < prefix.size() + suffix.size() || line.rfind(prefix, 0) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

enum class BlockKind { Run, Screen };

struct Block {
    BlockKind kind;
    int line;            // of the marker, for messages
    size_t body_begin;   // the text between the fences, as offsets into the guide
    size_t body_end;
    std::string command;  // Screen: the program's command line
    std::string steps;
    std::string end_keys;
    bool hold = false;
};

struct Section {
    std::string title;
    std::vector<Block> blocks;
};

// The sections with marked blocks, in the order of the guide; a marker without a fence
// after it is named in faults.
std::vector<Section> parse_guide(const std::string& text, std::vector<std::string>* faults = nullptr) {
    std::vector<Section> sections;
    std::istringstream lines(text);
    std::string line;
    size_t offset = 0;
    int number = 0;
    std::string title;
    Block pending{};
    bool marker_seen = false;
    bool in_body = false;
    while (std::getline(lines, line)) {
        const size_t line_begin = offset;
        offset += line.size() + 1;
        ++number;
        if (in_body) {
            if (line.rfind("```", 0) == 0) {
                pending.body_end = line_begin;
                if (sections.empty() || sections.back().title != title) sections.push_back({title, {}});
                sections.back().blocks.push_back(pending);
                in_body = false;
            }
            continue;
        }
        if (line.rfind("## ", 0) == 0) title = line.substr(3);
        if (marker_seen) {
            marker_seen = false;
            if (line.rfind("```", 0) != 0) {
                if (faults) faults->push_back("guide.md:" + std::to_string(pending.line) + ": no fence after the marker");
                continue;
            }
            pending.body_begin = offset;
            in_body = true;
            continue;
        }
        const bool run = line == "<!-- run -->";
        const std::optional<std::string> screen = between(line, "<!-- screen: ", " -->");
        if (!run && !screen) continue;
        pending = Block{};
        pending.line = number;
        pending.kind = run ? BlockKind::Run : BlockKind::Screen;
        if (screen) {
            const std::vector<std::string> fields = split(*screen, " | ");
            pending.command = fields[0];
            pending.steps = fields.size() > 1 ? fields[1] : "";
            pending.end_keys = fields.size() > 2 ? fields[2] : "";
            pending.hold = fields.size() > 3 && fields[3] == "hold";
        }
        marker_seen = true;
    }
    if (in_body && faults) faults->push_back("guide.md:" + std::to_string(pending.line) + ": the block is not closed");
    return sections;
}

// One section's run: a home of its own, its current directory, the program held open.
class SectionRun {
public:
    SectionRun() : cwd_(home_.path()) {}
    ~SectionRun() { release(); }

    // The output of one command, as the guide shows it.
    std::string run(const std::string& command) {
        const std::string cwd_file = scratch_.file("cwd");
        const std::string script = "cd " + shell_quoted(cwd_) + " && { " + in_checkout(command) +
                                   "\n} 2>&1; status=$?; pwd > " + shell_quoted(cwd_file) +
                                   "; exit $status";
        std::string output;
        shell_command(environment() + "sh -c " + shell_quoted(script) + " </dev/null", &output);
        std::string cwd = read_text(cwd_file);
        if (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
        if (!cwd.empty()) cwd_ = cwd;
        return as_shown(as_on_terminal(output));
    }

    // The screen of a program after the block's steps; "..." goes on with the program
    // the previous screen held.
    std::string screen(const Block& block) {
        if (block.command == kHeldProgram) {
            EXPECT_TRUE(terminal_) << "guide.md:" << block.line << ": no program is held";
            if (!terminal_) return "";
        } else {
            release();
            start(block.command);
        }
        for (const std::string& step : split(block.steps, " ; ")) {
            int row = 0;
            if (step.rfind("wait ", 0) == 0) {
                const std::string text = step.substr(5);
                EXPECT_TRUE(terminal_->wait_text(text, kWaitSeconds))
                    << "guide.md:" << block.line << ": no \"" << text << "\" on\n" << terminal_->screen();
            } else if (step.rfind("row ", 0) == 0 && std::sscanf(step.c_str(), "row %d", &row) == 1) {
                // The text starts after the one blank that follows the row number.
                const size_t blank = step.find(' ', 4);
                const std::string text = blank == std::string::npos ? "" : step.substr(blank + 1);
                EXPECT_TRUE(terminal_->wait_row(row, text, kWaitSeconds))
                    << "guide.md:" << block.line << ": no \"" << text << "\" on row " << row << " of\n"
                    << terminal_->screen();
            } else if (!step.empty()) {
                terminal_->send(step);
            }
        }
        const std::string shown = settled_screen();
        if (!block.end_keys.empty()) end_keys_ = block.end_keys;
        if (!block.hold) release();
        return as_shown(shown);
    }

    // Ends a program held open: its end keys, then its exit.
    void release() {
        if (!terminal_) return;
        if (!end_keys_.empty()) {
            terminal_->send(end_keys_);
            EXPECT_TRUE(wait_until([&] { return !read_text(status_file_).empty(); }, kWaitSeconds))
                << "the program did not end after " << end_keys_ << ":\n" << terminal_->screen();
        }
        terminal_.reset();
        end_keys_.clear();
    }

private:
    void start(const std::string& command) {
        terminal_ = std::make_unique<TmuxSession>("guide");
        status_file_ = scratch_.file("status");
        std::remove(status_file_.c_str());
        const std::string script = "cd " + shell_quoted(cwd_) + " && " + in_checkout(command) +
                                   "; echo $? > " + shell_quoted(status_file_) + "; sleep 600";
        terminal_->start(environment() + "sh -c " + shell_quoted(script));
    }

    std::string environment() const {
        return "env -i HOME=" + shell_quoted(home_.path()) + " PATH=" +
               shell_quoted(std::string(LATCHWORK_BIN_DIR) + ":/usr/bin:/bin") +
               " SHELL=/bin/sh TERM=xterm-256color LC_ALL=C.UTF-8 ";
    }
    std::string in_checkout(const std::string& command) const {
        return replace_all(replace_all(command, kInstalledExamples, LATCHWORK_SOURCE_DIR "/docs/examples"),
                           kShownHome, home_.path());
    }
    std::string as_shown(const std::string& text) const { return replace_all(text, home_.path(), kShownHome); }
    // A line rewritten in place after carriage returns shows as a terminal leaves it:
    // each new form over the old from the first column, the old one's tail after it.
    static std::string as_on_terminal(const std::string& output) {
        std::string shown;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            std::string row;
            std::istringstream forms(line);
            std::string form;
            while (std::getline(forms, form, '\r')) row.replace(0, std::min(form.size(), row.size()), form);
            shown += row + "\n";
        }
        return shown;
    }

    // The screen once it has stopped changing, lines without their trailing blanks.
    std::string settled_screen() {
        std::string last = terminal_->screen();
        int same = 0;
        wait_until(
            [&] {
                const std::string now = terminal_->screen();
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 6;
            },
            kWaitSeconds);
        std::string shown;
        std::istringstream lines(last);
        std::string line;
        while (std::getline(lines, line)) shown += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        while (shown.size() >= 2 && shown.substr(shown.size() - 2) == "\n\n") shown.pop_back();
        return shown;
    }

    TempDir home_, scratch_;
    std::string cwd_;
    std::unique_ptr<TmuxSession> terminal_;
    std::string status_file_;
    std::string end_keys_;
};

// What a run block says: its commands, and the body with each command's output as it
// came this time.
std::string replay_run_block(SectionRun& run, const std::string& body) {
    std::string replayed;
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("$ ", 0) != 0) continue;
        replayed += line + "\n" + run.run(line.substr(2));
    }
    return replayed;
}

// The file browser's dates (" MM-DD-YY" before a blank or a line end) are the day the
// files were copied.
std::string without_dates(std::string screen) {
    const auto digit = [&](size_t at) { return std::isdigit(static_cast<unsigned char>(screen[at])) != 0; };
    for (size_t at = 0; at + 9 <= screen.size(); ++at) {
        const bool date = screen[at] == ' ' && digit(at + 1) && digit(at + 2) && screen[at + 3] == '-' &&
                          digit(at + 4) && digit(at + 5) && screen[at + 6] == '-' && digit(at + 7) &&
                          digit(at + 8) && (at + 9 == screen.size() || screen[at + 9] == ' ' || screen[at + 9] == '\n');
        if (date) screen.replace(at + 1, 8, "MM-DD-YY");
    }
    return screen;
}

bool updating() {
    const char* update = std::getenv("LATCHWORK_UPDATE_GUIDE");
    return update && std::string(update) == "1";
}

// Writes the new bodies of one section's blocks into the guide, last block first so that
// the offsets before it stay valid.
void update_guide(size_t section, const std::vector<std::string>& bodies) {
    std::string text = read_text(kGuide);
    const std::vector<Section> sections = parse_guide(text);
    ASSERT_LT(section, sections.size());
    const std::vector<Block>& blocks = sections[section].blocks;
    ASSERT_EQ(blocks.size(), bodies.size());
    for (size_t i = blocks.size(); i-- > 0;)
        text.replace(blocks[i].body_begin, blocks[i].body_end - blocks[i].body_begin, bodies[i]);
    std::ofstream(kGuide, std::ios::binary) << text;
}

class GuideSection : public testing::TestWithParam<size_t> {};

TEST_P(GuideSection, ItsCommandsAndScreensShowWhatTheProgramsShow) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    const std::string text = read_text(kGuide);
    const std::vector<Section> sections = parse_guide(text);
    ASSERT_LT(GetParam(), sections.size());
    const Section& section = sections[GetParam()];
    SectionRun run;
    std::vector<std::string> bodies;
    for (const Block& block : section.blocks) {
        const std::string body = text.substr(block.body_begin, block.body_end - block.body_begin);
        std::string now;
        if (block.kind == BlockKind::Run) {
            now = replay_run_block(run, body);
            if (!updating()) {
                EXPECT_EQ(now, body) << "guide.md:" << block.line;
            }
        } else {
            now = run.screen(block);
            if (!updating()) {
                EXPECT_EQ(without_dates(now), without_dates(body)) << "guide.md:" << block.line;
            }
        }
        bodies.push_back(now);
    }
    run.release();
    if (updating()) update_guide(GetParam(), bodies);
}

std::vector<size_t> section_indexes() {
    std::vector<size_t> indexes(parse_guide(read_text(kGuide)).size());
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    return indexes;
}

std::string section_name(const testing::TestParamInfo<size_t>& info) {
    const std::vector<Section> sections = parse_guide(read_text(kGuide));
    std::string name = std::to_string(info.param) + "_";
    for (char c : sections[info.param].title) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideSection, testing::ValuesIn(section_indexes()), section_name);

TEST(GuideMarkers, EachStandsBeforeAClosedBlockAndEveryScreenNamesItsProgramAndEndsOnAWait) {
    std::vector<std::string> faults;
    const std::vector<Section> sections = parse_guide(read_text(kGuide), &faults);
    std::string listed;
    for (const std::string& fault : faults) listed += fault + "\n";
    EXPECT_EQ(listed, "");
    ASSERT_FALSE(sections.empty()) << "guide.md has no marked blocks";
    for (const Section& section : sections) {
        for (const Block& block : section.blocks) {
            if (block.kind == BlockKind::Screen) {
                EXPECT_FALSE(block.command.empty()) << "guide.md:" << block.line << ": a screen needs a command";
                // A screen taken after keys without a wait may show the program before it
                // has answered them, on a loaded machine.
                const std::string last = split(block.steps, " ; ").back();
                EXPECT_TRUE(last.rfind("wait ", 0) == 0 || last.rfind("row ", 0) == 0)
                    << "guide.md:" << block.line << ": the steps end with keys, not with a wait";
            }
        }
    }
}

}  // namespace
}  // namespace lw::test
