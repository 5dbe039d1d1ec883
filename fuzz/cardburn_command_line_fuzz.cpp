// CARDBURN's command line as any arguments (the input split at its NUL bytes): the
// switches and the file name come out as the rules say, and the file name, a DOS path,
// resolves inside the only drive there is, however many ".." it holds.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cardburn/cardburn.h"
#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "platform/dos.h"

namespace {

constexpr size_t kMaxArguments = 32;

bool inside(const std::string& path, const std::string& root) {
    return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

}  // namespace

LATCHWORK_FUZZ_TARGET(cardburn_command_line) {
    using namespace lw;
    const std::string& root = fuzz::scratch_enter();
    // Something for the names to find: a file, a folder with a file in it.
    mkdir(fuzz::scratch_path("SUB").c_str(), 0755);
    fuzz::write_host(fuzz::scratch_path("SUB/FW.BIN"), "\x02\x00", 2);
    fuzz::write_host(fuzz::scratch_path("FW.BIN"), "\x02\x00", 2);

    std::vector<std::string> arguments = fuzz::split_at_nul(data, size, kMaxArguments);
    std::vector<char*> argv{const_cast<char*>("cardburn")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const CardburnLine line = cardburn_parse(static_cast<int>(argv.size() - 1), argv.data());

    bool erase = false;
    const char* first_file = nullptr;
    int files = 0;
    for (std::string& argument : arguments) {
        if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) {
            erase = erase || (argument.size() > 1 && (argument[1] == 'e' || argument[1] == 'E'));
        } else if (files++ == 0) {
            first_file = argument.c_str();
        }
    }
    fuzz::check(line.erase == erase, "the erase switch read wrongly");
    fuzz::check(line.file == first_file, "not the first file name");
    fuzz::check(line.two_files == (files > 1), "a second file name read wrongly");
    if (!line.file || line.two_files) return;

    std::string host;
    if (dos_to_host(line.file, host))
        fuzz::check(inside(host, root), std::string(line.file) + " reaches " + host);
    if (DosFile* file = dos_open(line.file, "rb")) dos_close(file);
}
