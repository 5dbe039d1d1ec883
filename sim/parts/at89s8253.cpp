// The AT89S8253 on the chip base: the programming mode's entry conditions, PROG pulses
// from pin edges, the cells with their NOR semantics, the lock bits and fuses, and the
// outputs on P0 and RDY/BSY.
#include "sim/parts/at89s8253.h"

#include <algorithm>

#include "sim/parts/chip.h"

namespace lw::sim {

namespace {

namespace pin = s8253_pin;
namespace sheet = s8253_datasheet;

constexpr uint32_t kLockNone = 0x7;  // lock bits 1-3 unprogrammed
constexpr uint32_t kLockBit1 = 0x1;  // programmed (0): MOVC and further programming disabled
constexpr uint32_t kLockBit2 = 0x2;  // programmed (0): verify disabled as well

ChipRatings at89s8253_ratings() {
    return {.supplies = {{pin::vcc, "VCC", sheet::kVccAbsMaxMv}},
            .grounds = {pin::gnd},
            .run_min_mv = sheet::kVccMinMv,  // below its range the power-on reset holds it
            .answer_min_mv = sheet::kVccMinMv,
            .answer_max_mv = sheet::kVccMaxMv,
            .high_voltage = {{pin::ea, "EA/VPP", sheet::kVppAbsMaxMv}},
            .input_abs_max_mv = sheet::kInputAbsMaxMv};
}

class At89s8253Part final : public Chip, private S8253Planner {
public:
    At89s8253Part() : Chip("AT89S8253", 40, at89s8253_ratings()) {
        add_memory("code", sheet::kCodeSize, 0xFF);
        add_memory("eeprom", sheet::kDataSize, 0xFF);
        lock_ = add_state_bits("lock", 3, kLockNone);
        fuses_ = add_state_bits("fuses", 4);
    }

private:
    // ---- S8253Planner: what these cells make of an operation ----
    uint64_t page_write_us() override {
        return timed(sheet::kWriteTypUs, sheet::kWriteMaxUs, TimedOperation::write);
    }
    uint64_t erase_us() override {
        return timed(sheet::kEraseTypUs, sheet::kEraseMaxUs, TimedOperation::chip_erase);
    }
    uint64_t bits_write_us() override {
        return timed(sheet::kWriteTypUs, sheet::kWriteMaxUs, TimedOperation::write);
    }
    uint64_t timed(uint64_t typical_us, uint64_t maximum_us, TimedOperation kind) {
        return faults().busy_stuck ? kS8253Never : next_operation_us(typical_us, maximum_us, kind);
    }

    // ---- the cells ----
    std::vector<uint8_t>& code() { return memories()[0].bytes; }
    std::vector<uint8_t>& eeprom() { return memories()[1].bytes; }
    uint32_t lock() const { return state_bits(lock_); }
    bool write_locked() const { return !(lock() & kLockBit1); }
    bool verify_locked() const { return !(lock() & kLockBit2); }

    void set_cell(std::vector<uint8_t>& cells, uint32_t address, uint8_t value) {
        if (cells[address] == value) return;
        cells[address] = value;
        mark_dirty();
    }

    // Programming only clears bits; weak code cells keep theirs. Chip erase sets the
    // code, the EEPROM and the lock bits back and keeps the fuses.
    void apply(S8253Effect effect, const S8253State& operation) {
        switch (effect) {
        case S8253Effect::page:
            for (uint32_t i = 0; i < sheet::kCodePage; ++i) {
                if (!((operation.loaded >> i) & 1)) continue;
                const uint32_t a = operation.page + i;
                if (operation.memory == S8253Memory::data) {
                    set_cell(eeprom(), a, eeprom()[a] & operation.bytes[i]);
                } else if (a < sheet::kCodeSize && !faults().weak(a)) {
                    set_cell(code(), a, code()[a] & operation.bytes[i]);
                }
            }
            break;
        case S8253Effect::erase:
            for (uint32_t a = 0; a < sheet::kCodeSize; ++a)
                if (!faults().weak(a)) set_cell(code(), a, 0xFF);
            for (uint32_t a = 0; a < sheet::kDataSize; ++a) set_cell(eeprom(), a, 0xFF);
            set_state_bits(lock_, kLockNone);
            break;
        case S8253Effect::lock:
            set_state_bits(lock_, lock() & operation.value);
            break;
        case S8253Effect::fuse:
            set_state_bits(fuses_, operation.value);
            break;
        case S8253Effect::none:
            break;
        }
    }

    void step(const S8253Step& s) {
        const S8253State operation = state_;
        state_ = s.state;
        apply(s.effect, operation);
    }

    // ---- the pins ----
    uint32_t address() const {
        uint32_t a = 0;
        for (size_t i = 0; i < pin::address.size(); ++i)
            if (pins().level(pin::address[i])) a |= 1u << i;
        return a;
    }
    uint8_t sampled_data() const {
        uint8_t d = 0;
        for (size_t i = 0; i < pin::data.size(); ++i)
            if (pins().level(pin::data[i])) d |= static_cast<uint8_t>(1u << i);
        return d;
    }
    uint8_t mode_code() const {
        uint8_t code = 0;
        for (size_t i = 0; i < pin::mode.size(); ++i)
            if (pins().level(pin::mode[i])) code |= static_cast<uint8_t>(1u << i);
        return code;
    }
    bool vpp_in_range() const {
        const int mv = millivolts(pins().voltage(pin::ea));
        return pins().supplied(pin::ea) && mv >= sheet::kVppMinMv && mv <= sheet::kVppMaxMv;
    }

