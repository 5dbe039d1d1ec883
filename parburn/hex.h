// Intel HEX files of PIC parts and PARBURN's word buffer (lpt_image): a HEX byte
// address is twice the word address for program memory, user ID and configuration
// word, low byte first; data EEPROM bytes follow one per address from 0x4200.
#pragma once
#include <cstdint>
#include <string>

namespace lw {

// HEX byte addresses of the map.
constexpr uint32_t kHexEepromFirst = 0x4200;
constexpr uint32_t kHexEepromEnd = 0x4280;  // data at and above it has no place: ignored

// 1 when the whole file was read; 0 when it cannot be opened or a data record fails:
// a digit that is not hexadecimal (also where the record's count runs past the end of
// its line) or a bad checksum. Records before the failing one stay in the buffer. At
// the end the configuration word gets bits 7 and 9 set.
int hex_read(const std::string& name);
// 1 when written; 0 when the file cannot be created or written in full.
int hex_write(const std::string& name);

}  // namespace lw
