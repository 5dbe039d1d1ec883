// The PIC parts on the chip base: the family and type rows, mode entry from the MCLR,
// VDD, PGM, clock and data pins, the cells with their code protection, and the data
// line during reads.
#include "sim/parts/pic.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <utility>

#include "sim/parts/chip.h"

namespace lw::sim {

namespace {

// ---- Families ---------------------------------------------------------------------
// Command sets and erase sequences as devices.md collects them from DS30262 (16F8x),
// DS39025F (16F87x), DS39589C (16F87xA), DS30034 (16F62x), DS41196 (16F62xA) and
// DS30228/DS40175 (EPROM parts). The read ranges span the families' variants (the LF
// parts down to 2.0 V), so that a verify at the programmer's VDDmin and VDDmax reads.

// 16C55x and 16C71x: EPROM, 100 us pulses ended by 001110, up to eight for a cell;
// supply 2.0-6.5 V, programming at 4.75-5.25 V (DS30228). The 16C55x CP1:CP0 pairs
// and their ranges, and the 16C71x single CP bit, are taken as the flash parts have them.
constexpr PicFamily kPic16C55x = {
    .name = "PIC16C55x", .cell = PicCell::eprom, .begin = PicBegin::pulse,
    .program_only = false, .program_only_ended = false, .setup_erase = false,
    .bulk = PicBulk::none, .chip_erase = false, .latches = 1, .vpp_first_only = false,
    .lvp = false, .protection = PicProtection::cp_5_4, .data_protection = false,
    .config_bits = 0x3F3F, .unimplemented_ones = true,
    .read_min_mv = 2000, .read_max_mv = 6500, .program_min_mv = 4750, .program_max_mv = 5250,
    .vdd_abs_max_mv = 7500,
    .write = {}, .program = {}, .data_write = {}, .bulk_erase = {}, .chip = {},
    .pulse_min_us = 100, .pulses_max = 8};

constexpr PicFamily kPic16C71x = {
    .name = "PIC16C71x", .cell = PicCell::eprom, .begin = PicBegin::pulse,
    .program_only = false, .program_only_ended = false, .setup_erase = false,
    .bulk = PicBulk::none, .chip_erase = false, .latches = 1, .vpp_first_only = false,
    .lvp = false, .protection = PicProtection::cp_4, .data_protection = false,
    .config_bits = 0x3FFF, .unimplemented_ones = true,
    .read_min_mv = 2000, .read_max_mv = 6500, .program_min_mv = 4750, .program_max_mv = 5250,
    .vdd_abs_max_mv = 7500,
    .write = {}, .program = {}, .data_write = {}, .bulk_erase = {}, .chip = {},
    .pulse_min_us = 100, .pulses_max = 8};

// 16F83/84: erase/write and programming only (011000) with up to 20 ms for a cell
// (data EEPROM 20 ms, secondary sources); the setup sequence erases; no bulk erase
// commands found for them. Programming VDD 4.5-5.5 V (DS30262); reads 2.0-6.0 V
// (16LF84 from 2.0 V, 16F84 up to 6.0 V); VDD absolute maximum 7.5 V.
constexpr PicFamily kPic16F8x = {
    .name = "PIC16F83/84", .cell = PicCell::flash, .begin = PicBegin::erase_write,
    .program_only = true, .program_only_ended = false, .setup_erase = true,
    .bulk = PicBulk::none, .chip_erase = false, .latches = 1, .vpp_first_only = false,
    .lvp = false, .protection = PicProtection::cp_13_4, .data_protection = false,
    .config_bits = 0x3FFF, .unimplemented_ones = true,
    .read_min_mv = 2000, .read_max_mv = 6000, .program_min_mv = 4500, .program_max_mv = 5500,
    .vdd_abs_max_mv = 7500,
    .write = {10'000, 20'000}, .program = {10'000, 20'000}, .data_write = {10'000, 20'000},
    .bulk_erase = {8'000, 10'000}, .chip = {},
    .pulse_min_us = 0, .pulses_max = 0};

// 16F84A: erase/write 4 ms typical, 8 ms at most (tools wait 10 ms); bulk erase
// commands armed by 001000 as on the 16F62x.
constexpr PicFamily kPic16F84A = {
    .name = "PIC16F84A", .cell = PicCell::flash, .begin = PicBegin::erase_write,
    .program_only = true, .program_only_ended = false, .setup_erase = true,
    .bulk = PicBulk::on_begin, .chip_erase = false, .latches = 1, .vpp_first_only = false,
    .lvp = false, .protection = PicProtection::cp_13_4, .data_protection = false,
    .config_bits = 0x3FFF, .unimplemented_ones = true,
    .read_min_mv = 2000, .read_max_mv = 6000, .program_min_mv = 4500, .program_max_mv = 5500,
    .vdd_abs_max_mv = 7500,
    .write = {4'000, 8'000}, .program = {4'000, 8'000}, .data_write = {4'000, 8'000},
    .bulk_erase = {4'000, 8'000}, .chip = {},
    .pulse_min_us = 0, .pulses_max = 0};

// 16F87x (DS39025F): tera and tprog 2 ms typical, 4 ms at most each; the bulk erase
// wait 8 ms; VIHH VDD + 3.5 V to 13.5 V; programming VDD 4.5-5.5 V (algorithm 2);
// CP1:CP0 in bits 13..12 and 5..4 (read from 5..4), /CPD bit 8, bit 10 unimplemented.
constexpr PicFamily kPic16F87x = {
    .name = "PIC16F87x", .cell = PicCell::flash, .begin = PicBegin::erase_write,
    .program_only = true, .program_only_ended = false, .setup_erase = true,
    .bulk = PicBulk::none, .chip_erase = false, .latches = 1, .vpp_first_only = false,
    .lvp = true, .protection = PicProtection::cp_5_4, .data_protection = true,
    .config_bits = 0x3BFF, .unimplemented_ones = true,
    .read_min_mv = 2000, .read_max_mv = 5500, .program_min_mv = 4500, .program_max_mv = 5500,
    .vdd_abs_max_mv = 7500,
    .write = {4'000, 8'000}, .program = {2'000, 4'000}, .data_write = {4'000, 8'000},
    .bulk_erase = {4'000, 8'000}, .chip = {},
    .pulse_min_us = 0, .pulses_max = 0};

// 16F87xA (DS39589C): eight write latches for program memory, one location a cycle in
// config and data memory; erase/write internally timed (4 ms typical, 8 ms at most),
// programming only ended by 010111 after at least 1 ms; Chip Erase about 8-10 ms;
// programming from 2.0 V with internal timing; /CP bit 13, bits 12 and 5..4
// unimplemented.
constexpr PicFamily kPic16F87xA = {
    .name = "PIC16F87xA", .cell = PicCell::flash, .begin = PicBegin::erase_write,
    .program_only = true, .program_only_ended = true, .setup_erase = false,
    .bulk = PicBulk::on_begin, .chip_erase = true, .latches = 8, .vpp_first_only = false,
    .lvp = true, .protection = PicProtection::cp_13, .data_protection = true,
    .config_bits = 0x2FCF, .unimplemented_ones = true,
    .read_min_mv = 2000, .read_max_mv = 5500, .program_min_mv = 2000, .program_max_mv = 5500,
    .vdd_abs_max_mv = 7500,
    .write = {4'000, 8'000}, .program = {}, .data_write = {4'000, 8'000},
    .bulk_erase = {4'000, 8'000}, .chip = {8'000, 10'000},
    .pulse_min_us = 0, .pulses_max = 0};

// 16F627/628 (DS30034): erase/write 5 ms + 8 ms at most, programming only 8 ms, erase
// 5 ms (secondary sources); MCLR is RA5 and the internal oscillator can run user code,
// so entry needs VPP before VDD then; CP1:CP0 in bits 13..12 and 11..10, bit 9
// unimplemented; VDD absolute maximum 6.5 V; reads 3.0-5.5 V (16F62x).
constexpr PicFamily kPic16F62x = {
    .name = "PIC16F62x", .cell = PicCell::flash, .begin = PicBegin::erase_write,
    .program_only = true, .program_only_ended = false, .setup_erase = true,
    .bulk = PicBulk::on_begin, .chip_erase = false, .latches = 1, .vpp_first_only = true,
    .lvp = true, .protection = PicProtection::cp_13_12, .data_protection = true,
    .config_bits = 0x3DFF, .unimplemented_ones = true,
    .read_min_mv = 3000, .read_max_mv = 5500, .program_min_mv = 4500, .program_max_mv = 5500,
    .vdd_abs_max_mv = 6500,
    .write = {5'000, 13'000}, .program = {4'000, 8'000}, .data_write = {4'000, 8'000},
    .bulk_erase = {5'000, 8'000}, .chip = {},
    .pulse_min_us = 0, .pulses_max = 0};

// 16F627A/628A/648A (DS41196): 001000 programs program memory without an erase (data
// memory erased and written), tprog 4 ms and 6 ms for data at most, the bulk erases
// start at once and take up to 6 ms; no setup sequence, no programming-only and no
// chip erase command; /CP bit 13, bits 12..9 unimplemented and read 0 (chosen: no
// datasheet at hand says which).
constexpr PicFamily kPic16F62xA = {
    .name = "PIC16F62xA", .cell = PicCell::flash, .begin = PicBegin::program_then_data,
    .program_only = false, .program_only_ended = false, .setup_erase = false,
    .bulk = PicBulk::self_timed, .chip_erase = false, .latches = 1, .vpp_first_only = true,
    .lvp = true, .protection = PicProtection::cp_13, .data_protection = true,
    .config_bits = 0x21FF, .unimplemented_ones = false,
    .read_min_mv = 2000, .read_max_mv = 5500, .program_min_mv = 2000, .program_max_mv = 5500,
    .vdd_abs_max_mv = 6500,
    .write = {2'500, 4'000}, .program = {}, .data_write = {4'000, 6'000},
    .bulk_erase = {4'000, 6'000}, .chip = {},
    .pulse_min_us = 0, .pulses_max = 0};

// Pinouts: 18-pin MCLR 4, RB6/PGC 12, RB7/PGD 13, VDD 14, VSS 5 (RB4/PGM 10 on the
// 16F62x); 28-pin 16F87x MCLR 1, RB3/PGM 24, PGC 27, PGD 28, VDD 20, VSS 8 and 19;
// 40-pin MCLR 1, RB3/PGM 36, PGC 39, PGD 40, VDD 11 and 32, VSS 12 and 31; the 28-pin
// 16C557 MCLR 28, VDD 2, VSS 4, PGC 24, PGD 25.
constexpr PicType pic18(const char* name, const PicFamily* family, uint16_t words,
                        uint16_t eeprom, uint16_t id, int pgm = 0) {
    return {.name = name, .family = family, .pin_count = 18, .mclr = 4, .pgc = 12, .pgd = 13,
            .pgm = pgm, .vdd = 14, .vdd2 = 0, .vss = 5, .vss2 = 0, .program_words = words,
            .eeprom_bytes = eeprom, .device_id = id};
}
constexpr PicType pic28(const char* name, uint16_t words, uint16_t eeprom, uint16_t id) {
    return {.name = name, .family = &kPic16F87x, .pin_count = 28, .mclr = 1, .pgc = 27,
            .pgd = 28, .pgm = 24, .vdd = 20, .vdd2 = 0, .vss = 8, .vss2 = 19,
            .program_words = words, .eeprom_bytes = eeprom, .device_id = id};
}
constexpr PicType pic40(const char* name, const PicFamily* family, uint16_t words,
                        uint16_t eeprom, uint16_t id) {
    return {.name = name, .family = family, .pin_count = 40, .mclr = 1, .pgc = 39, .pgd = 40,
            .pgm = 36, .vdd = 11, .vdd2 = 32, .vss = 12, .vss2 = 31, .program_words = words,
            .eeprom_bytes = eeprom, .device_id = id};
}
constexpr PicType pic28a(const char* name, uint16_t words, uint16_t eeprom, uint16_t id) {
    PicType type = pic28(name, words, eeprom, id);
    type.family = &kPic16F87xA;
    return type;
}

}  // namespace

// Device IDs at 0x2006 (revision bits 0) from the families' datasheets as devices.md
// lists them; the EPROM parts and the 16F83/84 have none.
constexpr std::array<PicType, kPicTypeCount> kPicTypes = {{
    pic18("PARBURNC554", &kPic16C55x, 512, 0, 0),
    {.name = "PARBURNC557", .family = &kPic16C55x, .pin_count = 28, .mclr = 28, .pgc = 24,
     .pgd = 25, .pgm = 0, .vdd = 2, .vdd2 = 0, .vss = 4, .vss2 = 0, .program_words = 2048,
     .eeprom_bytes = 0, .device_id = 0},
    pic18("PARBURNC558", &kPic16C55x, 2048, 0, 0),
    pic18("PARBURNC710", &kPic16C71x, 1024, 0, 0),
    pic18("PARBURNC71", &kPic16C71x, 2048, 0, 0),
    pic18("PARBURNC711", &kPic16C71x, 2048, 0, 0),
    pic18("PARBURNC715", &kPic16C71x, 4096, 0, 0),
    pic28("PARBURNF870", 2048, 64, 0x0D00),
    pic40("PARBURNF871", &kPic16F87x, 2048, 64, 0x0D20),
    pic28("PARBURNF872", 2048, 64, 0x08E0),
    pic28("PARBURNF873", 4096, 128, 0x0960),
    pic28a("PARBURNF873A", 4096, 128, 0x0E40),
    pic40("PARBURNF874", &kPic16F87x, 4096, 128, 0x0920),
    pic40("PARBURNF874A", &kPic16F87xA, 4096, 128, 0x0E60),
    pic28("PARBURNF876", 8192, 256, 0x09E0),
    pic28a("PARBURNF876A", 8192, 256, 0x0E00),
    pic40("PARBURNF877", &kPic16F87x, 8192, 256, 0x09A0),
    pic40("PARBURNF877A", &kPic16F87xA, 8192, 256, 0x0E20),
    pic18("PARBURNF83", &kPic16F8x, 512, 64, 0),
    pic18("PARBURNF84", &kPic16F8x, 1024, 64, 0),
    pic18("PARBURNF84A", &kPic16F84A, 1024, 64, 0x0560),
    pic18("PARBURNF627", &kPic16F62x, 1024, 128, 0x07A0, 10),
    pic18("PARBURNF627A", &kPic16F62xA, 1024, 128, 0x1040, 10),
    pic18("PARBURNF628", &kPic16F62x, 2048, 128, 0x07C0, 10),
    pic18("PARBURNF628A", &kPic16F62xA, 2048, 128, 0x1060, 10),
    pic18("PARBURNF648A", &kPic16F62xA, 4096, 256, 0x1100, 10),
}};

namespace {

// Above the read range the logic still runs, below it down to this level; reads there
// come out wrong (RAM and the serial logic hold down to about 1.5 V).
constexpr int kRunMinMv = 1500;
// The part reads right this far beyond its datasheet range: the card's supplies come in
// DAC steps of 0.04 V (VCC) and 0.06 V (VHH), so a VDD asked at the range's edge may
// land a step outside it.
constexpr int kReadMarginMv = 100;
// Pins other than VDD and MCLR: VDD's absolute maximum + 0.3 V.
constexpr int kInputAboveVddMv = 300;

// The configuration word's bits that decide what runs when VDD comes first (16F62x):
// FOSC2:FOSC0 100 or 101 select the internal oscillator, MCLRE 0 disables MCLR.
constexpr uint16_t kFoscBits = 0x0013;
constexpr uint16_t kIntOscIo = 0x0010, kIntOscClkout = 0x0011;
constexpr uint16_t kMclre = 0x0020;
constexpr uint16_t kLvpBit = 0x0080;
constexpr uint16_t kCpdBit = 0x0100;

// Reads outside the read range show a seeded wrong word; EPROM cells take a seeded
// number of pulses.
constexpr uint32_t kWrongReadSeed = 0x5EAD;
constexpr uint32_t kPulseSeed = 0xE9A0;

const char* package_of(int pins) {
    switch (pins) {
    case 18: return "DIP18";
    case 28: return "DIP28";
    default: return "DIP40";
    }
}

// The programming datasheets give no power-up time for entering the programming
// mode; chosen as the 5 us that RB6 and RB7 are held after MCLR rises (thld0), so that
// VDD then VPP a few microseconds apart enters, and the part still tells which came first.
constexpr uint32_t kPicPowerUpUs = 5;

ChipRatings pic_ratings(const PicType& type) {
    const PicFamily& f = *type.family;
    ChipRatings r{.supplies = {{type.vdd, "VDD", f.vdd_abs_max_mv}},
                  .grounds = {type.vss},
                  .run_min_mv = kRunMinMv,
                  .answer_min_mv = f.read_min_mv - kReadMarginMv,
                  .answer_max_mv = f.read_max_mv + kReadMarginMv,
                  .high_voltage = {{type.mclr, "MCLR/VPP", kPicMclrAbsMaxMv}},
                  .input_abs_max_mv = f.vdd_abs_max_mv + kInputAboveVddMv,
                  .power_up_us = kPicPowerUpUs};
    if (type.vdd2) r.supplies.push_back({type.vdd2, "VDD", f.vdd_abs_max_mv});
    if (type.vss2) r.grounds.push_back(type.vss2);
    return r;
}

enum class PicMode : uint8_t { idle, programming, low_voltage };

class PicPart final : public Chip, private PicPlanner {
public:
    explicit PicPart(const PicType& type)
        : Chip(type.name, type.pin_count, pic_ratings(type)), type_(type), family_(*type.family) {
        program_ = add_memory("program", 2u * type.program_words, 0xFF);
        fill_words(program_, kPicBlank);
        if (type.eeprom_bytes) eeprom_ = add_memory("eeprom", type.eeprom_bytes, 0xFF);
        config_ = add_memory("config", 2 * kPicConfigWords, 0xFF);
        fill_words(config_, kPicBlank);
        set_word(config_, kPicDeviceIdAddress - kPicConfigSpace,
                 type.device_id ? type.device_id : kPicBlank);
        set_word(config_, kPicConfigAddress - kPicConfigSpace, normal_config(kPicBlank));
        clear_dirty();  // a fresh part: nothing to keep yet
    }

private:
    static constexpr size_t kNone = SIZE_MAX;

