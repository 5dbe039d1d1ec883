// latchsim run in-process against a scratch LATCHWORK_SIM_DIR.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/latchsim/latchsim_cli.h"
#include "sim/store.h"
#include "tests/support/temp_dir.h"

namespace lw::sim::test {

class LatchsimTest : public ::testing::Test {
public:
    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    LatchsimTest() {
        if (const char* old = std::getenv("LATCHWORK_SIM_DIR")) saved_dir_ = old;
        had_dir_ = std::getenv("LATCHWORK_SIM_DIR") != nullptr;
        setenv("LATCHWORK_SIM_DIR", dir.c_str(), 1);
    }
    ~LatchsimTest() override {
        if (had_dir_) setenv("LATCHWORK_SIM_DIR", saved_dir_.c_str(), 1);
        else unsetenv("LATCHWORK_SIM_DIR");
    }

    Result latchsim(std::initializer_list<std::string> args) {
        std::vector<const char*> argv{"latchsim"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        std::ostringstream out, err;
        int status = latchsim_main(static_cast<int>(argv.size()), argv.data(), out, err);
        return {status, out.str(), err.str()};
    }

    // latchsim that must succeed.
    std::string ok(std::initializer_list<std::string> args) {
        Result result = latchsim(args);
        EXPECT_EQ(result.status, kLatchsimOk) << result.err;
        return result.out;
    }

    SocketState stored() {
        SocketState state;
        std::string why;
        EXPECT_TRUE(store_load(dir, state, why)) << why;
        return state;
    }

    std::string write_file(const std::string& name, const std::string& data) {
        std::string path = temp.file(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
        return path;
    }

    std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    lw::test::TempDir temp;
    std::string dir = temp.path() + "/sim";

private:
    bool had_dir_ = false;
    std::string saved_dir_;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace lw::sim::test
