// Simulated AT89C1051, AT89C2051 and AT89C4051 in their 12 V parallel programming mode:
// one model, one row of datasheet data per type. The programming interface is a pure
// function of (state, pin levels before and after, time), so it can be tested on its
// own; the part object turns the socket's pins into those levels and drives RDY/BSY
// and P1.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/part.h"

namespace lw::sim {

// One type, from its datasheet. Voltages in millivolts.
struct At89cx051Type {
    const char* name;
    uint32_t size;          // code memory, bytes
    uint8_t signature;      // the byte at 001H of the signature (000H is 1EH, Atmel)
    int vcc_min_mv;         // operating range: the part answers only inside it
    int vcc_max_mv;
};

// The three types share the family's figures: VCC 2.7-6.0 V. Signatures: 1EH at 000H
// for Atmel on all three, 21H for the 2051 (device table of a public programmer), 41H
// for the 4051 (its datasheet), 11H for the 1051 (the family's pattern, not confirmed).
inline constexpr std::array<At89cx051Type, 3> kAt89cx051Types = {{
    {.name = "AT89C1051", .size = 0x0400, .signature = 0x11, .vcc_min_mv = 2700, .vcc_max_mv = 6000},
    {.name = "AT89C2051", .size = 0x0800, .signature = 0x21, .vcc_min_mv = 2700, .vcc_max_mv = 6000},
    {.name = "AT89C4051", .size = 0x1000, .signature = 0x41, .vcc_min_mv = 2700, .vcc_max_mv = 6000},
}};

inline constexpr uint8_t kAt89cx051Maker = 0x1E;  // signature byte 000H: Atmel

// Family figures from the AT89C2051 datasheet (programming characteristics, absolute
// maximum ratings); where the datasheet gives none, the note says what was chosen.
namespace at89cx051_timing {
// Byte write and lock bit write, self-timed: "typically takes 1.2 ms"; tWC at most 2.0 ms.
inline constexpr uint64_t kWriteTypUs = 1200;
inline constexpr uint64_t kWriteMaxUs = 2000;
// tSHGL: RST/VPP at 12 V at least 10 us before PROG falls.
inline constexpr uint64_t kVppSetupUs = 10;
// tGHSL: RST/VPP held at 12 V at least 10 us after PROG rises, or the write is lost.
inline constexpr uint64_t kVppHoldUs = 10;
// tGLGH: the PROG pulse of a write lasts at least 1 us.
inline constexpr uint64_t kProgPulseMinUs = 1;
// Chip erase holds PROG low for 10 ms; these cells are erased after 9 ms of it (chosen:
// the 10 ms the datasheet asks of the programmer carries a margin over the cells' need).
inline constexpr uint64_t kEraseUs = 9000;
// After VCC enters its range the part takes nothing in for this long (chosen: the
// datasheet gives no figure for the programming mode).
inline constexpr uint64_t kPowerUpUs = 10'000;
}  // namespace at89cx051_timing

namespace at89cx051_volts {
inline constexpr int kVppMinMv = 11500;       // programming enable voltage on RST/VPP
inline constexpr int kVppMaxMv = 12500;
inline constexpr int kWriteVccMinMv = 4500;   // programming and erase: VCC 5.0 V +-10%
inline constexpr int kWriteVccMaxMv = 5500;
inline constexpr int kPinAbsMaxMv = 7000;     // any pin, and VCC: -1.0 V to +7.0 V
// RST/VPP withstands the programming voltage; 13.0 V is chosen above its 12.5 V maximum.
inline constexpr int kVppAbsMaxMv = 13000;
}  // namespace at89cx051_volts

// The 20-pin package, part pins 1..20.
namespace at89cx051_pin {
inline constexpr int rst_vpp = 1;  // RST/VPP
inline constexpr int rdy = 3;      // P3.1, RDY/BSY
inline constexpr int xtal1 = 5;    // advances the address counter
inline constexpr int prog = 6;     // P3.2, PROG
inline constexpr std::array<int, 4> mode = {7, 8, 9, 11};  // P3.3, P3.4, P3.5, P3.7
inline constexpr int gnd = 10;
inline constexpr std::array<int, 8> p1 = {12, 13, 14, 15, 16, 17, 18, 19};  // P1.0..P1.7
inline constexpr int vcc = 20;
}  // namespace at89cx051_pin

const At89cx051Type* find_at89cx051_type(const std::string& name);  // ignores case
// A fresh, erased part of the named type; nullptr for a name not in kAt89cx051Types.
std::unique_ptr<Part> make_at89cx051_part(const std::string& name);
// The registry rows of the three types (package "DIP20", 20 pins).
std::vector<PartModel> at89cx051_part_models();

// ---- The programming interface ----------------------------------------------------

// What the mode pins select.
enum class C051Op : uint8_t {
    none,
    write_code,
    read_code,
    write_lock1,
    write_lock2,
    chip_erase,
    read_signature,
};

// One row of the datasheet's programming modes table: the levels of P3.3, P3.4, P3.5
// and P3.7, and whether the mode writes (RST/VPP at 12 V, PROG pulsed) or reads (RST/VPP
// at the logic high level, PROG high).
struct C051Mode {
    C051Op op;
    bool p33, p34, p35, p37;
    bool writes;
    const char* name;
};

inline constexpr std::array<C051Mode, 6> kC051Modes = {{
    {.op = C051Op::write_code, .p33 = 0, .p34 = 1, .p35 = 1, .p37 = 1, .writes = true,
     .name = "write code data"},
    {.op = C051Op::read_code, .p33 = 0, .p34 = 0, .p35 = 1, .p37 = 1, .writes = false,
     .name = "read code data"},
    {.op = C051Op::write_lock1, .p33 = 1, .p34 = 1, .p35 = 1, .p37 = 1, .writes = true,
     .name = "write lock bit 1"},
    {.op = C051Op::write_lock2, .p33 = 1, .p34 = 1, .p35 = 0, .p37 = 0, .writes = true,
     .name = "write lock bit 2"},
    {.op = C051Op::chip_erase, .p33 = 1, .p34 = 0, .p35 = 0, .p37 = 0, .writes = true,
     .name = "chip erase"},
    {.op = C051Op::read_signature, .p33 = 0, .p34 = 0, .p35 = 0, .p37 = 0, .writes = false,
     .name = "read signature byte"},
}};

// The mode pins as one value: bit i is the level of at89cx051_pin::mode[i].
C051Op c051_decode(uint8_t mode_lines);

// RST/VPP: ground, the logic high level, or the programming voltage.
enum class C051Rst : uint8_t { low, high, vpp };
C051Rst c051_rst(bool logic_high, int millivolts);

// The pin levels the interface looks at.
struct C051Inputs {
    C051Rst rst = C051Rst::low;
    bool prog = true;
    bool xtal1 = false;
    uint8_t mode_lines = 0;
    uint8_t data = 0xFF;  // P1 as the programmer drives it
    bool operator==(const C051Inputs&) const = default;
};

inline constexpr uint64_t kC051Never = UINT64_MAX;

struct C051State {
    // RST rose from ground to the logic high level while the part was up: the
    // programming mode is entered and the address counter is at 0.
    bool programming = false;
    uint32_t counter = 0;
    uint64_t vpp_since_us = kC051Never;  // RST/VPP at 12 V since then
    // A PROG pulse that began in a writing mode with RST/VPP at 12 V.
    bool pulse_open = false;
    C051Op pulse_op = C051Op::none;
    uint64_t pulse_start_us = 0;
    bool pulse_setup_ok = false;  // RST/VPP was at 12 V long enough before PROG fell
    uint8_t pulse_data = 0;       // P1 when PROG fell
    // The self-timed write (code byte or lock bit); none when idle.
    C051Op busy = C051Op::none;
    uint64_t busy_start_us = 0;
    uint64_t busy_until_us = 0;  // kC051Never for a write that never ends
    uint32_t busy_address = 0;
    uint8_t busy_data = 0;
    bool operator==(const C051State&) const = default;
};

// What the cells and lock bits take on.
enum class C051Effect : uint8_t { none, write_code, write_lock1, write_lock2, chip_erase };

struct C051Step {
    C051State state;
    C051Effect effect = C051Effect::none;
    uint32_t address = 0;  // write_code: the byte's address and datum
    uint8_t data = 0;
    // A self-timed write began: the caller gives it its time with c051_time_write.
    bool write_begun = false;
    bool operator==(const C051Step&) const = default;
};

// What the part brings to a step besides its state.
struct C051Context {
    uint32_t size;      // the address counter counts modulo the code size
    bool write_supply;  // VCC inside the range in which the part writes and erases
};

// The write a step began ends duration_us after it began (kC051Never: never).
void c051_time_write(C051State& state, uint64_t duration_us);

// The pins went from was to now at now_us (the part up and answering).
C051Step c051_inputs(const C051State& state, const C051Inputs& was, const C051Inputs& now,
                     uint64_t now_us, const C051Context& context);
// Time has reached now_us: a self-timed write that is due ends.
C051Step c051_advance(const C051State& state, uint64_t now_us);

// What P1 shows: -1 released, else the byte the part drives. cell is the code byte at the
// counter, lock_bits bit 0 lock bit 1 and bit 1 lock bit 2.
int c051_p1(const C051State& state, const C051Inputs& inputs, uint8_t cell, uint8_t lock_bits,
            uint8_t signature);

}  // namespace lw::sim