    // ---- cells -----------------------------------------------------------------------
    uint16_t word(size_t memory, size_t index) const {
        const std::vector<uint8_t>& bytes = memories()[memory].bytes;
        return static_cast<uint16_t>((bytes[2 * index] | bytes[2 * index + 1] << 8) & kPicBlank);
    }
    void set_word(size_t memory, size_t index, uint16_t value) {
        std::vector<uint8_t>& bytes = memories()[memory].bytes;
        const uint8_t low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
        if (bytes[2 * index] == low && bytes[2 * index + 1] == high) return;
        bytes[2 * index] = low;
        bytes[2 * index + 1] = high;
        mark_dirty();
    }
    void fill_words(size_t memory, uint16_t value) {
        for (size_t i = 0; i < memories()[memory].bytes.size() / 2; ++i) set_word(memory, i, value);
    }
    void set_data(size_t index, uint8_t value) {
        uint8_t& byte = memories()[eeprom_].bytes[index];
        if (byte != value) mark_dirty();
        byte = value;
    }
    uint16_t config() const { return word(config_, kPicConfigAddress - kPicConfigSpace); }
    // The configuration word as its cells hold it: unimplemented bits read 1 or 0.
    uint16_t normal_config(uint16_t value) const {
        const uint16_t others = family_.unimplemented_ones ? kPicBlank & ~family_.config_bits : 0;
        return static_cast<uint16_t>((value & family_.config_bits) | others);
    }
    uint16_t program_index(uint16_t pc) const { return pc % type_.program_words; }

