// Simulated AT89S8253 (40-pin DIP) in its 12 V parallel programming mode: 12 KB code
// flash, 2 KB data EEPROM, three lock bits, four user fuses, the signature bytes. The
// programming state machine is a pure function of (state, PROG pulse or passing time),
// so it can be tested on its own; the part object turns pin edges into those events
// and drives P0 and RDY/BSY.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/part.h"

namespace lw::sim {

// Part pins (the 40-pin part fills the socket: part pin k is socket pin k).
namespace s8253_pin {
inline constexpr std::array<int, 14> address = {1,  2,  3,  4,  5,  6,  7,  8,  // P1.0-P1.7: A0-A7
                                                 21, 22, 23, 24, 25, 26};        // P2.0-P2.5: A8-A13
inline constexpr std::array<int, 8> data = {39, 38, 37, 36, 35, 34, 33, 32};     // P0.0-P0.7
inline constexpr std::array<int, 5> mode = {13, 14, 15, 16, 17};                 // P3.3-P3.7
inline constexpr int rst = 9;
inline constexpr int rdy = 10;  // P3.0, RDY/BSY: low while busy
inline constexpr int xtal2 = 18;
inline constexpr int xtal1 = 19;
inline constexpr int gnd = 20;
inline constexpr int psen = 29;
inline constexpr int prog = 30;  // ALE/PROG
inline constexpr int ea = 31;    // EA/VPP
inline constexpr int vcc = 40;
}  // namespace s8253_pin

// Datasheet figures (3286P and the AT89S51/S8252 family; see each note). Voltages in
// millivolts, times in microseconds.
namespace s8253_datasheet {
inline constexpr uint32_t kCodeSize = 0x3000;  // 12 KB, 0000-2FFF
inline constexpr uint32_t kDataSize = 0x0800;  // 2 KB EEPROM, 000-7FF
inline constexpr uint32_t kCodePage = 64;      // bytes per page: code
inline constexpr uint32_t kDataPage = 32;      // ... EEPROM
inline constexpr int kVccMinMv = 2700;         // operating range 2.7-5.5 V (features)
inline constexpr int kVccMaxMv = 5500;
inline constexpr int kVccAbsMaxMv = 6600;      // maximum operating voltage (ratings)
inline constexpr int kInputAbsMaxMv = 7000;    // family rating of the other pins (S51/S52)
inline constexpr int kVppAbsMaxMv = 13000;     // EA/VPP, the family's rating (S51/S52)
inline constexpr int kVppMinMv = 11500;        // writes take 12 V +-0.5 V on EA/VPP
inline constexpr int kVppMaxMv = 12500;
inline constexpr double kXtalMaxHz = 24e6;     // fully static, 0 to 24 MHz
// After VCC, RST high and a clock on XTAL1 the part takes nothing for at least 10 ms
// (programming algorithm, power-up sequence).
inline constexpr uint64_t kPowerUpUs = 10'000;
// A page write, a lock-bit and a fuse write: self-timed, 4 ms per command as reported for
// the part, 5 ms as the ISP tools allow; the parallel figure is not published.
inline constexpr uint64_t kWriteTypUs = 4'000;
inline constexpr uint64_t kWriteMaxUs = 5'000;
// Chip erase: not published for the parallel mode; taken so that it ends within the
// programs' allowances (a fixed 20 ms, a 50 ms ready wait).
inline constexpr uint64_t kEraseTypUs = 10'000;
inline constexpr uint64_t kEraseMaxUs = 16'000;
// The bytes of one page come as one burst: the write begins when no byte has come for
// this long. Not published; chosen far above the gaps between the bytes of a page and
// below the pause before the first ready poll.
inline constexpr uint64_t kPageLoadWindowUs = 500;
// Signature bytes: 1EH (Atmel) on even, 73H (AT89S8253) on odd addresses; a third byte
// is not confirmed and is left out.
inline constexpr uint8_t kSignatureMaker = 0x1E;
inline constexpr uint8_t kSignatureDevice = 0x73;
}  // namespace s8253_datasheet

// A fresh, erased part (lock bits unprogrammed, fuses 0).
std::unique_ptr<Part> make_at89s8253_part();
// The registry row (package "DIP40").
std::vector<PartModel> at89s8253_part_models();

// ---- Programming state machine ------------------------------------------------------

// The operation the mode pins P3.3 (bit 0) .. P3.7 (bit 4) select.
enum class S8253Mode : uint8_t {
    none,        // a code without an operation
    write_code,  // 0x1E, one page of 64 bytes
    write_data,  // 0x1A, one page of 32 bytes
    read_code,   // 0x1C
    read_data,   // 0x18
    chip_erase,  // 0x05
    write_lock,  // 0x0D, lock bits on P0.0-P0.2
    write_fuse,  // 0x16, fuses on P0.0-P0.3
    read_lock,   // 0x07
    read_fuse,   // 0x17
    read_id,     // 0x04
};
S8253Mode s8253_mode(uint8_t code);
bool s8253_reads(S8253Mode mode);  // P0 is the part's output

enum class S8253Phase : uint8_t {
    idle,
    loading,       // bytes of one page come in; the part reports busy already
    writing,       // the page is written
    erasing,
    writing_lock,
    writing_fuse,
};

enum class S8253Memory : uint8_t { code, data };

struct S8253State {
    S8253Phase phase = S8253Phase::idle;
    S8253Memory memory = S8253Memory::code;  // loading, writing: the page's memory
    uint32_t page = 0;                       // ... its first address
    std::array<uint8_t, s8253_datasheet::kCodePage> bytes{};
    uint64_t loaded = 0;      // bit i: bytes[i] was loaded
    uint8_t value = 0;        // writing_lock, writing_fuse: the bits written
    uint64_t deadline_us = 0; // loading: the load window closes; otherwise the operation ends
    bool operator==(const S8253State&) const = default;
};

// One PROG low pulse, with the inputs as the part sampled them on its falling edge.
struct S8253Pulse {
    S8253Mode mode;
    uint32_t address;   // A0-A13
    uint8_t data;       // P0
    bool vpp_ok;        // EA/VPP inside the write range
    bool write_locked;  // lock bit 1 programmed: no further programming
};

inline constexpr uint64_t kS8253Never = UINT64_MAX;

// How long the cells take; kS8253Never for a write that never ends.
class S8253Planner {
public:
    virtual uint64_t page_write_us() = 0;
    virtual uint64_t erase_us() = 0;
    virtual uint64_t bits_write_us() = 0;

protected:
    ~S8253Planner() = default;
};

// What the cells, the lock bits or the fuses take on when an operation ends.
enum class S8253Effect : uint8_t { none, page, erase, lock, fuse };

struct S8253Step {
    S8253State state;
    S8253Effect effect = S8253Effect::none;
};

S8253Step s8253_pulse(const S8253State& state, const S8253Pulse& pulse, uint64_t now_us,
                      S8253Planner& planner);
// Time has reached now_us: the load window closes, operations that are due end.
S8253Step s8253_advance(const S8253State& state, uint64_t now_us, S8253Planner& planner);
// RDY/BSY low: from the first byte of a page to the end of its write, and while an
// erase, lock or fuse write runs.
bool s8253_busy(const S8253State& state);

}  // namespace lw::sim
