// PARBURN's command line as any arguments (the input split at its NUL bytes): every
// line the rules refuse ends with the usage text and status 255 before the programmer
// is touched, and every line they take goes on to the insert prompt.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "parburn/parburn.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/headless.h"

namespace {

constexpr size_t kMaxArguments = 8;

// The rules: switches -Pn (n of 0, 1, 2) and -C -D -I -X -V in either case, then a
// command string of E B P V L R A, an input file for P and V (and A), an output file
// for R, two files for both.
bool refused(const std::vector<std::string>& arguments) {
    std::vector<const std::string*> positional;
    for (const std::string& argument : arguments) {
        if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) {
            const char letter =
                static_cast<char>(std::toupper(static_cast<unsigned char>(argument[1])));
            if (letter == 'P') {
                if (argument.size() < 3 || !std::strchr("012", argument[2])) return true;
            } else if (letter == '\0' || !std::strchr("CDIXV", letter)) {
                return true;
            }
        } else if (positional.size() == 3) {
            return true;
        } else {
            positional.push_back(&argument);
        }
    }
    if (positional.empty()) return true;
    bool reads = false, writes = false;
    for (char c : *positional[0]) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!std::strchr("EBPVLRA", letter)) return true;
        reads = reads || std::strchr("PVA", letter);
        writes = writes || letter == 'R';
    }
    if ((reads || writes) && positional.size() < 2) return true;
    return reads && writes && positional.size() < 3;
}

}  // namespace

LATCHWORK_FUZZ_TARGET(parburn_command_line) {
    using namespace lw;
    fuzz::scratch_enter();
    std::vector<std::string> arguments = fuzz::split_at_nul(data, size, kMaxArguments);
    if (arguments.size() == 1 && arguments[0].empty()) arguments.clear();
    std::vector<char*> argv{const_cast<char*>("parburn")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int status = 0;
    try {
        status = parburn_main(static_cast<int>(argv.size() - 1), argv.data());
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    if (refused(arguments)) {
        fuzz::check(status == 255, "a refused command line did not end with 255");
    } else {
        // Without a console no key comes: the run ends at the insert prompt.
        fuzz::check(status == kScriptEnded,
                    "a command line the rules take did not reach the prompt: status " +
                        std::to_string(status));
    }
}