    // The first protected word of program memory (program_words: none).
    uint32_t protected_from() const {
        const uint16_t c = config();
        const uint32_t words = type_.program_words;
        auto pair = [&](int shift) -> uint32_t {
            switch ((c >> shift) & 3) {
            case 3: return words;
            case 2: return words - words / 4;
            case 1: return words / 2;
            default: return 0;
            }
        };
        switch (family_.protection) {
        case PicProtection::cp_13_4: return (c & 0x3FF0) == 0x3FF0 ? words : 0;
        case PicProtection::cp_5_4: return pair(4);
        case PicProtection::cp_13_12: return pair(12);
        case PicProtection::cp_13: return c & 0x2000 ? words : 0;
        case PicProtection::cp_4: return c & 0x0010 ? words : 0;
        }
        return words;
    }
    bool code_protected(uint16_t index) const { return index >= protected_from(); }
    bool data_protected() const { return family_.data_protection && !(config() & kCpdBit); }
    bool weak(uint16_t index) const { return faults().weak(2u * index) || faults().weak(2u * index + 1); }

    // ---- PicPlanner ------------------------------------------------------------------
    uint16_t fetch(bool data_memory, uint16_t pc) override {
        uint16_t value = kPicBlank;
        if (data_memory) {
            value = eeprom_ == kNone || data_protected() ? 0 : memories()[eeprom_].bytes[pc % type_.eeprom_bytes];
        } else if (pc < kPicConfigSpace) {
            const uint16_t index = program_index(pc);
            value = word(program_, index);
            if (code_protected(index))
                // Flash reads 0; EPROM shows a scramble (bits 13..7 0, the low seven the XOR
                // of the two halves: chosen, the 14-bit scheme is not published).
                value = family_.cell == PicCell::flash ? 0 : (value ^ (value >> 7)) & 0x7F;
        } else if (pc - kPicConfigSpace < kPicConfigWords) {
            value = word(config_, pc - kPicConfigSpace);
        }
        // Outside its VDD range the part reads wrong.
        if (!answering()) value ^= static_cast<uint16_t>(seeded_hash(kWrongReadSeed, pc) | 1) & kPicBlank;
        return value;
    }

