#include "frontend/hex_input.h"

#include <cctype>

namespace lw {

bool parse_hex(const char* text, uint32_t& value) {
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t number = 0;
    const char* digit = text;
    for (; std::isxdigit(static_cast<unsigned char>(*digit)); ++digit) {
        int c = std::toupper(static_cast<unsigned char>(*digit));
        number = number * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    if (digit == text) return false;
    value = number;
    return true;
}

}  // namespace lw
