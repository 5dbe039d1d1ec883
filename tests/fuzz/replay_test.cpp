// Every seed of every fuzz target, and every input that once made one fail, runs again
// here as an ordinary test: in the normal build and under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/target.h"

namespace lw::fuzz {

void fail(const std::string& what) { ADD_FAILURE() << what; }

}  // namespace lw::fuzz

namespace lw::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> target_names() {
    std::vector<std::string> names;
    for (const fuzz::Target& target : fuzz::targets()) names.push_back(target.name);
    std::sort(names.begin(), names.end());
    return names;
}

// The seeds (fuzz/corpus/NAME) and the former findings (fuzz/regressions/NAME), in
// name order.
std::vector<fs::path> inputs_of(const std::string& name) {
    std::vector<fs::path> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(LATCHWORK_SOURCE_DIR) / "fuzz" / folder / name;
        if (!fs::is_directory(dir)) continue;
        std::vector<fs::path> here;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) here.push_back(entry.path());
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

class FuzzInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzInputs, EverySeedAndEveryFormerFindingRunsClean) {
    const std::string name = GetParam();
    const auto target = std::find_if(fuzz::targets().begin(), fuzz::targets().end(),
                                     [&](const fuzz::Target& t) { return name == t.name; });
    ASSERT_NE(target, fuzz::targets().end());
    const std::vector<fs::path> files = inputs_of(name);
    EXPECT_FALSE(files.empty()) << "fuzz/corpus/" << name << " holds no seed";
    const fs::path saved_cwd = fs::current_path();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        target->run(bytes.data(), bytes.size());
    }
    fs::current_path(saved_cwd);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(target_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace lw::test
