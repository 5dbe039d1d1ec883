// A fixture for the DOS service tests: scratch folders, environment changes that are
// undone afterwards, and the process's working directory put back.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

namespace lw::test {

class DosTest : public ::testing::Test {
protected:
    DosTest() {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer)) saved_cwd_ = buffer;
        root_ = real(scratch_.path());
        for (char letter = 'A'; letter <= 'Z'; ++letter) set_env(drive_var(letter), nullptr);
        set_env("LATCHWORK_DRIVE_C", folder("c").c_str());
        drives_reset();
    }
    ~DosTest() override {
        if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0)
            ADD_FAILURE() << "cwd not restored";
        env_.restore();
        drives_reset();
        far_reset();
    }

    static std::string drive_var(char letter) { return std::string("LATCHWORK_DRIVE_") + letter; }

    // Sets (or with nullptr unsets) a variable, remembering its first value.
    void set_env(const std::string& name, const char* value) { env_.set(name, value); }

    void map_drive(char letter, const std::string& host) {
        set_env(drive_var(letter), host.c_str());
        drives_reset();
    }

    // A folder below the scratch root (made with its parents), as an absolute host path.
    std::string folder(const std::string& relative) {
        std::string path = root_;
        size_t start = 0;
        while (start <= relative.size()) {
            size_t end = relative.find('/', start);
            if (end == std::string::npos) end = relative.size();
            path += "/" + relative.substr(start, end - start);
            mkdir(path.c_str(), 0755);
            start = end + 1;
        }
        return path;
    }

    std::string write_file(const std::string& relative, const std::string& bytes) {
        std::string path = root_ + "/" + relative;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string real(const std::string& path) {
        char resolved[PATH_MAX];
        return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    }

    const std::string& root() const { return root_; }

private:
    TempDir scratch_;
    std::string root_;
    std::string saved_cwd_;
    EnvGuard env_;
};

}  // namespace lw::test
