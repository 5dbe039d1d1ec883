#include "c051sec/interface.h"

#include <algorithm>

#include "c051sec/device.h"
#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/mcu_screen.h"
#include "platform/clock.h"

namespace lw {

C051Pins c051_pins{};
uint32_t current_address = 0;

namespace {

constexpr int kSocketPins = 40;
constexpr uint64_t kPowerUpSettleMs = 500;
// The ready wait ends after two BIOS ticks (55 to 110 ms) at the latest.
constexpr uint32_t kReadyWaitTicks = 2;
constexpr uint16_t kReadyPollUs = 100;
constexpr uint16_t kVppSetupUs = 20;   // RST/VPP at 12 V before PROG falls, and after
constexpr uint16_t kProgPulseUs = 1;
constexpr uint16_t kEraseVppSetupUs = 10;
constexpr uint16_t kErasePulseUs = 10000;  // PROG held low 10 ms
constexpr uint16_t kCounterEdgeUs = 1;
constexpr uint16_t kResetSettleUs = 10000;

void copy_pins(const C051Type& type) {
    c051_pins = {.vpp = type.vpp_pin,
                 .rdy = type.rdy_pin,
                 .prog = type.prog_pin,
                 .xtal1 = type.xtal1_pin,
                 .vcc = type.vcc_pin,
                 .gnd = type.gnd_pin,
                 .mode = {},
                 .data = {}};
    std::copy(std::begin(type.mode_pins), std::end(type.mode_pins), c051_pins.mode);
    std::copy(std::begin(type.data_pins), std::end(type.data_pins), c051_pins.data);
}

void power_up(int16_t vcc) {
    for (uint16_t p = 1; p <= kSocketPins; ++p) pin_set(p, TTL, 1);
    // RST and XTAL1 at ground while VCC comes up.
    pin_set(c051_pins.vpp, TTL, 0);
    pin_set(c051_pins.xtal1, TTL, 0);
    set_mode(kModeChipErase);
    supply_set(VCC_LEVEL, vcc);
    pin_set(c051_pins.vcc, VCC, 1);
    supply_set(VOP_LEVEL, kVppLevel);
    delay_ms(kPowerUpSettleMs);
    // RST rising to the logic high level starts the part's counter at 0.
    pin_set(c051_pins.vpp, TTL, 1);
}

void power_down() {
    pin_set(c051_pins.vpp, VOP, 0);
    pin_set(c051_pins.vpp, TTL, 0);
    supply_set(VOP_LEVEL, 0);
    supply_set(VCC_LEVEL, 0);
    pin_set(c051_pins.vcc, VCC, 0);
    for (uint16_t p = 1; p <= kSocketPins; ++p) pin_set(p, TTL, 0);
}

}  // namespace

void c051_interface_reset() {
    c051_pins = {};
    current_address = 0;
}

void socket_power(uint16_t vcc) {
    copy_pins(selected_c051_type());
    c051_pins.vpp = static_cast<uint8_t>(socket_power_begin(c051_pins.vpp));
    if (vcc != kSocketOffVcc) power_up(static_cast<int16_t>(vcc));
    else power_down();
}

void set_mode(uint8_t code) {
    for (int i = 0; i < 4; ++i) pin_set(c051_pins.mode[i], TTL, (code >> i) & 1);
}

void set_data(uint8_t byte) {
    for (int i = 0; i < 8; ++i) pin_set(c051_pins.data[i], TTL, (byte >> i) & 1);
}

uint8_t read_data() {
    // Released first: the part drives the data pins only in the read mode.
    for (int i = 0; i < 8; ++i) pin_set(c051_pins.data[i], TTL, 1);
    set_mode(kModeReadCode);
    unsigned result = 0;
    for (int i = 7; i >= 0; --i) result = result * 2 + pin_get(c051_pins.data[i]);
    set_mode(kModeChipErase);
    return static_cast<uint8_t>(result);
}

void reset_counter() {
    pin_set(c051_pins.vpp, VOP, 0);
    timer_delay(kCounterEdgeUs);
    pin_set(c051_pins.vpp, TTL, 0);
    timer_delay(kCounterEdgeUs);
    pin_set(c051_pins.vpp, TTL, 1);
    timer_delay(kResetSettleUs);
}

void next_address(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        pin_set(c051_pins.xtal1, TTL, 1);
        timer_delay(kCounterEdgeUs);
        pin_set(c051_pins.xtal1, TTL, 0);
        ++current_address;
    }
}

int program_byte() {
    pin_set(c051_pins.vpp, VOP, 1);
    timer_delay(kVppSetupUs);
    pin_set(c051_pins.prog, TTL, 0);
    timer_delay(kProgPulseUs);
    pin_set(c051_pins.prog, TTL, 1);
    timer_delay(kProgPulseUs);
    // The part answers a write by holding RDY/BSY low until it is done (1.2 ms, 2 ms at
    // most, far beyond the first poll). A line high from the first poll on is the pull-up
    // of a socket where nothing writes: no part, a dead one, no 12 V on RST/VPP.
    bool went_busy = false;
    const uint32_t start = bios_ticks();
    while (bios_ticks() - start < kReadyWaitTicks && pin_get(c051_pins.rdy) == 0) {
        went_busy = true;
        timer_delay(kReadyPollUs);
    }
    timer_delay(kVppSetupUs);
    // RST/VPP back to the logic high level.
    pin_set(c051_pins.vpp, VOP, 0);
    const int ready = pin_get(c051_pins.rdy);
    return went_busy ? ready : 0;
}

int chip_erase() {
    set_mode(kModeChipErase);
    pin_set(c051_pins.vpp, VOP, 1);
    timer_delay(kEraseVppSetupUs);
    pin_set(c051_pins.prog, TTL, 0);
    timer_delay(kErasePulseUs);
    pin_set(c051_pins.prog, TTL, 1);
    timer_delay(kEraseVppSetupUs);
    pin_set(c051_pins.vpp, VOP, 0);
    return 1;
}

int program_bytes() {
    reset_counter();
    set_mode(kModeWriteCode);
    const uint32_t size = selected_c051_type().size;
    for (current_address = buffer_start; current_address < size; next_address(1)) {
        if ((current_address & 0xFF) == 0) mcu_show_counter(current_address);
        set_data(buffer_get(current_address));
        if (!program_byte()) return 0;
    }
    mcu_show_counter(current_address);
    return 1;
}

int scan_device(ScanKind kind) {
    reset_counter();
    const uint32_t size = selected_c051_type().size;
    for (current_address = buffer_start; current_address < size; next_address(1)) {
        if ((current_address & 0xFF) == 0) mcu_show_counter(current_address);
        const uint8_t b = read_data();
        bool stop = false;
        switch (kind) {
        case ScanKind::Read:
            buffer_put(current_address, b);
            checksum = static_cast<uint16_t>(checksum + b);
            break;
        case ScanKind::Verify:
            stop = b != buffer_get(current_address);
            break;
        case ScanKind::Blank:
            stop = b != 0xFF;
            break;
        }
        if (stop) {
            mcu_show_counter(current_address);
            return 0;
        }
    }
    mcu_show_counter(current_address);
    return 1;
}

int write_lock_bits() {
    set_mode(kModeWriteLock1);
    if (!program_byte()) return 0;
    set_mode(kModeWriteLock2);
    return program_byte();
}

}  // namespace lw
