// The AT89Cx051 parallel programming interface on the socket: power up and down with
// the pins copied from the selected type, the mode, data and counter lines, the byte
// write with its ready wait on the BIOS tick count, chip erase, and the loops of the
// operations. The part has no address pins: its counter is cleared by RST rising from
// ground and advanced by XTAL1, and current_address follows it.
#pragma once
#include <cstdint>

namespace lw {

// Mode codes, bit i on mode pin i (bit 0 P3.3, bit 1 P3.4, bit 2 P3.5, bit 3 P3.7).
constexpr uint8_t kModeChipErase = 1;  // also the resting code after power-up and reads
constexpr uint8_t kModeReadCode = 12;
constexpr uint8_t kModeWriteCode = 14;
constexpr uint8_t kModeWriteLock1 = 15;
constexpr uint8_t kModeWriteLock2 = 3;

constexpr uint16_t kSocketOffVcc = 0;
constexpr uint16_t kOperatingVcc = 50;  // 5.0 V, tenths of a volt
constexpr int16_t kVppLevel = 120;      // 12.0 V on RST/VPP

// The working pins, copied from the selected type at every socket_power.
struct C051Pins {
    uint8_t vpp, rdy, prog, xtal1, vcc, gnd;
    uint8_t mode[4];
    uint8_t data[8];
};
extern C051Pins c051_pins;

// The program's copy of the part's address counter.
extern uint32_t current_address;

// Program-start state of this module.
void c051_interface_reset();

// vcc in tenths of a volt powers the part up into its programming mode (counter at 0);
// 0 powers it down. A RST/VPP pin without a VOP switch gives way to socket pin 1 after
// a notice, until the next call copies the type's pin again.
void socket_power(uint16_t vcc);
void set_mode(uint8_t code);
void set_data(uint8_t byte);
uint8_t read_data();  // leaves the mode pins at kModeChipErase
void reset_counter();
void next_address(uint32_t n);
// Writes the byte on the data pins at the counter in the mode set; 1 when RDY/BSY went
// low for the write and is high again within two BIOS ticks, else 0 (also for a line
// that never went low: nothing in the socket took the write).
int program_byte();
int chip_erase();  // always 1: the part does not tell

enum class ScanKind : uint8_t { Read, Verify, Blank };

// Each returns 1 when the whole code memory was done; 0 with current_address on the
// failing byte.
int program_bytes();
int scan_device(ScanKind kind);
int write_lock_bits();

}  // namespace lw
