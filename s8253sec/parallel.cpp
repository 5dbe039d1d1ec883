// The AT89S8253's parallel programming interface, every line change one pin_set.
#include "s8253sec/parallel.h"

#include "cardio/card.h"
#include "platform/clock.h"

namespace lw {

S8253WorkingSet working_set{};
uint32_t current_address = 0;

namespace {

constexpr uint16_t kLowestPin = 1, kHighestPin = 40;
constexpr uint16_t kXtal2Pin = 18, kXtal1Pin = 19;
// OTHER: bit 5 feeds the card's oscillator to pin 19 (XTAL1) and leaves pin 18
// high-impedance; bit 4 goes with it; bit 0 clear keeps the socket ground on pin 20.
constexpr uint16_t kOtherOscillator = 0x30;
constexpr uint64_t kSupplySettleMs = 500;
constexpr uint16_t kStepUs = 20;
constexpr uint16_t kClockStartUs = 25000;  // twice: the part's power-up time with room
constexpr uint16_t kPulseGuardUs = 2;
constexpr uint16_t kReadyPollUs = 100;
constexpr uint16_t kEraseReadyMs = 50;

}  // namespace

void parallel_reset() {
    working_set_load(kAt89s8253);
    current_address = 0;
}

void working_set_load(const S8253Type& type) {
    S8253WorkingSet& w = working_set;
    w.rst_pin = type.rst_pin;
    w.rdy_pin = type.rdy_pin;
    w.prog_pin = type.prog_pin;
    w.vcc_pin = type.vcc_pin;
    w.vpp_pin = type.vpp_pin;
    w.gnd_pin = type.gnd_pin;
    for (int i = 0; i < 5; ++i) w.mode_pins[i] = type.mode_pins[i];
    for (int i = 0; i < 8; ++i) w.data_pins[i] = type.data_pins[i];
    for (int i = 0; i < 16; ++i) w.addr_pins[i] = type.addr_pins[i];
    w.data_start = type.data_start;
    w.data_size = type.data_size;
    w.has_data = type.has_data;
    for (int i = 0; i < 5; ++i) w.pulse[i] = type.pulse[i];
    w.code_page = type.code_page;
    w.data_page = type.data_page;
    w.vpp = type.vpp;
}

void socket_power(uint16_t vcc) {
    const S8253WorkingSet& w = working_set;
    // Pin 1 takes the voltage of a pin without a VOP switch until the next redraw.
    working_set.vpp_pin = static_cast<uint8_t>(socket_power_begin(working_set.vpp_pin));

    if (vcc != 0) {
        for (uint16_t i = 0; i < 5; ++i) card_write(TTL, i, 0);
        supply_set(VCC_LEVEL, static_cast<int16_t>(vcc));
        supply_set(VOP_LEVEL, w.vpp);
        delay_ms(kSupplySettleMs);
        pin_set(w.vcc_pin, VCC, 1);
        timer_delay(kStepUs);
        pin_set(w.rst_pin, TTL, 1);
        timer_delay(kStepUs);
        pin_set(kXtal2Pin, TTL, 1);
        pin_set(kXtal1Pin, TTL, 1);
        card_write(OTHER, 0, kOtherOscillator);
        timer_delay(kClockStartUs);
        timer_delay(kClockStartUs);
        // EA high, PROG high, P0 and RDY/BSY released; then 12 V on EA/VPP.
        pin_set(w.vpp_pin, TTL, 1);
        pin_set(w.prog_pin, TTL, 1);
        set_data(0xFF);
        pin_set(w.rdy_pin, TTL, 1);
        timer_delay(kStepUs);
        pin_set(w.vpp_pin, VOP, 1);
        timer_delay(kStepUs);
        return;
    }

    pin_set(w.vpp_pin, VOP, 0);
    pin_set(w.vpp_pin, TTL, 0);
    timer_delay(kStepUs);
    card_write(OTHER, 0, 0);
    timer_delay(kStepUs);
    pin_set(w.rst_pin, TTL, 0);
    timer_delay(kStepUs);
    for (uint16_t p = kLowestPin; p < kHighestPin; ++p)
        if (p != w.vcc_pin) pin_set(p, TTL, 0);
    timer_delay(kStepUs);
    pin_set(w.vcc_pin, VCC, 0);
    pin_set(w.vcc_pin, TTL, 0);
    supply_set(VOP_LEVEL, 0);
    supply_set(VCC_LEVEL, 0);
}

void set_data(uint8_t byte) {
    for (int i = 0; i < 8; ++i) pin_set(working_set.data_pins[i], TTL, (byte >> i) & 1);
}

uint8_t read_data() {
    uint8_t result = 0;
    for (int i = 7; i >= 0; --i)
        result = static_cast<uint8_t>((result << 1) | pin_get(working_set.data_pins[i]));
    return result;
}

void set_mode(uint8_t code) {
    for (int i = 0; i < 5; ++i) pin_set(working_set.mode_pins[i], TTL, (code >> i) & 1);
}

void set_address() {
    const uint32_t device_address =
        working_set.has_data ? current_address % working_set.data_start : current_address;
    for (int i = 0; i < 16; ++i) pin_set(working_set.addr_pins[i], TTL, (device_address >> i) & 1);
}

void prog_pulse(uint16_t width_us) {
    timer_delay(kPulseGuardUs);
    pin_set(working_set.prog_pin, TTL, 0);
    timer_delay(width_us);
    pin_set(working_set.prog_pin, TTL, 1);
    timer_delay(kPulseGuardUs);
}

namespace {

// Polls RDY/BSY every 100 us while it reads low, ms x 10 times at most, and reads it
// once more; went_low tells whether any poll found it low.
int16_t poll_ready(uint16_t ms, bool& went_low) {
    const uint32_t polls = uint32_t{ms} * 10;
    went_low = false;
    for (uint32_t i = 0; i < polls && pin_get(working_set.rdy_pin) == 0; ++i) {
        went_low = true;
        timer_delay(kReadyPollUs);
    }
    return static_cast<int16_t>(pin_get(working_set.rdy_pin));
}

}  // namespace

int16_t wait_ready(uint16_t ms) {
    bool went_low = false;
    return poll_ready(ms, went_low);
}

// A page, a lock or fuse write and the erase all last milliseconds, and the first poll
// comes within a millisecond of the write's start: a healthy part is always seen busy.
int16_t wait_write(uint16_t ms) {
    bool went_low = false;
    const int16_t ready = poll_ready(ms, went_low);
    return went_low ? ready : kWriteNotTaken;
}

int16_t chip_erase() {
    set_mode(kModeChipErase);
    prog_pulse(working_set.pulse[kPulseChipErase]);
    return wait_write(kEraseReadyMs) == 1 ? 1 : 0;
}

}  // namespace lw