    uint64_t duration(const PicEffect& e) override {
        const PicTiming* t = nullptr;
        TimedOperation kind = TimedOperation::write;
        switch (e.op) {
        case PicOp::write: t = e.data ? &family_.data_write : &family_.write; break;
        case PicOp::program: t = e.data ? &family_.data_write : &family_.program; break;
        case PicOp::erase_program:
        case PicOp::erase_data:
        case PicOp::erase_all:
            t = &family_.bulk_erase;
            kind = TimedOperation::chip_erase;
            break;
        case PicOp::chip_erase:
            t = &family_.chip;
            kind = TimedOperation::chip_erase;
            break;
        case PicOp::none:
        case PicOp::pulse: return 0;
        }
        // A stuck busy line: the cycle never ends.
        if (faults().busy_stuck) return UINT64_MAX;
        return next_operation_us(t->typ_us, t->max_us, kind);
    }

    // ---- effects on the cells ----------------------------------------------------------
    void store_word(size_t memory, size_t index, uint16_t value, bool erase) {
        set_word(memory, index, erase ? value : static_cast<uint16_t>(word(memory, index) & value));
    }

    void store(const PicEffect& e) {
        const bool erase = e.op == PicOp::write && family_.cell == PicCell::flash;
        if (e.data) {
            if (data_protected()) return;
            const size_t index = e.pc % type_.eeprom_bytes;
            const uint8_t old = memories()[eeprom_].bytes[index];
            set_data(index, erase ? static_cast<uint8_t>(e.words[0]) : old & e.words[0]);
            return;
        }
        if (e.pc >= kPicConfigSpace) {
            const int offset = e.pc - kPicConfigSpace;
            // User IDs and the configuration word take writes; the device ID does not.
            if (offset < 4) store_word(config_, offset, e.words[0], erase);
            if (offset == kPicConfigAddress - kPicConfigSpace) {
                const uint16_t value = erase ? e.words[0] : config() & e.words[0];
                set_word(config_, offset, normal_config(value));
            }
            return;
        }
        for (int i = 0; i < e.count; ++i) {
            const uint16_t index = program_index(static_cast<uint16_t>(e.pc + i));
            if (code_protected(index) || weak(index)) continue;
            store_word(program_, index, e.words[i], erase);
        }
    }

