// Card registers: the index/data protocol and the shadows of the write-only latches.
#include "cardio/card.h"
#include "platform/exit.h"
#include "platform/ports.h"

namespace lw {

uint16_t io_base = 0x2E0;
CardShadow card_shadow{};
uint16_t card_present = 0;
uint16_t identify_done = 0;

namespace {

// The shadow of latch index of a shadowed group (OTHER has one latch, the index is not
// used); nullptr for a code without a shadow or an index beyond the group's latches.
uint8_t* shadow_latch(uint16_t reg, uint16_t index) {
    switch (reg) {
    case TTL: return index < 5 ? &card_shadow.ttl[index] : nullptr;
    case VOP: return index < 5 ? &card_shadow.vop[index] : nullptr;
    case VCC: return index < 2 ? &card_shadow.vcc[index] : nullptr;
    case VHH: return index < 5 ? &card_shadow.vhh[index] : nullptr;
    case VHHC: return index < 2 ? &card_shadow.vhhc[index] : nullptr;
    case OTHER: return &card_shadow.other;
    default: return nullptr;
    }
}

// Groups whose reads are answered from the shadow (TTL reads the pins instead).
bool read_from_shadow(uint16_t reg) {
    return reg == VOP || reg == VCC || reg == VHH || reg == VHHC || reg == OTHER;
}

int safe_action = 0;  // handle of the registered make-safe action

// For a signal handler (a crash): port writes alone, no shadows, no console. The
// supply switches open first, so that nothing reaches the socket while the DACs go to
// 0 and the pins are released.
void card_power_down_from_signal() {
    const uint16_t base = io_base;
    auto write = [base](uint16_t reg, uint8_t value) {
        out8_from_signal(base, static_cast<uint8_t>(reg));
        out8_from_signal(static_cast<uint16_t>(base + 2), value);
    };
    for (uint16_t i = 0; i < 5; ++i) {
        write(VOP + i, 0);
        write(VHH + i, 0);
    }
    for (uint16_t i = 0; i < 2; ++i) {
        write(VCC + i, 0);
        write(VHHC + i, 0);
    }
    write(OTHER, 0);
    for (uint16_t dac : {VOP_LEVEL, VHH_LEVEL, VCC_LEVEL}) write(dac, 0);
    for (uint16_t i = 0; i < 5; ++i) write(TTL + i, 0xFF);
}

}  // namespace

void card_reset() {
    io_base = 0x2E0;
    card_shadow = CardShadow{};
    card_present = 0;
    identify_done = 0;
    // Whatever way a program leaves, no supply stays on the socket. Registered anew
    // (in place of the previous one) so that exactly one is in force, also after the
    // actions have run once in this process.
    if (safe_action) remove_safe_action(safe_action);
    safe_action = add_safe_action([] {
        card_idle();
        supplies_off();
    });
    set_signal_power_down(card_power_down_from_signal);
}

void card_write(uint16_t reg, uint16_t index, uint16_t value) {
    card_latch_write(static_cast<uint16_t>(reg + index), shadow_latch(reg, index),
                     static_cast<uint8_t>(value));
}

uint8_t card_read(uint16_t reg, uint16_t index) {
    if (read_from_shadow(reg)) {
        const uint8_t* shadow = shadow_latch(reg, index);
        return shadow ? *shadow : 0;
    }
    out8(io_base, static_cast<uint8_t>(reg + index));
    return in8(static_cast<uint16_t>(io_base + 2));
}

void card_idle() {
    for (uint16_t i = 0; i < 5; ++i) {
        card_write(TTL, i, 0xFF);
        card_write(VOP, i, 0);
        card_write(VHH, i, 0);
    }
    for (uint16_t i = 0; i < 2; ++i) {
        card_write(VCC, i, 0);
        card_write(VHHC, i, 0);
    }
    card_write(OTHER, 0, 0);
}

void other_bit_set(uint16_t bit, uint16_t on) {
    const uint8_t mask = bit < 8 ? static_cast<uint8_t>(1u << bit) : 0;
    card_write(OTHER, 0, on ? (card_shadow.other | mask) : (card_shadow.other & ~mask));
}

}  // namespace lw
