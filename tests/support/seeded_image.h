// A seeded, repeatable memory image for the tests and their recorded port sequences.
#pragma once
#include <cstdint>
#include <vector>

namespace lw::test {

// Every byte value and runs of 0xFF (the first 64 bytes of each KB).
inline std::vector<uint8_t> seeded_image(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t a = 0; a < size; ++a) {
        x = x * 1664525u + 1013904223u;
        image[a] = (a & 0x3FF) < 0x40 ? 0xFF : static_cast<uint8_t>(x >> 24);
    }
    return image;
}

}  // namespace lw::test