    // An EPROM location takes its word after a reproducible number of pulses.
    void pulse(const PicEffect& e) {
        if (e.width_us < family_.pulse_min_us) return;
        if (e.pc < kPicConfigSpace && (code_protected(program_index(e.pc)) || weak(program_index(e.pc)))) return;
        Pulses& p = pulses_[e.pc];
        if (p.word != e.words[0]) p = {.word = e.words[0], .count = 0};
        const int needed = 1 + static_cast<int>(seeded_hash(kPulseSeed, e.pc) % family_.pulses_max);
        if (++p.count == needed) store(e);
    }

    void erase_ids_and_config() {
        for (int i = 0; i < 4; ++i) set_word(config_, i, kPicBlank);
        set_word(config_, kPicConfigAddress - kPicConfigSpace, normal_config(kPicBlank));
    }
    void erase_data() {
        if (eeprom_ == kNone) return;
        for (size_t i = 0; i < type_.eeprom_bytes; ++i) set_data(i, 0xFF);
    }
    void erase_program() {
        for (uint16_t i = 0; i < type_.program_words; ++i)
            if (!weak(i)) set_word(program_, i, kPicBlank);
    }

    void apply(const PicEffect& e) {
        if (e.op == PicOp::none || damaged()) return;
        // Outside the programming range nothing takes.
        if (vdd_mv_ < family_.program_min_mv || vdd_mv_ > family_.program_max_mv) return;
        const bool in_config = e.pc >= kPicConfigSpace;
        switch (e.op) {
        case PicOp::write:
        case PicOp::program: store(e); break;
        case PicOp::pulse: pulse(e); break;
        case PicOp::erase_program:
            // From config space the IDs and the configuration word go too; a protected part
            // keeps its program memory otherwise.
            if (in_config) {
                erase_program();
                erase_ids_and_config();
            } else if (protected_from() == type_.program_words) {
                erase_program();
            }
            break;
        case PicOp::erase_data:
            if (!data_protected()) erase_data();
            break;
        case PicOp::erase_all:
            erase_program();
            erase_data();
            erase_ids_and_config();
            break;
        case PicOp::chip_erase:
            erase_program();
            erase_data();
            if (in_config) {
                erase_ids_and_config();
            } else {
                set_word(config_, kPicConfigAddress - kPicConfigSpace, normal_config(kPicBlank));
            }
            break;
        case PicOp::none: break;
        }
    }

