// Simulated 32-pin byte-wide JEDEC flash memories (Am29F0x0B, Am29LV0x0B, MX29F0x0):
// one model, one row of datasheet data per type. The command state machine is a pure
// function of (state, bus write or passing time), so it can be tested on its own; the
// part object turns pin edges into those events and drives the data pins.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/part.h"

namespace lw::sim {

// One flash type, from its datasheet. Voltages in millivolts, times in microseconds.
struct FlashType {
    const char* name;
    uint8_t manufacturer_id;
    uint8_t device_id;
    uint32_t size;               // bytes, in eight uniform sectors
    int vcc_min_mv;              // operating range: the part answers only inside it
    int vcc_max_mv;
    int vlko_mv;                 // below this VCC writes are locked out and the part resets
    int vcc_abs_max_mv;          // absolute maximum on VCC
    int high_voltage_abs_max_mv; // absolute maximum on A9 and OE#
    int input_abs_max_mv;        // absolute maximum on every other pin
    int vid_min_mv;              // A9 at VID selects the autoselect codes
    int vid_max_mv;
    // Embedded operations take a time of their own each, near typical for most and up to
    // the maximum for a few (the chip base's operation times).
    uint32_t program_typ_us;     // embedded byte program, typical
    uint32_t program_max_us;     // ... its maximum and internal limit (DQ5 rises past it)
    uint32_t sector_erase_typ_us;
    uint32_t sector_erase_max_us;
    uint32_t chip_erase_typ_us;
    uint32_t chip_erase_max_us;
    uint32_t protected_program_us;  // status shown for a program into a protected sector
    uint32_t protected_erase_us;    // status shown for an erase of protected sectors only
    bool toggle_bit2;               // DQ2 toggles when reading an erasing sector
};

// Manufacturer codes 0x01 (AMD) and 0xC2 (MXIC). Device codes checked against public
// chip-ID tables (flashrom): Am29LV010B 0x6E, Am29LV040B 0x4F, Am29F010B 0x20,
// Am29F040B 0xA4, MX29F040 0xA4; the rows of the other four say where theirs come from.
inline constexpr std::array<FlashType, 9> kFlashTypes = {{
    // Am29LV0x0B, from the Am29LV040B datasheet (21354): VCC 2.7-3.6 V, byte program
    // 9 us typ / 300 us max, sector erase 0.7 s typ / 15 s max, chip erase 11 s typ (no
    // maximum listed: 8 x the sector maximum is used), a program into a protected
    // sector shows status ~1 us, an erase of protected sectors only ~100 us, VID
    // 11.5-12.5 V, A9 and OE# at most 12.5 V. VCC absolute maximum 4.0 V and VLKO 2.3 V
    // (lower end of 2.3-2.5 V) and VCC + 0.5 V on the other pins (4.1 V at the 3.6 V
    // maximum) are the family's figures (not re-read here). Only a supply counts against
    // these ratings (the socket's check); the card's 5 V pull-ups do not.
    {.name = "Am29LV010B", .manufacturer_id = 0x01, .device_id = 0x6E,
     .size = 0x20000, .vcc_min_mv = 2700, .vcc_max_mv = 3600, .vlko_mv = 2300,
     .vcc_abs_max_mv = 4000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 4100,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 9, .program_max_us = 300,
     .sector_erase_typ_us = 700'000, .sector_erase_max_us = 15'000'000,
     .chip_erase_typ_us = 11'000'000, .chip_erase_max_us = 120'000'000,
     .protected_program_us = 1, .protected_erase_us = 100, .toggle_bit2 = true},
    // Device code not confirmed: no datasheet or ID table of this type was found.
    {.name = "Am29LV020B", .manufacturer_id = 0x01, .device_id = 0x1C,
     .size = 0x40000, .vcc_min_mv = 2700, .vcc_max_mv = 3600, .vlko_mv = 2300,
     .vcc_abs_max_mv = 4000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 4100,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 9, .program_max_us = 300,
     .sector_erase_typ_us = 700'000, .sector_erase_max_us = 15'000'000,
     .chip_erase_typ_us = 11'000'000, .chip_erase_max_us = 120'000'000,
     .protected_program_us = 1, .protected_erase_us = 100, .toggle_bit2 = true},
    {.name = "Am29LV040B", .manufacturer_id = 0x01, .device_id = 0x4F,
     .size = 0x80000, .vcc_min_mv = 2700, .vcc_max_mv = 3600, .vlko_mv = 2300,
     .vcc_abs_max_mv = 4000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 4100,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 9, .program_max_us = 300,
     .sector_erase_typ_us = 700'000, .sector_erase_max_us = 15'000'000,
     .chip_erase_typ_us = 11'000'000, .chip_erase_max_us = 120'000'000,
     .protected_program_us = 1, .protected_erase_us = 100, .toggle_bit2 = true},
    // Am29F0x0 as the B revisions (commands on A10..A0), from the Am29F040B datasheet
    // (21445): VCC 4.5-5.5 V, absolute maximum 7.0 V on VCC and the other pins and
    // 12.5 V on A9 and OE#, VID 11.5-12.5 V, VLKO 3.2 V (lower end of 3.2-4.2 V), a
    // program into a protected sector shows status ~2 us, an erase of protected sectors
    // only ~100 us. Byte program 7 us typ / 300 us max, sector erase 1 s typ / 8 s max,
    // chip erase 8 s typ / 64 s max are the family's figures (not re-read here).
    {.name = "Am29F010", .manufacturer_id = 0x01, .device_id = 0x20,
     .size = 0x20000, .vcc_min_mv = 4500, .vcc_max_mv = 5500, .vlko_mv = 3200,
     .vcc_abs_max_mv = 7000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 7000,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 7, .program_max_us = 300,
     .sector_erase_typ_us = 1'000'000, .sector_erase_max_us = 8'000'000,
     .chip_erase_typ_us = 8'000'000, .chip_erase_max_us = 64'000'000,
     .protected_program_us = 2, .protected_erase_us = 100, .toggle_bit2 = true},
    // Device code not confirmed by a datasheet: 0xB0 comes from a public ID list (and
    // is also the code of the 29F002T).
    {.name = "Am29F020", .manufacturer_id = 0x01, .device_id = 0xB0,
     .size = 0x40000, .vcc_min_mv = 4500, .vcc_max_mv = 5500, .vlko_mv = 3200,
     .vcc_abs_max_mv = 7000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 7000,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 7, .program_max_us = 300,
     .sector_erase_typ_us = 1'000'000, .sector_erase_max_us = 8'000'000,
     .chip_erase_typ_us = 8'000'000, .chip_erase_max_us = 64'000'000,
     .protected_program_us = 2, .protected_erase_us = 100, .toggle_bit2 = true},
    {.name = "Am29F040", .manufacturer_id = 0x01, .device_id = 0xA4,
     .size = 0x80000, .vcc_min_mv = 4500, .vcc_max_mv = 5500, .vlko_mv = 3200,
     .vcc_abs_max_mv = 7000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 7000,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 7, .program_max_us = 300,
     .sector_erase_typ_us = 1'000'000, .sector_erase_max_us = 8'000'000,
     .chip_erase_typ_us = 8'000'000, .chip_erase_max_us = 64'000'000,
     .protected_program_us = 2, .protected_erase_us = 100, .toggle_bit2 = true},
    // MX29F040 datasheet: 5 V +-10%, byte program 7 us typ, eight 64 KB sectors, VLKO
    // at most 3.2 V, status on DQ7 and DQ6 only. MXIC gives its compatible parts AMD's
    // device codes (MX29F040 0xA4, MX29LV040 0x4F, MX29F080 0xD5 as AMD's), so the 010
    // and 020 take the Am29F010 and Am29F020 codes; neither was confirmed by a
    // datasheet. Maxima, erase times and protection timings follow the Am29F040B.
    {.name = "MX29F010", .manufacturer_id = 0xC2, .device_id = 0x20,
     .size = 0x20000, .vcc_min_mv = 4500, .vcc_max_mv = 5500, .vlko_mv = 3200,
     .vcc_abs_max_mv = 7000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 7000,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 7, .program_max_us = 300,
     .sector_erase_typ_us = 1'000'000, .sector_erase_max_us = 8'000'000,
     .chip_erase_typ_us = 8'000'000, .chip_erase_max_us = 64'000'000,
     .protected_program_us = 2, .protected_erase_us = 100, .toggle_bit2 = false},
    {.name = "MX29F020", .manufacturer_id = 0xC2, .device_id = 0xB0,
     .size = 0x40000, .vcc_min_mv = 4500, .vcc_max_mv = 5500, .vlko_mv = 3200,
     .vcc_abs_max_mv = 7000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 7000,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 7, .program_max_us = 300,
     .sector_erase_typ_us = 1'000'000, .sector_erase_max_us = 8'000'000,
     .chip_erase_typ_us = 8'000'000, .chip_erase_max_us = 64'000'000,
     .protected_program_us = 2, .protected_erase_us = 100, .toggle_bit2 = false},
    {.name = "MX29F040", .manufacturer_id = 0xC2, .device_id = 0xA4,
     .size = 0x80000, .vcc_min_mv = 4500, .vcc_max_mv = 5500, .vlko_mv = 3200,
     .vcc_abs_max_mv = 7000, .high_voltage_abs_max_mv = 12500, .input_abs_max_mv = 7000,
     .vid_min_mv = 11500, .vid_max_mv = 12500, .program_typ_us = 7, .program_max_us = 300,
     .sector_erase_typ_us = 1'000'000, .sector_erase_max_us = 8'000'000,
     .chip_erase_typ_us = 8'000'000, .chip_erase_max_us = 64'000'000,
     .protected_program_us = 2, .protected_erase_us = 100, .toggle_bit2 = false},
}};

// After a sector erase command the part waits this long for further sector addresses;
// each one restarts the wait (Am29F040B and Am29LV040B datasheets: 50 us time-out).
inline constexpr uint64_t kSectorEraseWindowUs = 50;

// From VCC inside its range to the first write the part takes (Am29F040B and Am29LV040B
// datasheets: VCC setup time tVCS 50 us; MXIC gives the MX29F0x0 the same).
inline constexpr uint32_t kFlashVccSetupUs = 50;

// The standard 32-pin pinout, part pins 1..32.
namespace flash_pin {
inline constexpr std::array<int, 19> address = {12, 11, 10, 9, 8, 7, 6, 5, 27, 26,
                                                 23, 25, 4, 28, 29, 3, 2, 30, 1};  // A0..A18
inline constexpr std::array<int, 8> data = {13, 14, 15, 17, 18, 19, 20, 21};   // DQ0..DQ7
inline constexpr int ce = 22;   // CE#
inline constexpr int oe = 24;   // OE#
inline constexpr int we = 31;   // WE#
inline constexpr int vcc = 32;
inline constexpr int vss = 16;
inline constexpr int a9 = 26;
}  // namespace flash_pin

const FlashType* find_flash_type(const std::string& name);  // ignores case
int flash_sector_shift(const FlashType& type);              // log2 of the sector size

// A fresh, erased part of the named type; nullptr for a name not in kFlashTypes.
std::unique_ptr<Part> make_flash_part(const std::string& name);
// The registry rows of the flash types (package "DIP32", 32 pins).
std::vector<PartModel> flash_part_models();

// ---- Command state machine ------------------------------------------------------

enum class FlashMode : uint8_t {
    read_array,
    unlock1,        // AA at 555 seen
    unlock2,        // AA 55 seen
    program_setup,  // A0 seen: the next write is the byte to program
    erase_setup,    // 80 seen
    erase_unlock1,
    erase_unlock2,
    autoselect,      // 90 seen: reads give the identifier codes until F0
    program_busy,    // embedded program running
    program_failed,  // internal limit exceeded (DQ5); waits for F0
    erase_window,    // sector erase accepted, more sector addresses may follow
    erase_busy,      // embedded erase running
    erase_failed,
};

struct FlashState {
    FlashMode mode = FlashMode::read_array;
    uint32_t address = 0;      // program: target address
    uint8_t data = 0;          // program: datum
    uint8_t sectors = 0;       // erase: bit n selects sector n
    bool whole_chip = false;   // erase: a chip erase
    uint64_t deadline_us = 0;  // erase_window: the window closes; *_busy: the operation ends
    bool reaches_limit = false;  // *_busy: the operation ends by exceeding its limit
    bool operator==(const FlashState&) const = default;
};

// How long an embedded operation takes on these cells, and whether it ends by running
// into the internal limit instead of verifying.
struct FlashOutcome {
    uint64_t duration_us;  // kFlashNever for an operation that never ends
    bool reaches_limit;
};
inline constexpr uint64_t kFlashNever = UINT64_MAX;

// Asked once as each operation begins, so that each one can take a time of its own.
class FlashPlanner {
public:
    virtual FlashOutcome program(uint32_t address, uint8_t data) = 0;
    virtual FlashOutcome erase(uint8_t sectors, bool whole_chip) = 0;

protected:
    ~FlashPlanner() = default;
};

// What the cells must take on when an operation ends (complete or at its limit).
enum class FlashEffect : uint8_t { none, program, erase };

struct FlashStep {
    FlashState state;
    FlashEffect effect = FlashEffect::none;
};

// A write cycle (full address, data) at now_us. Commands are decoded on A10..A0.
FlashStep flash_write(const FlashState& state, uint32_t address, uint8_t data,
                      uint64_t now_us, int sector_shift, FlashPlanner& planner);
// From when on flash_advance changes anything: the erase window closes or the
// operation ends (kFlashNever for none).
inline uint64_t flash_due_us(const FlashState& state) {
    const bool timed = state.mode == FlashMode::erase_window || state.mode == FlashMode::program_busy ||
                       state.mode == FlashMode::erase_busy;
    return timed ? state.deadline_us : kFlashNever;
}
inline bool flash_due(const FlashState& state, uint64_t now_us) { return now_us >= flash_due_us(state); }
// Time has reached now_us: close the erase window, end operations that are due.
FlashStep flash_advance(const FlashState& state, uint64_t now_us, FlashPlanner& planner);

// True while reads return the status byte instead of array data or codes.
bool flash_shows_status(FlashMode mode);
// The status byte of the read numbered read_count at address (DQ7 data polling, DQ6
// toggle, DQ5 limit exceeded, DQ3 erase begun, DQ2 erasing sector toggle).
uint8_t flash_status(const FlashState& state, uint32_t address, uint64_t read_count,
                     int sector_shift, bool toggle_bit2);
// The autoselect code at address: manufacturer (A1=0 A0=0), device (A0=1), sector
// protection (A1=1 A0=0, sector from the high address bits: 01 protected, 00 not).
uint8_t flash_autoselect_code(const FlashType& type, uint32_t address, uint8_t protect_mask);

}  // namespace lw::sim
