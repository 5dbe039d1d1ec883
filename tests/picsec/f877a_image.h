// The PIC16F877A image PICSEC's recorded port sequence and its benchmark program: every
// program word seeded, the ID words, the configuration word and the data EEPROM.
#pragma once
#include <cstdint>

#include "frontend/buffer.h"
#include "picsec/serial.h"

namespace lw::test {

// Into the buffer the type's selection has allocated.
inline void fill_f877a_image() {
    uint32_t x = 17;
    for (uint32_t a = 0; a < buffer_size; a += 2) {
        x = x * 1664525u + 1013904223u;
        block_put(a, static_cast<uint8_t>(x >> 8));
        block_put(a + 1, static_cast<uint8_t>((x >> 16) & 0x3F));
    }
    for (uint32_t a = kIdBuffer; a < kIdBufferEnd; a += 2) block_put(a, 0x12);
    block_put(kConfigBuffer, 0x31);
    block_put(kConfigBuffer + 1, 0x3F);
    for (uint32_t i = 0; i < 256; ++i) block_put(kEepromBuffer + i, static_cast<uint8_t>(i * 7));
}

}  // namespace lw::test
