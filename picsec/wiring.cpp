#include "picsec/wiring.h"

#include <cstdarg>
#include <cstdio>

#include "cardio/card.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "picsec/device.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace lw {

uint16_t mclr_pin = 0, data_pin = 0, clock_pin = 0, pgm_pin = 0;
uint16_t vdd_pin = 0, vdd_pin2 = 0, vss_pin = 0, vss_pin2 = 0;
uint16_t vdd_nominal = 0, vpp_level = 0;
uint16_t current_vdd = 0;

namespace {

constexpr uint16_t kSocketPins = 40;
constexpr uint16_t kJumperPin = 1;   // the user wires it to a pin the card cannot reach
constexpr uint16_t kGroundPin = 20;  // ground with OTHER bit 0 clear
constexpr uint16_t kMovedGroundPins[] = {11, 30};  // ground with OTHER bit 0 set
constexpr uint64_t kSupplySettleMs = 100;
constexpr uint16_t kRiseUs = 10;          // between the steps of the entry
constexpr uint64_t kVppFirstSettleMs = 10;
constexpr uint64_t kEntrySettleMs = 100;  // before the first command
constexpr uint64_t kRestartMs = 100;

bool has_driver(uint16_t pin, uint16_t kind) {
    const PinDriver* table = pin_table(kind);
    return pin >= 1 && pin <= kSocketPins && table[pin - 1].latch >= 0;
}

// The supply switch that carries VDD to a pin: its VCC switch, or where it has none (the
// VDD pin of the 18-pin parts, one of the 40-pin parts') its VHH switch, with the VHH
// supply set to VDD; 0 when the pin has neither.
uint16_t vdd_switch(uint16_t pin) {
    if (has_driver(pin, VCC)) return VCC;
    if (has_driver(pin, VHH)) return VHH;
    return 0;
}

bool vdd_needs_vhh() { return vdd_switch(vdd_pin) == VHH || vdd_switch(vdd_pin2) == VHH; }

// A notice in red on row 24 after the error beep, over the whole width of the work area
// so that nothing of an earlier one shows; it stays until a key is pressed.
void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void notice(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_beep();
    text_attr(kAttrError);
    print_at(42, 24, "%-38s", text);
    text_attr(kAttrDialog);
    read_plain_key();
}

void vdd_supplies(uint16_t vdd) {
    supply_set(VCC_LEVEL, static_cast<int16_t>(vdd));
    if (vdd_needs_vhh()) supply_set(VHH_LEVEL, static_cast<int16_t>(vdd));
}

void vdd_switches(uint16_t on) {
    if (on) {
        pin_set(vdd_pin, TTL, 1);
        pin_set(vdd_pin2, TTL, 1);
    }
    for (uint16_t pin : {vdd_pin, vdd_pin2})
        if (const uint16_t kind = vdd_switch(pin)) pin_set(pin, kind, on);
}

void mclr_to_vpp() {
    pin_set(mclr_pin, TTL, 1);
    pin_set(mclr_pin, VOP, 1);
}

const char* mode_name(uint16_t vpp) {
    if (vpp != 0) return "HVP";
    return pgm_pin != 0 ? "LVP" : "???";
}

}  // namespace

void wiring_reset() {
    mclr_pin = data_pin = clock_pin = pgm_pin = 0;
    vdd_pin = vdd_pin2 = vss_pin = vss_pin2 = 0;
    vdd_nominal = vpp_level = current_vdd = 0;
}

uint16_t pin_in_use(uint16_t pin) {
    return pin == mclr_pin || pin == data_pin || pin == clock_pin || pin == vdd_pin ||
           pin == vdd_pin2;
}

void wiring_setup() {
    const PicDevice& d = selected_device();
    mclr_pin = d.mclr_pin;
    data_pin = d.data_pin;
    clock_pin = d.clock_pin;
    pgm_pin = d.pgm_pin;
    vdd_pin = d.vdd_pin;
    vdd_pin2 = d.vdd_pin2;
    vss_pin = d.vss_pin;
    vss_pin2 = d.vss_pin2;
    vdd_nominal = d.vdd;
    vpp_level = d.vpp;

    // VPP reaches MCLR only through a VOP switch: on a pin without one the user wires
    // socket pin 1 to MCLR.
    if (!has_driver(mclr_pin, VOP)) {
        notice("Connect socket pin 1 to IC pin %d", mclr_pin);
        mclr_pin = kJumperPin;
    }
    for (uint16_t pin : {vdd_pin, vdd_pin2})
        if (pin != 0 && vdd_switch(pin) == 0) notice("No VDD switch on socket pin %d", pin);

    uint8_t other = 0x00;
    if (pin_in_use(kGroundPin)) {
        if (pin_in_use(kMovedGroundPins[0]) || pin_in_use(kMovedGroundPins[1]))
            notice("Use adapter ZEV-TKR9");
        else
            other = 0x01;
    }
    card_write(OTHER, 0, other);

    mem_area = d.eeprom_size != 0 ? 3 : 0;
}

void prog_mode(uint16_t vdd, uint16_t vpp) {
    supply_set(VHH_LEVEL, 0);
    for (uint16_t i = 0; i < 5; ++i) card_write(VHH, i, 0);
    card_write(VHHC, 0, 0);
    card_write(VHHC, 1, 0);

    if (vdd == 0) {
        pin_set(pgm_pin, TTL, 0);
        pin_set(mclr_pin, VOP, 0);
        pin_set(mclr_pin, TTL, 0);
        supply_set(VOP_LEVEL, 0);
        supply_set(VCC_LEVEL, 0);
        vdd_switches(0);
        for (uint16_t pin = 1; pin <= kSocketPins; ++pin) pin_set(pin, TTL, 0);
        return;
    }

    for (uint16_t pin = 1; pin <= kSocketPins; ++pin) {
        pin_set(pin, VOP, 0);
        pin_set(pin, TTL, 0);
    }
    if (vpp == 0 && pgm_pin == 0) {
        error_beep();
        text_attr(kAttrError);
        print_at(42, 24, "ERROR: neither Vpp nor LVP mode");
        text_attr(kAttrDialog);
    }
    // A part without PGM is always entered with its high voltage.
    if (pgm_pin == 0 && vpp_level != 0) vpp = vpp_level;

    if (selected_device().vpp_first == 1 && vpp != 0) {
        supply_set(VOP_LEVEL, static_cast<int16_t>(vpp));
        vdd_supplies(vdd);
        current_vdd = vdd;
        delay_ms(kSupplySettleMs);
        mclr_to_vpp();
        timer_delay(kRiseUs);
        vdd_switches(1);
        delay_ms(kVppFirstSettleMs);
    } else {
        vdd_supplies(vdd);
        supply_set(VOP_LEVEL, static_cast<int16_t>(vpp));
        current_vdd = vdd;
        delay_ms(kSupplySettleMs);
        vdd_switches(1);
        timer_delay(kRiseUs);
        if (vpp != 0) {
            mclr_to_vpp();
            timer_delay(kRiseUs);
        } else {
            // Low-voltage entry: PGM high first, then MCLR to VDD.
            pin_set(pgm_pin, TTL, 1);
            pin_set(mclr_pin, TTL, 1);
        }
    }
    text_attr(kAttrPanel);
    print_at(76, 3, "%s", mode_name(vpp));
    text_attr(kAttrDialog);
    delay_ms(kEntrySettleMs);
}

void prog_mode_restart(uint16_t vpp) {
    prog_mode(0, 0);
    delay_ms(kRestartMs);
    prog_mode(current_vdd, vpp);
}

}  // namespace lw
