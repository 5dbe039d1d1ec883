// The manual pages: each program has one that man renders without a warning, with the
// sections a user looks for, and naming every environment variable and file that the
// program's own --help names (latchsim: every command and option of its help).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

const char* const kPrograms[] = {"flashsec", "picsec",  "s8253sec", "c051sec",
                                 "hwtest",   "parburn", "cardburn", "latchsim"};

std::string page_path(const std::string& program) {
    return std::string(LATCHWORK_SOURCE_DIR) + "/man/" + program + ".1";
}

struct Rendered {
    int status;
    std::string text;      // standard output
    std::string warnings;  // standard error
};

// The page as man shows it on an 80-column terminal; for looking up names, without
// hyphenation, so that they stay whole.
enum class Hyphens { AsUsual, Off };

Rendered render(const std::string& program, Hyphens hyphens = Hyphens::Off) {
    TempDir scratch;
    const std::string errors = scratch.file("stderr");
    Rendered rendered{};
    rendered.status =
        shell_command(std::string("MANWIDTH=80 LC_ALL=C.UTF-8 ") +
                          (hyphens == Hyphens::Off ? "MANROFFOPT=-rHY=0 " : "") +
                          "man --warnings -E UTF-8 -l " + shell_quoted(page_path(program)) + " 2>" +
                          shell_quoted(errors),
                      &rendered.text);
    shell_command("cat " + shell_quoted(errors), &rendered.warnings);
    return rendered;
}

std::string help_of(const std::string& command) {
    std::string out;
    EXPECT_EQ(shell_command(command + " 2>&1", &out), 0) << command;
    return out;
}

std::string program_path(const std::string& program) {
    return shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/" + program);
}

// Every word in text that begins with prefix and goes on with characters of tail.
std::set<std::string> words_from(const std::string& text, const std::string& prefix, const std::string& tail) {
    std::set<std::string> found;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const size_t end = text.find_first_not_of(tail, at + prefix.size());
        found.insert(text.substr(at, end - at));
    }
    return found;
}

const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";

// The commands of latchsim's overview: the lines "  name ...".
std::set<std::string> overview_commands(const std::string& overview) {
    std::set<std::string> commands;
    std::istringstream lines(overview);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || kLower.find(line[2]) == std::string::npos)
            continue;
        commands.insert(line.substr(2, line.find_first_not_of(kLower, 2) - 2));
    }
    return commands;
}

// The files the usage lists: the first word of each line under "Files:", without the
// angle brackets and comma of a placeholder ("<hexfile>,").
std::set<std::string> help_files(const std::string& help) {
    std::set<std::string> files;
    std::istringstream lines(help.substr(help.find("Files:\n") + 7));
    std::string line;
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '(') continue;
        std::erase_if(first, [](char c) { return c == '<' || c == '>' || c == ','; });
        files.insert(first);
    }
    return files;
}

class ManPage : public testing::TestWithParam<const char*> {};

TEST_P(ManPage, RendersWithoutWarningsAndHasTheSectionsOfAProgramPage) {
    const std::string program = GetParam();
    const Rendered page = render(program, Hyphens::AsUsual);
    ASSERT_EQ(page.status, 0) << page.warnings;
    EXPECT_EQ(page.warnings, "");
    const std::string name = "NAME\n       " + program + " ";
    const size_t at = page.text.find(name);
    ASSERT_NE(at, std::string::npos) << page.text;
    const size_t dash = page.text.find_first_not_of(' ', at + name.size());
    EXPECT_EQ(page.text.compare(dash, 2, "- "), 0) << page.text;
    for (const char* section : {"\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nENVIRONMENT\n", "\nFILES\n",
                                "\nEXIT STATUS\n", "\nSEE ALSO\n"})
        EXPECT_NE(page.text.find(section), std::string::npos) << program << " lacks" << section;
}

TEST_P(ManPage, NamesEveryEnvironmentVariableAndFileOfTheProgramsHelp) {
    const std::string program = GetParam();
    const std::string text = render(program).text;
    const std::string help = help_of(program_path(program) + " --help");
    const std::set<std::string> variables = words_from(help, "LATCHWORK_", kUpper);
    ASSERT_FALSE(variables.empty()) << help;
    for (const std::string& variable : variables)
        EXPECT_NE(text.find(variable), std::string::npos) << program << "(1) lacks " << variable;
    if (program == "latchsim") return;
    for (const std::string& file : help_files(help))
        EXPECT_NE(text.find(file), std::string::npos) << program << "(1) lacks " << file;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(LatchsimManPage, NamesEveryCommandAndEveryOptionOfItsHelp) {
    const std::string text = render("latchsim").text;
    const std::string overview = help_of(program_path("latchsim") + " --help");
    const std::set<std::string> commands = overview_commands(overview);
    ASSERT_GE(commands.size(), 5u) << overview;
    for (const std::string& command : commands) {
        EXPECT_NE(text.find("\n       " + command + " "), std::string::npos) << "no entry for " << command;
        const std::string help = help_of(program_path("latchsim") + " " + command + " --help");
        for (const std::string& option : words_from(help, "--", kLower + "-"))
            EXPECT_NE(text.find(option), std::string::npos) << "latchsim(1) lacks " << command << " " << option;
    }
    for (const std::string& option : words_from(overview, "--", kLower + "-"))
        EXPECT_NE(text.find(option), std::string::npos) << "latchsim(1) lacks " << option;
}

}  // namespace
}  // namespace lw::test