    void step(const PicStep& s) {
        serial_ = s.state;
        apply(s.effect);
    }

    // ---- pins ------------------------------------------------------------------------
    int vdd_mv() const {
        int mv = millivolts(pins().voltage(type_.vdd));
        if (type_.vdd2) mv = std::min(mv, millivolts(pins().voltage(type_.vdd2)));
        return mv;
    }
    bool level(int pin) const { return pin && pins().level(pin); }

    // User code runs when VDD comes up before VPP and the configuration word selects the
    // internal oscillator with MCLR disabled (the families that need VPP first).
    bool config_runs_user_code() const {
        const uint16_t c = config();
        const uint16_t osc = c & kFoscBits;
        return family_.vpp_first_only && (osc == kIntOscIo || osc == kIntOscClkout) && !(c & kMclre);
    }

    void enter(PicMode mode, uint64_t now) {
        mode_ = mode;
        serial_ = pic_entered(now);
        clock_ = level(type_.pgc);
    }

    void leave() {
        mode_ = PicMode::idle;
        serial_ = PicState{};
        pulses_.clear();
        release(data_pin_);
    }

    void on_attach() override {
        clock_ = level(type_.pgc);
        mclr_was_low_ = mclr_low_before_ = !level(type_.mclr);
    }

    // A cycle that ended before the supply went keeps its effect.
    void on_power_down() override {
        if (mode_ != PicMode::idle) step(pic_advance(serial_, pins().now_us()));
        leave();
        user_code_ = false;
        was_answering_ = false;
    }

