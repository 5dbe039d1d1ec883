#include "flashsec/bus.h"

#include "cardio/card.h"
#include "flashsec/device.h"
#include "platform/clock.h"

namespace lw {

const uint8_t flash_pin_table[kFlashAddressLines + kFlashDataLines] = {
    16, 15, 14, 13, 12, 11, 10, 9,  // A0-A7
    31, 30, 27, 29, 8,  32, 33, 7,  // A8-A15
    6,  34, 5,                      // A16-A18
    17, 18, 19, 21, 22, 23, 24, 25, // D0-D7
};

uint32_t address_cache = 0xFFFFFFFF;

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// The supply needs time to settle before it is switched onto the part.
constexpr uint64_t kSupplySettleMs = 100;

uint16_t data_pin(int bit) { return flash_pin_table[kFlashAddressLines + bit]; }

}  // namespace

void flash_bus_reset() { address_cache = kAllOnes; }

void flash_power(uint16_t on) {
    supply_set(VHH_LEVEL, 0);
    supply_set(VOP_LEVEL, 0);
    card_write(OTHER, 0, 0);
    card_write(VHHC, 0, 0);
    card_write(VHHC, 1, 0);
    card_write(VCC, 0, 0);
    card_write(VCC, 1, 0);
    // Every switch open and every TTL latch high: CE#, OE#, WE# inactive, data
    // released, all address pins high.
    for (uint16_t i = 0; i < 5; ++i) {
        card_write(VOP, i, 0);
        card_write(VHH, i, 0);
        card_write(TTL, i, 0xFF);
    }
    address_cache = kAllOnes;
    if (on) {
        supply_set(VCC_LEVEL, selected_type().vcp);
        delay_ms(kSupplySettleMs);
        pin_set(kFlashPinVCC, VCC, 1);
    } else {
        supply_set(VCC_LEVEL, 0);
        delay_ms(kSupplySettleMs);
        pin_set(kFlashPinVCC, VCC, 0);
    }
}

void flash_set_address(uint32_t address) {
    const uint32_t changed = address ^ address_cache;
    for (int line = 0; line < kFlashAddressLines; ++line) {
        if (changed & (1u << line))
            pin_set(flash_pin_table[line], TTL, (address >> line) & 1);
    }
    address_cache = address;
}

void flash_write_cycle(uint32_t address, uint8_t data) {
    flash_set_address(address);
    for (int bit = 0; bit < kFlashDataLines; ++bit)
        pin_set(data_pin(bit), TTL, (data >> bit) & 1);
    // The part latches the address on WE# falling and the data on WE# rising.
    pin_set(kFlashPinOE, TTL, 1);
    pin_set(kFlashPinCE, TTL, 0);
    pin_set(kFlashPinWE, TTL, 0);
    pin_set(kFlashPinWE, TTL, 1);
    pin_set(kFlashPinCE, TTL, 1);
}

void flash_release_data() {
    for (int bit = 0; bit < kFlashDataLines; ++bit)
        pin_set(data_pin(bit), TTL, 1);
}

uint8_t flash_read_cycle() {
    pin_set(kFlashPinWE, TTL, 1);
    pin_set(kFlashPinCE, TTL, 0);
    pin_set(kFlashPinOE, TTL, 0);
    uint8_t value = 0;
    for (int bit = kFlashDataLines - 1; bit >= 0; --bit)
        value = static_cast<uint8_t>((value << 1) | (pin_get(data_pin(bit)) ? 1 : 0));
    pin_set(kFlashPinOE, TTL, 1);
    pin_set(kFlashPinCE, TTL, 1);
    return value;
}

}  // namespace lw