    // VCC in range, RST high and a clock on XTAL1: the part counts its power-up time
    // from the moment all three hold (VCC's moment as the chip base traced the supply).
    bool reset_clocked() const {
        const double hz = pins().clock_hz(pin::xtal1);
        return pins().level(pin::rst) && hz > 0.0 && hz <= sheet::kXtalMaxHz;
    }
    bool powered_in_reset() const { return answering() && reset_clocked(); }
    void track_power_up(uint64_t now) {
        if (!reset_clocked()) {
            reset_clocked_since_ = kS8253Never;
        } else if (reset_clocked_since_ == kS8253Never) {
            reset_clocked_since_ = now;
        }
        if (!powered_in_reset()) {
            powered_since_ = kS8253Never;
        } else if (powered_since_ == kS8253Never) {
            powered_since_ = std::max(reset_clocked_since_, supplies_in_range_since());
        }
    }
    // The programming mode: its power-up time over, PSEN low and EA/VPP high.
    bool programming(uint64_t now) const {
        return powered_since_ != kS8253Never && now - powered_since_ >= sheet::kPowerUpUs &&
               !pins().level(pin::psen) && pins().level(pin::ea);
    }

    // ---- the chip base's hooks ----
    void on_attach() override { prog_ = pins().level(pin::prog); }

    // Power lost or part removed: a write stops where it is, leaving the cells as they
    // were; the page being loaded is lost.
    void on_power_down() override {
        state_ = S8253State{};
        powered_since_ = kS8253Never;
        reading_ = false;
    }

    void on_damage() override { state_ = S8253State{}; }

    // Pins changed: due operations first, then the PROG edge, then the outputs.
    void on_pins(PinMask changed, uint64_t now) override {
        if (running()) step(s8253_advance(state_, now, *this));
        track_power_up(now);
        const bool prog = changed & pin_bit(pin::prog) ? pins().level(pin::prog) : prog_;
        // The inputs are taken on PROG's falling edge.
        if (prog_ && !prog && programming(now) && !damaged()) {
            const S8253Pulse pulse{.mode = s8253_mode(mode_code()),
                                   .address = address(),
                                   .data = sampled_data(),
                                   .vpp_ok = vpp_in_range(),
                                   .write_locked = write_locked()};
            step(s8253_pulse(state_, pulse, now, *this));
        }
        prog_ = prog;
        drive_outputs(now);
    }

    // Only time moves between pin changes: let due operations end, refresh the outputs.
    void on_time(uint64_t now) override {
        if (!running()) return;
        step(s8253_advance(state_, now, *this));
        drive_outputs(now);
    }

    // What a read shows on P0: the byte, and whether it comes from a memory (the flip
    // fault applies) or the part does not drive P0 at all.
    struct Output {
        bool drives = false;
        uint8_t value = 0xFF;
        bool memory = false;
    };
    Output read_output(S8253Mode mode, uint32_t a) {
        // With verify disabled the memories and the signature are not read out: P0
        // stays released, so a reader sees its own pull-ups.
        const bool hidden = verify_locked();
        switch (mode) {
        case S8253Mode::read_code:
            if (hidden) return {};
            return {.drives = true, .value = a < sheet::kCodeSize ? code()[a] : uint8_t{0xFF},
                    .memory = true};
        case S8253Mode::read_data:
            if (hidden) return {};
            return {.drives = true, .value = eeprom()[a & (sheet::kDataSize - 1)], .memory = true};
        case S8253Mode::read_id:
            if (hidden) return {};
            return {.drives = true,
                    .value = (a & 1) ? sheet::kSignatureDevice : sheet::kSignatureMaker};
        case S8253Mode::read_lock:
            return {.drives = true, .value = static_cast<uint8_t>(0xF8 | lock())};
        case S8253Mode::read_fuse:
            return {.drives = true, .value = static_cast<uint8_t>(0xF0 | state_bits(fuses_))};
        default:
            return {};
        }
    }

    void drive_outputs(uint64_t now) {
        // P3.0 is RDY/BSY while the part is held in reset for programming.
        drive(pin::rdy, powered_in_reset() && s8253_busy(state_) ? 0 : -1);

        const S8253Mode mode = s8253_mode(mode_code());
        Output out;
        if (programming(now) && !s8253_busy(state_)) out = read_output(mode, address());
        if (!out.drives) {
            if (reading_) release(pin::data);
            reading_ = false;
            return;
        }
        const uint32_t read_key = (static_cast<uint32_t>(mode) << 16) | address();
        if (!reading_ || read_key != read_key_) start_read(8);
        reading_ = true;
        read_key_ = read_key;
        drive_word(pin::data, out.value, out.memory);
    }

    size_t lock_ = 0;
    size_t fuses_ = 0;
    S8253State state_;
    uint64_t powered_since_ = kS8253Never;  // when VCC, RST and the clock began to hold
    uint64_t reset_clocked_since_ = kS8253Never;  // when RST and the clock began to hold
    bool prog_ = true;                      // ALE/PROG at the last change
    bool reading_ = false;                  // P0 driven
    uint32_t read_key_ = 0;                 // the mode and address P0 shows
};

}  // namespace

std::unique_ptr<Part> make_at89s8253_part() { return std::make_unique<At89s8253Part>(); }

std::vector<PartModel> at89s8253_part_models() {
    return {PartModel{"AT89S8253", "DIP40", 40, &make_at89s8253_part}};
}

}  // namespace lw::sim
