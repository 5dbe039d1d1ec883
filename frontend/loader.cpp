#include "frontend/loader.h"

namespace lw {

std::string browser_directory;
std::string browser_pattern = "*.*";

void loader_reset() {
    browser_directory.clear();
    browser_pattern = "*.*";
}

// Early entry point so the section programs link; the browser follows.
int16_t buffer_load() { return 0; }

}  // namespace lw
