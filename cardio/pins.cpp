// Socket pin drivers: the card's wiring of the 40 pins to the latch groups, and the
// order of latch writes that keeps a pin's drivers from fighting each other.
#include <array>
#include <initializer_list>
#include <iterator>

#include "cardio/card.h"

namespace lw {

namespace {

using PinTable = std::array<PinDriver, 40>;

struct Wire {
    int pin;
    int8_t latch;
    uint8_t mask;
};

constexpr PinTable wiring(std::initializer_list<Wire> wires) {
    PinTable table{};
    for (PinDriver& driver : table) driver = {.latch = -1, .mask = 0};
    for (const Wire& wire : wires) table[wire.pin - 1] = {.latch = wire.latch, .mask = wire.mask};
    return table;
}

constexpr PinTable ttl_wiring() {
    PinTable table{};
    for (int p = 1; p <= 40; ++p)
        table[p - 1] = {.latch = static_cast<int8_t>((p - 1) / 8),
                        .mask = static_cast<uint8_t>(1u << ((p - 1) % 8))};
    return table;
}

constexpr PinTable kTtlPins = ttl_wiring();

constexpr PinTable kVopPins = wiring({
    {1, 0, 0x01}, {5, 0, 0x10}, {7, 0, 0x40},
    {9, 1, 0x01}, {10, 1, 0x02}, {11, 1, 0x04}, {12, 1, 0x08},
    {13, 1, 0x10}, {14, 1, 0x20}, {15, 1, 0x40}, {16, 1, 0x80},
    {17, 2, 0x01}, {18, 2, 0x02}, {19, 2, 0x04}, {20, 2, 0x08},
    {21, 2, 0x10}, {22, 2, 0x20}, {23, 2, 0x40}, {24, 2, 0x80},
    {25, 3, 0x01}, {26, 3, 0x02}, {27, 3, 0x04}, {28, 3, 0x08},
    {29, 3, 0x10}, {30, 3, 0x20}, {31, 3, 0x40}, {32, 3, 0x80},
    {36, 4, 0x08},
});

constexpr PinTable kVccPins = wiring({
    {1, 1, 0x20}, {5, 1, 0x10}, {7, 1, 0x08}, {9, 1, 0x04},
    {26, 1, 0x02}, {27, 1, 0x01},
    {28, 0, 0x80}, {29, 0, 0x40}, {30, 0, 0x20}, {31, 0, 0x10}, {32, 0, 0x08},
    {34, 0, 0x04}, {36, 0, 0x02}, {40, 0, 0x01},
});

constexpr PinTable kVhhPins = wiring({
    {9, 1, 0x01}, {10, 1, 0x02}, {11, 1, 0x04}, {12, 1, 0x08},
    {13, 1, 0x10}, {14, 1, 0x20}, {15, 1, 0x40}, {16, 1, 0x80},
    {17, 2, 0x01}, {18, 2, 0x02}, {19, 2, 0x04}, {20, 2, 0x08},
    {21, 2, 0x10}, {22, 2, 0x20}, {23, 2, 0x40}, {24, 2, 0x80},
    {25, 3, 0x01}, {26, 3, 0x02}, {27, 3, 0x04}, {28, 3, 0x08},
    {29, 3, 0x10}, {30, 3, 0x20}, {31, 3, 0x40}, {32, 3, 0x80},
});

constexpr PinTable kVhhcPins = wiring({
    {28, 0, 0x80}, {29, 0, 0x40}, {30, 0, 0x20}, {31, 0, 0x10}, {32, 0, 0x08},
});

// The supply groups in the order in which a pin's switches are opened.
constexpr uint16_t kSupplyGroups[] = {VOP, VHH, VHHC, VCC};

constexpr uint8_t& shadow_of(uint16_t group, int latch) {
    switch (group) {
    case TTL: return card_shadow.ttl[latch];
    case VOP: return card_shadow.vop[latch];
    case VHH: return card_shadow.vhh[latch];
    case VHHC: return card_shadow.vhhc[latch];
    default: return card_shadow.vcc[latch];
    }
}

// A pin's bit in one latch, as a write of it needs it: the register, its shadow, the bit.
struct LatchBit {
    uint8_t code = 0;
    uint8_t mask = 0;
    uint8_t* shadow = nullptr;
};

constexpr LatchBit latch_bit(uint16_t group, const PinDriver& driver) {
    return {.code = static_cast<uint8_t>(group + driver.latch), .mask = driver.mask,
            .shadow = &shadow_of(group, driver.latch)};
}

constexpr std::array<LatchBit, 40> kTtlBits = [] {
    std::array<LatchBit, 40> bits{};
    for (int p = 0; p < 40; ++p) bits[p] = latch_bit(TTL, kTtlPins[p]);
    return bits;
}();

// A pin's supply switches, in the order of kSupplyGroups: the group and the switch's bit.
struct SupplySwitch {
    uint16_t group;
    LatchBit bit;
};
struct PinSupplies {
    SupplySwitch switches[std::size(kSupplyGroups)];
    int count;
};

constexpr const PinTable& group_table(uint16_t group) {
    return group == VOP ? kVopPins : group == VHH ? kVhhPins : group == VHHC ? kVhhcPins : kVccPins;
}

constexpr std::array<PinSupplies, 40> kPinSupplies = [] {
    std::array<PinSupplies, 40> pins{};
    for (int p = 0; p < 40; ++p)
        for (uint16_t group : kSupplyGroups)
            if (const PinDriver& driver = group_table(group)[p]; driver.latch >= 0)
                pins[p].switches[pins[p].count++] = {.group = group, .bit = latch_bit(group, driver)};
    return pins;
}();

// Writes the pin's bit of one latch, the other bits kept from the shadow.
void latch_bit_write(const LatchBit& bit, bool on) {
    const uint8_t shadow = *bit.shadow;
    card_latch_write(bit.code, bit.shadow, static_cast<uint8_t>(on ? (shadow | bit.mask) : (shadow & ~bit.mask)));
}

// Opens every supply switch of the pin, except the one of kind keep.
void supplies_disconnect(uint16_t pin, uint16_t keep) {
    const PinSupplies& supplies = kPinSupplies[pin - 1];
    for (int i = 0; i < supplies.count; ++i) {
        const SupplySwitch& sw = supplies.switches[i];
        if (sw.group != keep) latch_bit_write(sw.bit, false);
    }
}

}  // namespace

const PinDriver* pin_table(uint16_t kind) {
    switch (kind) {
    case TTL: return kTtlPins.data();
    case VOP: return kVopPins.data();
    case VCC: return kVccPins.data();
    case VHH: return kVhhPins.data();
    case VHHC: return kVhhcPins.data();
    default: return nullptr;
    }
}

uint16_t pin_set(uint16_t pin, uint16_t kind, uint16_t on) {
    if (pin < 1 || pin > 40) return 0;
    if (kind != TTL && on) {
        // The logic driver goes high first so that it never sinks the supply.
        latch_bit_write(kTtlBits[pin - 1], true);
        supplies_disconnect(pin, kind);
    }
    if (kind == TTL && !on) supplies_disconnect(pin, TTL);
    const PinDriver* table = pin_table(kind);
    if (!table) return 1;
    const PinDriver& driver = table[pin - 1];
    if (driver.latch < 0) return 0;
    latch_bit_write(kind == TTL ? kTtlBits[pin - 1] : latch_bit(kind, driver), on != 0);
    return 1;
}

uint16_t pin_get(uint16_t pin) {
    if (pin < 1 || pin > 40) return 0;
    const PinDriver& driver = kTtlPins[pin - 1];
    return (card_read(TTL, static_cast<uint16_t>(driver.latch)) & driver.mask) ? 1 : 0;
}

}  // namespace lw
