// HWTEST, the programmer test program: the main menu with its PARAMETERS panel, the two
// board models, and the tests that put the card into one state per step for the
// technician to measure.
#pragma once
#include <cstdint>

namespace lw {

// Program entry; returns the exit status (0 after Q).
int hwtest_main(int argc, char** argv);

// The board model: 1 KAVRO-7 (the model at start), 0 PC Based; key T toggles it.
constexpr int16_t kKavro7 = 1;
constexpr int16_t kPcBased = 0;
extern int16_t board_model;

// The PARAMETERS panel in the upper right corner: I/O base, the supply levels last
// asked for, the ground pin; leaves attribute and cursor as they were.
void show_parameters();

// The bottom-board tests (menu keys P and V).
void power_supply_test();
void voltage_adjust();

// The socket pin tests (G, C, H, O, I, X).
void gnd_pin_test();
void vcc_pin_test();
void vhh_pin_test();
void vop_pin_test();
void io_pin_test();
void extra_pin_test();

// The latch and OTHER-bit tests (D, B): one register written as fast as the loop runs.
void demuxer_test();
void other_bit_test();

}  // namespace lw
