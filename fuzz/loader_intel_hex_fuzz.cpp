// The Intel HEX loader on any text, in both forms of the buffer (every record carries
// its own address; the load address is not used).
#include "fuzz/loader_forms.h"
#include "fuzz/target.h"

namespace {

lw::LoadResult load_intel_hex(const std::string& file_name, uint32_t) {
    return lw::load_intel_hex(file_name);
}

}  // namespace

LATCHWORK_FUZZ_TARGET(loader_intel_hex) {
    lw::fuzz::load_in_both_forms(load_intel_hex, data, size);
}
