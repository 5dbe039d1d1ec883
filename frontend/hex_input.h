// Hexadecimal numbers typed into the front end's address fields and command lines.
#pragma once
#include <cstdint>

namespace lw {

// Reads the leading hexadecimal digits of text (after blanks and tabs) into value,
// modulo 2^32; false, value untouched, when there is no digit.
bool parse_hex(const char* text, uint32_t& value);

}  // namespace lw
