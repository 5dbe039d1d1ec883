// PICSEC's device table (one manufacturer, 26 types), the selection screens, the status
// line and the memory area the erase works on.
#pragma once
#include <cstdint>

#include "frontend/selection.h"

namespace lw {

// The erase sequence of a type (erase_device).
enum class EraseClass : uint8_t {
    none = 0,            // one-time programmable: no erase
    setup_sequence = 1,  // 000001, 000111, 001000 after a load (16F8x, 16F87x)
    bulk_commands = 2,   // bulk erase and chip erase commands (16F87xA)
    setup_and_bulk = 3,  // both, with a restart between (16F627/628)
    bulk_only = 4,       // bulk erase commands, no chip erase (16F627A/628A/648A)
};

// The programming cycle of a type (program_cycle).
enum class ProgramClass : uint8_t {
    pulses = 0,          // 100 us pulses until the location reads back, then 3 n more
    program_only = 1,    // 011000, 20 ms
    erase_program = 2,   // 001000, 20 ms
    program_and_end = 3, // 011000, 20 ms, 001110
};

struct PicDevice {
    char name[20];
    uint16_t program_size;  // buffer bytes of program memory, two a word
    uint16_t eeprom_size;   // data EEPROM bytes; 0 none
    // Socket pins; 0 where the part has none in this table.
    uint8_t mclr_pin, data_pin, clock_pin, pgm_pin, vdd_pin, vdd_pin2, vss_pin, vss_pin2;
    uint16_t vdd;      // supply for blank check, read, program and erase, tenths of a volt
    uint16_t vdd_min;  // verify at VDDmin
    uint16_t vdd_max;  // verify at VDDmax
    uint16_t vpp;      // programming voltage on MCLR/VPP
    uint16_t vpp_first;  // 1: VPP before VDD on entry
    EraseClass erase_class;
    uint8_t words_per_load;
    ProgramClass program_class;
    uint16_t config_mask;  // the configuration bits that exist and are compared
};

constexpr int kPicTypeCount = 26;
extern const Manufacturer<PicDevice> pic_manufacturers[1];

// The type of mfr_index and type_index (an index outside the table stands for 0).
const PicDevice& selected_device();

// The memory area the erase works on: 0 none (no EEPROM), 1 program, 2 data, 3 both.
extern uint16_t mem_area;
const char* mem_area_caption();  // 27 characters
void mem_area_next();            // key X

// Indexes validated, buffer_size and buffer_end from the type.
void type_validate_and_size();
// The same, then the status line.
void type_refresh();
void type_select();
void mfr_select();

}  // namespace lw
