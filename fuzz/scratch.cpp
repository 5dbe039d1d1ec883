#include "fuzz/scratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/exit.h"

namespace lw::fuzz {

namespace {

struct ScratchWorld {
    std::string root;
    VirtualClock clock;

    ScratchWorld() {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
        if (base.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp && *tmp ? tmp : "/tmp";
        }
        std::string pattern = base + "/latchwork-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("latchwork fuzz scratch directory");
            std::abort();
        }
        root = std::filesystem::canonical(pattern).string();
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const std::string name = std::string("LATCHWORK_DRIVE_") + letter;
            setenv(name.c_str(), letter == 'C' ? root.c_str() : "", 1);
        }
        setenv("LATCHWORK_FAR_HEAP", "1048576", 1);
    }
    ~ScratchWorld() {
        std::error_code ignored;
        if (chdir("/") == 0) std::filesystem::remove_all(root, ignored);
    }
};

ScratchWorld& world() {
    static ScratchWorld scratch;
    return scratch;
}

}  // namespace

const std::string& scratch_enter() {
    ScratchWorld& scratch = world();
    if (chdir(scratch.root.c_str()) != 0) std::abort();
    drives_reset();
    clock_set(&scratch.clock);
    console_set_backend(nullptr);
    console_reset();
    set_scripted_run(true);
    return scratch.root;
}

std::string scratch_path(const std::string& name) { return world().root + "/" + name; }

void write_host(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<unsigned char> read_host(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::vector<unsigned char> bytes(error ? 0 : size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void fresh_folder(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path, ignored);
}

}  // namespace lw::fuzz
