// C051SEC's device table (one manufacturer, ATMEL, with the AT89C1051, AT89C2051 and
// AT89C4051), the selection screens and the device status lines of the main screen.
#pragma once
#include <cstdint>

#include "frontend/selection.h"

namespace lw {

// One type. The 20-pin part sits at the bottom of the socket: part pin k is socket pin
// k + 10. Supplies in tenths of a volt.
struct C051Type {
    char name[20];
    uint16_t size;       // code memory, bytes
    uint16_t data_size;  // data memory (0: none; chooses the menu lines only)
    uint8_t vpp_pin;     // RST/VPP
    uint8_t rdy_pin;     // RDY/BSY (P3.1)
    uint8_t prog_pin;    // PROG (P3.2)
    uint8_t xtal1_pin;   // clocks the part's address counter
    uint8_t vcc_pin;
    uint8_t gnd_pin;     // copied, never driven on its own
    uint8_t mode_pins[4];  // mode bits 0..3: P3.3, P3.4, P3.5, P3.7
    uint8_t data_pins[8];  // data bits 0..7: P1.0..P1.7
    uint8_t vdd_min;     // the two verify supplies
    uint8_t vdd_max;
};

constexpr int kC051ManufacturerCount = 1;
extern const Manufacturer<C051Type> c051_manufacturers[kC051ManufacturerCount];

// The type named by mfr_index/type_index; an index outside the table stands for its
// first entry.
const C051Type& selected_c051_type();

// Validates the indexes, sets buffer_size and buffer_end from the type and prints the
// manufacturer, the type and the end address in the status panel.
void type_refresh();
void c051_mfr_select();
void c051_type_select();

}  // namespace lw