    void on_damage() override { leave(); }

    void on_time(uint64_t now) override {
        if (mode_ == PicMode::programming || mode_ == PicMode::low_voltage)
            step(pic_advance(serial_, now));
    }

    void on_pins(PinMask changed, uint64_t now) override {
        // A cycle that ended before this change ended under the supplies it had.
        const bool programming = mode_ == PicMode::programming || mode_ == PicMode::low_voltage;
        if (programming) step(pic_advance(serial_, now));
        vdd_mv_ = vdd_mv();
        const int mclr_mv = millivolts(pins().voltage(type_.mclr));
        const bool at_vihh = mclr_mv >= vdd_mv_ + kPicVihhAboveVddMv;
        const bool mclr_low = !level(type_.mclr);
        const bool in_range = answering() && !damaged();
        const bool lines_low = !level(type_.pgc) && !level(type_.pgd);

        if (in_range && !was_answering_) user_code_ = !at_vihh && config_runs_user_code();
        if (programming) {
            // Only MCLR low leaves (PGM low too after a low-voltage entry).
            if (mclr_low || (mode_ == PicMode::low_voltage && !level(type_.pgm))) leave();
        } else if (in_range && lines_low && mclr_was_low_) {
            const bool vihh_now = at_vihh && (!was_at_vihh_ || !was_answering_);
            // Low-voltage entry: MCLR rises to VDD while PGM is already high.
            const bool lvp = family_.lvp && type_.pgm && (config() & kLvpBit) && level(type_.pgm) &&
                             mclr_low_before_ && !mclr_low;
            if (vihh_now && !user_code_) enter(PicMode::programming, now);
            else if (lvp && !at_vihh) enter(PicMode::low_voltage, now);
        }
        if (mclr_low) mclr_was_low_ = true;
        if (mode_ != PicMode::idle) mclr_was_low_ = false;
        mclr_low_before_ = mclr_low;
        was_at_vihh_ = at_vihh;
        was_answering_ = in_range;

        if ((mode_ == PicMode::programming || mode_ == PicMode::low_voltage) &&
            (changed & pin_bit(type_.pgc))) {
            const bool clock = level(type_.pgc);
            if (clock != clock_) {
                const PicPhase before = serial_.phase;
                step(pic_clock(serial_, clock, level(type_.pgd), now, family_, *this));
                if (serial_.phase == PicPhase::read && before != PicPhase::read) start_read(14);
            }
            clock_ = clock;
        }
        drive_data();
    }

