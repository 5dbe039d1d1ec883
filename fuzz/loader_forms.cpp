#include "fuzz/loader_forms.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "frontend/buffer.h"
#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "platform/dos.h"

namespace lw::fuzz {

namespace {

// Sizes around the quirks: below 64 KB (a HEX record past the end is dropped), exactly
// 64 KB, a 128 KB flash part.
constexpr uint32_t kBufferSizes[] = {0x100, 0x8000, 0x10000, 0x20000};
constexpr uint32_t kLoadAddresses[] = {0,      0x10,    0xF0,       0x7FF0,
                                       0xFFF0, 0x1FFF0, 0x80000000, 0xFFFFFFF0};

struct Outcome {
    LoadResult result;
    uint16_t checksum;
    std::vector<uint8_t> bytes;
};

std::string describe(const char* form, const Outcome& outcome) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: status %d end %08X line %u sum %04X", form,
                  static_cast<int>(outcome.result.status),
                  static_cast<unsigned>(outcome.result.end_address),
                  static_cast<unsigned>(outcome.result.line), outcome.checksum);
    return text;
}

}  // namespace

void load_in_both_forms(Loader load, const uint8_t* data, size_t size) {
    if (size == 0) return;
    scratch_enter();
    const uint32_t buffer_bytes = kBufferSizes[data[0] & 3];
    const uint32_t load_address = kLoadAddresses[(data[0] >> 2) & 7];
    write_host(scratch_path("INPUT"), data + 1, size - 1);

    buffer_reset();
    far_reset();
    buffer_size = buffer_bytes;
    buffer_end = buffer_bytes - 1;
    buffer_base = far_alloc(buffer_bytes);
    check(buffer_base != nullptr, "no far block for the memory form");
    std::fill(buffer_base, buffer_base + buffer_bytes, 0xFF);
    Outcome memory{load("C:\\INPUT", load_address), checksum, {}};
    memory.bytes.assign(buffer_base, buffer_base + buffer_bytes);

    buffer_reset();
    far_reset();
    buffer_size = buffer_bytes;
    buffer_end = buffer_bytes - 1;
    const std::vector<uint8_t> erased(buffer_bytes, 0xFF);
    write_host(scratch_path("BUFF.TMP"), erased.data(), erased.size());
    Outcome file{load("C:\\INPUT", load_address), checksum, {}};
    buffer_file_close();
    file.bytes = read_host(scratch_path("BUFF.TMP"));

    const bool same = memory.result.status == file.result.status &&
                      memory.result.end_address == file.result.end_address &&
                      memory.result.line == file.result.line && memory.checksum == file.checksum;
    check(same, describe("memory", memory) + "; " + describe("file", file));
    check(file.bytes.size() == buffer_bytes, "C:\\BUFF.TMP grew past the buffer");
    check(memory.bytes == file.bytes, "the two forms hold different bytes");
    buffer_reset();
    far_reset();
}

}  // namespace lw::fuzz
