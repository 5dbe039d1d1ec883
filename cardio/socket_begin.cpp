// The common start of the AT89 sections' socket power sequences, in both directions.
#include "cardio/card.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {
constexpr uint16_t kWiredPin = 1;  // the pin the user wires to the part's VPP pin
}

uint16_t socket_power_begin(uint16_t vpp_pin) {
    supply_set(VHH_LEVEL, 0);
    for (uint16_t latch = 0; latch < 5; ++latch) card_write(VHH, latch, 0);
    for (uint16_t latch = 0; latch < 2; ++latch) card_write(VHHC, latch, 0);
    uint16_t routed = vpp_pin;
    // Only some socket pins have a VOP switch.
    if (vpp_pin < 1 || vpp_pin > 40 || pin_table(VOP)[vpp_pin - 1].latch < 0) {
        error_beep();
        text_attr(kAttrError);
        print_at(42, 24, "Connect pin 1 to %d", vpp_pin);
        text_attr(kAttrDialog);
        routed = kWiredPin;
    }
    // Ground on pin 20, no card oscillator.
    card_write(OTHER, 0, 0);
    return routed;
}

}  // namespace lw
