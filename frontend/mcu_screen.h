// Screen pieces the microcontroller sections share: the TARGET ZONE panel with its
// COUNTER box (PICSEC, S8253SEC and C051SEC draw it alike), the COUNTER field, and the
// main menu of the AT89 sections (S8253SEC, C051SEC), whose rows 14 to 16 follow
// whether the type has data memory.
#pragma once
#include <cstdint>

namespace lw {

// The TARGET ZONE box (rows 2-7, columns 41-80) with the zone's four values, and the
// COUNTER box in its corner showing 0000.
void draw_target_zone_panel();
// "%04lX" at (74, 6) in the panel attribute; attribute and cursor are left as found.
void mcu_show_counter(uint32_t address);
// The menu block, rows 4-22, and "Allocation Buffer size : 32K bytes" on row 23.
void draw_at89_menu(bool has_data_memory);

}  // namespace lw
