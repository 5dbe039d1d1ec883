#include "fuzz/target.h"

#include <cstdio>
#include <cstdlib>

namespace lw::fuzz {

namespace {

std::vector<Target>& registry() {
    static std::vector<Target> all;
    return all;
}

}  // namespace

bool register_target(const char* name, TargetFunction run) {
    registry().push_back({name, run});
    return true;
}

const std::vector<Target>& targets() { return registry(); }

std::string as_text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

std::vector<std::string> split_at_nul(const uint8_t* data, size_t size, size_t max_parts) {
    std::vector<std::string> parts(1);
    for (size_t k = 0; k < size; ++k) {
        if (data[k] != 0) {
            parts.back().push_back(static_cast<char>(data[k]));
        } else if (parts.size() == max_parts) {
            break;
        } else {
            parts.emplace_back();
        }
    }
    return parts;
}

#ifdef LATCHWORK_LIBFUZZER
void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz target check failed: %s\n", what.c_str());
    std::abort();
}
#endif

}  // namespace lw::fuzz
