// The serial programming commands on the clock and data pins of the working wiring,
// the programming cycle and erase of each class, and the walks through the part's
// memories in step with the buffer layout. Every routine expects the part in its
// programming mode and leaves it there.
#pragma once
#include <cstdint>

namespace lw {

// Buffer addresses of the part's regions.
constexpr uint32_t kIdBuffer = 0x4000;        // four ID words (0x2000-0x2003)
constexpr uint32_t kIdBufferEnd = 0x4008;
constexpr uint32_t kDeviceIdBuffer = 0x400C;  // device ID (0x2006)
constexpr uint32_t kConfigBuffer = 0x400E;    // configuration word (0x2007)
constexpr uint32_t kConfigBufferEnd = 0x4010;
constexpr uint32_t kEepromBuffer = 0x4200;    // data EEPROM, a byte per address

// Command codes (six bits).
namespace pic_cmd {
constexpr uint16_t load_config = 0, setup1 = 1, load_program = 2, load_data = 3,
                   read_program = 4, read_data = 5, increment = 6, setup2 = 7, begin = 8,
                   bulk_program = 9, bulk_data = 11, end_programming = 14,
                   program_only = 24, chip_erase = 31;
}

// The buffer address of the location the part's address counter points at.
extern uint32_t pic_address;

void send_command(uint16_t code);
void send_word(uint16_t word);  // start bit, the low 14 bits, stop bit
void load_word(uint16_t code, uint16_t word);
uint16_t read_word(uint16_t data_memory);
void next_address(uint16_t count);

// The buffer word at a (program region: two bytes, the high one's low six bits).
uint16_t buffer_word(uint32_t a);

// The cycle of the type's class for the word last loaded: 1 when the location at
// pic_address holds it afterwards.
uint16_t program_cycle(uint16_t word);
// Loads count locations from pic_address (next_address between them) and runs the
// cycle for the last: its result.
uint16_t program_group(int count);
// Erases what mem_area selects: 1 done, 0 the type has no erase.
uint16_t erase_device();

uint16_t blank_walk();
uint16_t read_walk(uint16_t verify);
uint16_t program_walk();
uint16_t id_config_walk();

}  // namespace lw
