// The socket wiring of the selected type, the notices about pins the card cannot reach,
// the ground selection, and the entry into and exit from the programming mode.
#pragma once
#include <cstdint>

namespace lw {

// The working wiring (socket pins; 0 none), filled by wiring_setup.
extern uint16_t mclr_pin, data_pin, clock_pin, pgm_pin;
extern uint16_t vdd_pin, vdd_pin2, vss_pin, vss_pin2;
extern uint16_t vdd_nominal, vpp_level;  // tenths of a volt
extern uint16_t current_vdd;             // VDD of the last entry

void wiring_reset();  // program start

// From the selected type: the wiring, the notices (each waits for a key), OTHER, and
// mem_area 3 for a part with EEPROM, else 0.
void wiring_setup();
// 1 when the socket pin is MCLR, data, clock or a VDD pin of the working wiring.
uint16_t pin_in_use(uint16_t pin);

// vdd != 0: enter the programming mode with this VDD, vpp != 0 at this VPP, vpp = 0
// over PGM; vdd = 0: leave it and switch everything off.
void prog_mode(uint16_t vdd, uint16_t vpp);
// Leave, 100 ms, enter again with current_vdd: the part's address counter starts at 0.
void prog_mode_restart(uint16_t vpp);

}  // namespace lw
