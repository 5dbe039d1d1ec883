// The AT89S8253's parallel programming interface on the socket, shared by S8253SEC and
// CARDBURN: the device record with its one row, the working set of pins and pulse
// widths, the socket's power sequence, the data, address and mode lines, the PROG
// pulse, the bounded ready wait and the chip-erase cycle.
#pragma once
#include <cstdint>

namespace lw {

// Indexes of S8253Type::pulse.
constexpr int kPulseChipErase = 0, kPulseCodeWrite = 1, kPulseDataWrite = 2, kPulseLockBits = 3,
              kPulseFuseBits = 4;

struct S8253Type {
    const char* name;
    uint32_t data_start;  // where the data memory begins: the size of the code memory
    uint32_t data_size;   // 0: no data memory
    uint8_t has_data;     // addresses from data_start on are data memory
    uint16_t code_page;   // bytes per programming page
    uint16_t data_page;
    uint16_t pulse[5];    // PROG widths in microseconds, by the indexes above
    uint8_t rst_pin;
    uint8_t rdy_pin;
    uint8_t prog_pin;
    uint8_t vcc_pin;
    uint8_t vpp_pin;
    uint8_t gnd_pin;  // copied, never driven
    uint8_t mode_pins[5];
    uint8_t data_pins[8];
    uint8_t addr_pins[16];  // 0: the bit has no pin
    uint8_t vdd_min;  // tenths of a volt
    uint8_t vdd_max;
    uint8_t vpp;
};

inline constexpr S8253Type kAt89s8253 = {
    .name = "AT89S8253",
    .data_start = 0x3000,
    .data_size = 0x0800,
    .has_data = 1,
    .code_page = 64,
    .data_page = 32,
    .pulse = {2, 2, 2, 2, 2},
    .rst_pin = 9,
    .rdy_pin = 10,   // P3.0
    .prog_pin = 30,  // ALE/PROG
    .vcc_pin = 40,
    .vpp_pin = 31,   // EA/VPP
    .gnd_pin = 20,
    .mode_pins = {13, 14, 15, 16, 17},                   // P3.3-P3.7
    .data_pins = {39, 38, 37, 36, 35, 34, 33, 32},       // P0.0-P0.7
    .addr_pins = {1, 2, 3, 4, 5, 6, 7, 8,                // P1.0-P1.7
                  21, 22, 23, 24, 25, 26, 0, 0},         // P2.0-P2.5
    .vdd_min = 40,
    .vdd_max = 55,
    .vpp = 120,
};

// Mode codes: bit i on mode_pins[i].
constexpr uint8_t kModeWriteCode = 0x1E;
constexpr uint8_t kModeWriteData = 0x1A;
constexpr uint8_t kModeReadCode = 0x1C;
constexpr uint8_t kModeReadData = 0x18;
constexpr uint8_t kModeChipErase = 0x05;
constexpr uint8_t kModeWriteLock = 0x0D;
constexpr uint8_t kModeWriteFuse = 0x16;
constexpr uint8_t kModeReadLock = 0x07;
constexpr uint8_t kModeReadFuse = 0x17;
constexpr uint8_t kModeReadId = 0x04;

// The selected type's pins, sizes, widths and voltages that the interface drives by.
struct S8253WorkingSet {
    uint8_t rst_pin, rdy_pin, prog_pin, vcc_pin, vpp_pin, gnd_pin;
    uint8_t mode_pins[5];
    uint8_t data_pins[8];
    uint8_t addr_pins[16];
    uint32_t data_start, data_size;
    uint8_t has_data;
    uint16_t pulse[5];
    uint16_t code_page, data_page;
    uint8_t vpp;
};

extern S8253WorkingSet working_set;
// The address the loops work on, and where a failed one stopped.
extern uint32_t current_address;

// Program-start state: the working set of the AT89S8253 row, current address 0.
void parallel_reset();
void working_set_load(const S8253Type& type);

// Non-zero: powers the part at vcc tenths of a volt into its parallel programming mode
// (12 V on EA/VPP); 0: powers it down.
void socket_power(uint16_t vcc);
void set_data(uint8_t byte);
uint8_t read_data();  // the data pins must be released with set_data(0xFF)
void set_mode(uint8_t code);
// Drives the current address, within the data memory counted from its start.
void set_address();
void prog_pulse(uint16_t width_us);
// 1 when RDY/BSY reads high within about ms milliseconds, else 0.
int16_t wait_ready(uint16_t ms);
// The ready wait of a write the part has just been given: 1 when RDY/BSY went low for it
// and is high again within about ms milliseconds, 0 when it stays low, kWriteNotTaken
// when it never went low. Then nothing in the socket took the write (no part, a dead or
// a locked one, no 12 V on EA/VPP): the line's pull-up reads as ready.
constexpr int16_t kWriteNotTaken = -1;
int16_t wait_write(uint16_t ms);
// Chip erase: code, data memory and lock bits; 1 when the part was busy with it and
// reported ready.
int16_t chip_erase();

}  // namespace lw