    void drive_data() {
        const bool reading = mode_ != PicMode::idle && pic_data_output(serial_) >= 0;
        if (!reading) {
            release(data_pin_);
            return;
        }
        drive_word(data_pin_, serial_.out, true, serial_.clocks - 2);
    }

    struct Pulses {
        uint16_t word = 0;
        int count = 0;
    };

    const PicType& type_;
    const PicFamily& family_;
    const std::array<int, 1> data_pin_{type_.pgd};
    size_t program_ = kNone, eeprom_ = kNone, config_ = kNone;

    PicMode mode_ = PicMode::idle;
    PicState serial_;
    std::map<uint16_t, Pulses> pulses_;  // EPROM pulses given since entry, by location
    int vdd_mv_ = 0;
    bool clock_ = false;
    bool mclr_was_low_ = false;  // MCLR was low since the last exit: it may rise into a mode
    bool mclr_low_before_ = false;
    bool was_at_vihh_ = false;
    bool was_answering_ = false;
    bool user_code_ = false;  // VDD came first and the part runs its own code
};

template <size_t I>
std::unique_ptr<Part> create_pic() {
    return std::make_unique<PicPart>(kPicTypes[I]);
}

template <size_t... I>
std::vector<PartModel> models(std::index_sequence<I...>) {
    return {PartModel{kPicTypes[I].name, package_of(kPicTypes[I].pin_count),
                      kPicTypes[I].pin_count, &create_pic<I>}...};
}

}  // namespace

const PicType* find_pic_type(const std::string& name) {
    for (const PicType& type : kPicTypes)
        if (strcasecmp(type.name, name.c_str()) == 0) return &type;
    return nullptr;
}

std::unique_ptr<Part> make_pic_part(const std::string& name) {
    const PicType* type = find_pic_type(name);
    if (!type) return nullptr;
    return std::make_unique<PicPart>(*type);
}

std::vector<PartModel> pic_part_models() {
    return models(std::make_index_sequence<kPicTypes.size()>{});
}

}  // namespace lw::sim
