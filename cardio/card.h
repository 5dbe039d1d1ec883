// The interface card: register codes, latch shadows, socket pin drivers, programmable
// supplies, identification and the I/O base, and the microsecond timer delay.
#pragma once
#include <cstdint>

#include "platform/ports.h"

namespace lw {

// Register codes written to the index port (io_base); the data port is io_base + 2.
constexpr uint16_t TTL = 0xE0;        // 5 latches: socket pin levels (read: pins)
constexpr uint16_t VOP_LEVEL = 0xE5;  // supply DACs
constexpr uint16_t VHH_LEVEL = 0xE6;
constexpr uint16_t VCC_LEVEL = 0xE7;  // also the identification strobe
constexpr uint16_t VOP = 0xE8;        // 5 latches of VOP switches
constexpr uint16_t VCC = 0xED;        // 2 latches of VCC switches
constexpr uint16_t OTHER = 0xEF;
constexpr uint16_t VHH = 0xF0;        // 5 latches of VHH switches (1-3 wired)
constexpr uint16_t VHHC = 0xF5;       // 2 latches of VHHC switches (0 wired)
constexpr uint16_t USER = 0xF7;       // bit 3: success lamp
constexpr uint16_t IDENT = 0xF8;      // identification answer, bits 0-3

// Written latch values; all 0 at program start.
struct CardShadow {
    uint8_t ttl[5];
    uint8_t vhh[5];
    uint8_t other;
    uint8_t vhhc[2];
    int16_t vcc_level;
    int16_t vop_level;
    int16_t vhh_level;
    uint8_t vop[5];
    uint8_t vcc[2];
};

extern uint16_t io_base;
extern CardShadow card_shadow;
extern uint16_t card_present;
extern uint16_t identify_done;

// card_write of register code for a caller that has found the latch's shadow itself
// (nullptr: the register has none). Inline: most of a program's port writes go here.
// The shadow follows once both writes are made.
inline void card_latch_write(uint16_t code, uint8_t* shadow, uint8_t value) {
    out8_pair(io_base, static_cast<uint8_t>(code), static_cast<uint16_t>(io_base + 2), value);
    if (shadow) *shadow = value;
}

// Puts every card global back to its program-start value (io_base 0x2E0) and keeps
// exactly one make-safe action (card_idle, then supplies_off) registered for the exit,
// and the port-level power-down for a signal handler.
void card_reset();

void card_write(uint16_t reg, uint16_t index, uint16_t value);
uint8_t card_read(uint16_t reg, uint16_t index);
void card_idle();
void other_bit_set(uint16_t bit, uint16_t on);

// Pin tables: latch within the group (-1: no driver) and bit mask, by pin - 1.
struct PinDriver {
    int8_t latch;
    uint8_t mask;
};
const PinDriver* pin_table(uint16_t kind);  // nullptr for an unknown kind
uint16_t pin_set(uint16_t pin, uint16_t kind, uint16_t on);
uint16_t pin_get(uint16_t pin);
// The start of the AT89 sections' socket power sequences: VHH at 0 V with all its
// switches open, OTHER at 0. Returns the pin that takes the programming voltage meant
// for vpp_pin: vpp_pin where a VOP switch reaches it, else socket pin 1, which the user
// wires to it after the notice "Connect pin 1 to %d" (the error beep, white on red at
// column 42 of row 24).
uint16_t socket_power_begin(uint16_t vpp_pin);

void supply_set(uint16_t supply, int16_t level);
uint16_t supply_set_raw(uint16_t supply, int16_t level);
void supplies_off();

uint16_t probe_step(uint16_t pulses, uint16_t expected);
uint16_t card_probe();
void card_identify();
void io_base_dialog();

void timer_delay(uint16_t us);

}  // namespace lw
