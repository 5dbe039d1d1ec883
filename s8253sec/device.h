// S8253SEC's device table, the selection of manufacturer and type, the working set
// copied from the selected type, the values of lock bits, fuses and device ID, and
// the status panel's routines.
#pragma once
#include <cstdint>

#include "frontend/selection.h"
#include "s8253sec/parallel.h"

namespace lw {

constexpr int kS8253ManufacturerCount = 1;
extern const Manufacturer<S8253Type> s8253_manufacturers[kS8253ManufacturerCount];

// Lock-bit mode (low 3 bits; 7 no protection), user fuses (low 4 bits; a set bit
// disables), device ID: as the last Read found them or the protection screen set them.
extern uint16_t lock_bits;
extern uint16_t fuse_bits;
extern uint16_t device_id;

// Program-start state of the section's own values.
void device_reset();

// The type named by mfr_index/type_index (an index outside the table names the first).
const S8253Type& selected_type();

// Validates the indexes, fills the working set and the target zone from the type and
// prints the header lines of the status panel.
void type_refresh();
// Device ID, lock and fuse bits and the data size into the status panel.
void show_config();
// The COUNTER field: "%04lX" at (74, 6), attribute and cursor left as found.
void show_counter(uint32_t address);
void mfr_select();
void type_select();

}  // namespace lw
