// Simulated PIC microcontrollers with 14-bit words and the serial programming interface
// (PIC16C55x, PIC16C71x, PIC16F8x, PIC16F87x(A), PIC16F62x(A)): one engine, one row of
// data per type and one row per family, written from the families' programming
// datasheets. The serial decoder is a pure function of (state, clock edge or passing
// time); the part object turns pin edges into those events, keeps the cells and drives
// the data line. Nothing here knows the socket it sits in: the part has named pins, so
// the same engine serves the card's 40-pin socket and a printer-port programmer's.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/part.h"

namespace lw::sim {

// Word addresses as the part's address counter (PC) counts them.
inline constexpr uint16_t kPicConfigSpace = 0x2000;  // user IDs 0x2000-0x2003
inline constexpr uint16_t kPicDeviceIdAddress = 0x2006;
inline constexpr uint16_t kPicConfigAddress = 0x2007;
inline constexpr int kPicConfigWords = 8;  // the "config" memory: 0x2000-0x2007
inline constexpr uint16_t kPicBlank = 0x3FFF;

enum class PicCell : uint8_t {
    flash,  // electrically erasable, with data EEPROM
    eprom,  // one-time programmable: cells never return to 1, no data memory
};

// What Begin Erase/Programming (001000) does.
enum class PicBegin : uint8_t {
    erase_write,        // erases the location(s) and writes the latch, self-timed
    program_then_data,  // programs program and config memory without an erase (NOR);
                        // data memory is erased and written
    pulse,              // starts a programming pulse that End Programming (001110) ends
};

// Bulk Erase Program/Data Memory (001001, 001011).
enum class PicBulk : uint8_t {
    none,
    on_begin,    // armed; the next Begin Erase/Programming starts it
    self_timed,  // starts at once
};

// Where the configuration word keeps its code-protection bits (0 = protected).
enum class PicProtection : uint8_t {
    cp_13_4,   // one CP field over bits 13..4 (16F83/84/84A): protected unless all ones
    cp_5_4,    // CP1:CP0 in bits 5..4: 11 none, 10 upper quarter, 01 upper half, 00 all
    cp_13_12,  // CP1:CP0 in bits 13..12 (16F627/628), ranges as cp_5_4
    cp_13,     // one /CP bit 13 (16F87xA, 16F62xA): 0 protects all of program memory
    cp_4,      // one CP bit 4 (16C71x)
};

struct PicTiming {
    uint32_t typ_us;
    uint32_t max_us;
};

// One family, from its programming datasheet. Voltages in millivolts.
struct PicFamily {
    const char* name;
    PicCell cell;
    PicBegin begin;
    bool program_only;          // Begin Programming Only (011000)
    bool program_only_ended;    // ... externally timed, ended by End Programming (010111)
    bool setup_erase;           // Bulk Erase Setup1/Setup2 (000001, 000111) before 001000
    PicBulk bulk;
    bool chip_erase;            // Chip Erase (011111)
    int latches;                // program memory words written per cycle (1 or 8)
    bool vpp_first_only;        // VDD first while the config lets user code run: no entry
    bool lvp;                   // config bit 7 enables low-voltage entry with PGM high
    PicProtection protection;
    bool data_protection;       // /CPD in bit 8 protects the data EEPROM
    uint16_t config_bits;       // implemented bits of the configuration word
    bool unimplemented_ones;    // the other bits read 1 (else 0)
    int read_min_mv;            // VDD in which the part answers and reads right
    int read_max_mv;
    int program_min_mv;         // VDD in which writes and erases take
    int program_max_mv;
    int vdd_abs_max_mv;
    PicTiming write;            // 001000 on program or config memory
    PicTiming program;          // 011000
    PicTiming data_write;       // a data EEPROM byte
    PicTiming bulk_erase;       // setup sequence, 001001 or 001011
    PicTiming chip;             // 011111
    uint32_t pulse_min_us;      // EPROM: a pulse at least this long counts
    int pulses_max;             // EPROM: a cell takes 1..pulses_max pulses
};

// One type. Pins are the part's own (1..pin_count); 0 where it has none.
struct PicType {
    const char* name;  // as the device tables spell it
    const PicFamily* family;
    int pin_count;
    int mclr, pgc, pgd, pgm;
    int vdd, vdd2, vss, vss2;
    uint16_t program_words;
    uint16_t eeprom_bytes;
    uint16_t device_id;  // the word at 0x2006; 0: none (it reads 0x3FFF)
};

inline constexpr int kPicTypeCount = 26;
extern const std::array<PicType, kPicTypeCount> kPicTypes;

// Mode entry: MCLR at VDD + 3.5 V or more (VIHH); its absolute maximum.
inline constexpr int kPicVihhAboveVddMv = 3500;
inline constexpr int kPicMclrAbsMaxMv = 14000;
// The gap the part needs after a command or a frame before the next clock (tdly1,
// tdly2 >= 1 us), and after MCLR reached VIHH before the first clock (thld0 >= 5 us):
// DS39025F table 6-1, which the other families' datasheets repeat.
inline constexpr uint64_t kPicCommandGapUs = 1;
inline constexpr uint64_t kPicEntryHoldUs = 5;
// 16F87xA Begin Programming Only runs until End Programming, at least tprog1 (DS39589C).
inline constexpr uint64_t kPicExternalProgramMinUs = 1000;

const PicType* find_pic_type(const std::string& name);  // ignores case
// A fresh, erased part of the named type; nullptr for a name not in kPicTypes.
std::unique_ptr<Part> make_pic_part(const std::string& name);
std::vector<PartModel> pic_part_models();

// ---- Serial decoder --------------------------------------------------------------

enum class PicPhase : uint8_t {
    command,  // six clocks, data latched on the falling edges, LSB first
    load,     // a 16-clock data frame into the part: start bit, 14 bits, stop bit
    read,     // a 16-clock frame out of the part: it drives bits 0..13 from the 2nd to
              // the 15th rising edge and releases the line at the 16th
};

enum class PicOp : uint8_t {
    none,
    write,          // erase and write (words from the latches, or the data byte)
    program,        // program only: bits can only be cleared
    pulse,          // one EPROM programming pulse of width_us
    erase_program,  // bulk erase of program memory (with the IDs and config from config space)
    erase_data,     // bulk erase of data memory
    erase_all,      // setup sequence at 0x2007: everything, code protection too
    chip_erase,     // program, data and config memory; the IDs too from config space
};

struct PicEffect {
    PicOp op = PicOp::none;
    bool data = false;  // write/program: the data EEPROM byte in words[0]
    uint16_t pc = 0;    // first word of a block write
    uint8_t count = 1;  // words written: 1, or a whole latch block
    std::array<uint16_t, 8> words{};
    uint32_t width_us = 0;  // pulse
    bool operator==(const PicEffect&) const = default;
};

enum class PicSetup : uint8_t { none, setup1, setup2 };  // 000001, then 000111

struct PicState {
    PicPhase phase = PicPhase::command;
    uint8_t clocks = 0;   // falling edges (command, load) or rising edges (read) so far
    uint16_t shift = 0;   // bits latched so far
    uint8_t command = 0;  // command of the frame that runs
    uint16_t out = 0;     // read: the word shifted out
    bool pulse_lost = false;  // the rising edge came too early: its falling edge is lost
    uint64_t ready_us = 0;    // clock edges before this are lost
    uint16_t pc = 0;
    std::array<uint16_t, 8> latches = {kPicBlank, kPicBlank, kPicBlank, kPicBlank,
                                       kPicBlank, kPicBlank, kPicBlank, kPicBlank};
    uint8_t data_latch = 0xFF;
    bool data_loaded = false;  // the last load was for data memory
    PicSetup setup = PicSetup::none;
    PicOp bulk_armed = PicOp::none;  // a bulk erase waiting for 001000
    PicEffect pending;               // the self-timed operation that runs
    uint64_t busy_until_us = 0;
    bool timing = false;      // an EPROM pulse or an external programming-only cycle runs
    uint64_t timing_since_us = 0;
    bool operator==(const PicState&) const = default;
};

// What the part answers and how long its operations take.
class PicPlanner {
public:
    virtual uint16_t fetch(bool data_memory, uint16_t pc) = 0;  // what a read shows
    virtual uint64_t duration(const PicEffect& operation) = 0;  // UINT64_MAX: never ends

protected:
    ~PicPlanner() = default;
};

struct PicStep {
    PicState state;
    PicEffect effect;  // what the cells take on now
};

// The decoder just after entry into programming mode at now_us.
PicState pic_entered(uint64_t now_us);
// A clock edge at now_us; data is the data line's level (taken on falling edges).
PicStep pic_clock(const PicState& state, bool rising, bool data, uint64_t now_us,
                  const PicFamily& family, PicPlanner& planner);
// Time has reached now_us: a self-timed operation that is due ends with its effect.
PicStep pic_advance(const PicState& state, uint64_t now_us);
// The data line as the part drives it: -1 released, else the bit.
int pic_data_output(const PicState& state);
// The next address: the counter wraps inside program memory and inside config space.
uint16_t pic_increment(uint16_t pc);

}  // namespace lw::sim
