// Key E: the configuration word of the buffer (0x400E) decoded and toggled by letter,
// and the ID words and the configuration word read from or programmed into the part.
#pragma once
#include <cstdint>

namespace lw {

void config_editor();

// The edited value after a letter key (A B C D E K L M N, upper case); any other key
// leaves it.
uint16_t config_toggle(uint16_t value, int key);

}  // namespace lw
