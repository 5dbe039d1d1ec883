// Programmable supplies: levels in tenths of a volt at the socket pin, turned into the
// codes of the three DACs.
#include <algorithm>

#include "cardio/card.h"
#include "platform/ports.h"

namespace lw {

namespace {

// Codes that make up for the 0.6 V a pin switch drops, in each DAC's own step.
constexpr int kVopSwitchDrop = 6;   // 0.1 V steps
constexpr int kVhhSwitchDrop = 10;  // 0.06 V steps
constexpr int kVccSwitchDrop = 15;  // 0.04 V steps

// Writes the supply's register code, then (for a DAC) the code for level t; returns the
// code written, 0 for a code that is not a DAC.
uint16_t dac_write(uint16_t supply, int16_t t, bool compensate) {
    out8(io_base, static_cast<uint8_t>(supply));
    int code;
    switch (supply) {
    case VOP_LEVEL:
        card_shadow.vop_level = t;
        code = t + (compensate ? kVopSwitchDrop : 0);
        break;
    case VHH_LEVEL:
        card_shadow.vhh_level = t;
        code = t * 10 / 6 + (compensate ? kVhhSwitchDrop : 0);
        break;
    case VCC_LEVEL:
        card_shadow.vcc_level = t;
        code = t * 10 / 4 + (compensate ? kVccSwitchDrop : 0);
        break;
    default:
        return 0;
    }
    // A level beyond the DAC's range gets the nearest code it has, never a wrapped one.
    const uint8_t byte = static_cast<uint8_t>(std::clamp(code, 0, 255));
    out8(static_cast<uint16_t>(io_base + 2), byte);
    return byte;
}

}  // namespace

void supply_set(uint16_t supply, int16_t level) { dac_write(supply, level, true); }

uint16_t supply_set_raw(uint16_t supply, int16_t level) { return dac_write(supply, level, false); }

void supplies_off() {
    supply_set(VOP_LEVEL, 0);
    supply_set(VHH_LEVEL, 0);
    supply_set(VCC_LEVEL, 0);
}

}  // namespace lw
