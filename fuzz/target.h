// A fuzz target. In the fuzzer build (clang, LATCHWORK_LIBFUZZER) the body is
// libFuzzer's entry; in the test build it registers under its name, so that every seed
// and every input that once failed runs again as an ordinary test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lw::fuzz {

using TargetFunction = void (*)(const uint8_t* data, size_t size);

// What a target finds wrong with one input beyond what the sanitizers catch. The fuzzer
// stops on it and keeps the input; the replay test reports it as a failure.
void fail(const std::string& what);
inline void check(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

struct Target {
    const char* name;
    TargetFunction run;
};
bool register_target(const char* name, TargetFunction run);
const std::vector<Target>& targets();  // in the test build, every target linked in

// The input as text, and split at its NUL bytes (a command line's arguments).
std::string as_text(const uint8_t* data, size_t size);
std::vector<std::string> split_at_nul(const uint8_t* data, size_t size, size_t max_parts);

}  // namespace lw::fuzz

#ifdef LATCHWORK_LIBFUZZER
#define LATCHWORK_FUZZ_TARGET(name)                                                    \
    static void fuzz_target_body(const uint8_t* data, size_t size);                    \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {          \
        fuzz_target_body(data, size);                                                  \
        return 0;                                                                      \
    }                                                                                  \
    static void fuzz_target_body(const uint8_t* data, size_t size)
#else
#define LATCHWORK_FUZZ_TARGET(name)                                                    \
    static void fuzz_target_body(const uint8_t* data, size_t size);                    \
    [[maybe_unused]] static const bool fuzz_target_registered =                        \
        ::lw::fuzz::register_target(#name, fuzz_target_body);                          \
    static void fuzz_target_body(const uint8_t* data, size_t size)
#endif
