// The AT89Cx051 part on the chip base: pin levels into the programming interface, the
// code cells with their NOR semantics, the two lock bits, RDY/BSY and P1.
#include "sim/parts/at89cx051.h"

#include <strings.h>

#include <span>
#include <utility>

#include "sim/parts/chip.h"

namespace lw::sim {

namespace {

namespace pin = at89cx051_pin;
using namespace at89cx051_timing;
using namespace at89cx051_volts;

constexpr uint8_t kLockBit1 = 1, kLockBit2 = 2;

ChipRatings ratings(const At89cx051Type& type) {
    return {.supplies = {{pin::vcc, "VCC", kPinAbsMaxMv}},
            .grounds = {pin::gnd},
            .run_min_mv = type.vcc_min_mv,
            .answer_min_mv = type.vcc_min_mv,
            .answer_max_mv = type.vcc_max_mv,
            .high_voltage = {{pin::rst_vpp, "RST/VPP", kVppAbsMaxMv}},
            .input_abs_max_mv = kPinAbsMaxMv};
}

constexpr PinMask mask_of(std::span<const int> pins) {
    PinMask mask = 0;
    for (int p : pins) mask |= pin_bit(p);
    return mask;
}

constexpr PinMask kModePins = mask_of(pin::mode);
constexpr PinMask kDataPins = mask_of(pin::p1);

class At89cx051Part final : public Chip {
public:
    explicit At89cx051Part(const At89cx051Type& type)
        : Chip(type.name, 20, ratings(type)), type_(type) {
        add_memory("code", type.size, 0xFF);
        lock1_ = add_state_bits("lock_bit_1", 1);
        lock2_ = add_state_bits("lock_bit_2", 1);
    }

private:
    std::vector<uint8_t>& cells() { return memories().front().bytes; }
    uint8_t lock_bits() const {
        return static_cast<uint8_t>((state_bits(lock1_) ? kLockBit1 : 0) |
                                    (state_bits(lock2_) ? kLockBit2 : 0));
    }

    // Re-reads the inputs among the pins that changed.
    void read_inputs(PinMask changed) {
        if (changed & pin_bit(pin::rst_vpp))
            inputs_.rst = c051_rst(pins().level(pin::rst_vpp),
                                   millivolts(pins().voltage(pin::rst_vpp)));
        if (changed & pin_bit(pin::prog)) inputs_.prog = pins().level(pin::prog);
        if (changed & pin_bit(pin::xtal1)) inputs_.xtal1 = pins().level(pin::xtal1);
        if (changed & kModePins) inputs_.mode_lines = lines_of(pin::mode);
        if (changed & kDataPins) inputs_.data = lines_of(pin::p1);
    }
    template <size_t N>
    uint8_t lines_of(const std::array<int, N>& pins_of) const {
        uint8_t lines = 0;
        for (size_t i = 0; i < N; ++i)
            if (pins().level(pins_of[i])) lines |= static_cast<uint8_t>(1u << i);
        return lines;
    }

    // Up and past its power-up time; until then the part takes nothing in.
    bool awake() const { return up_for(kPowerUpUs); }

    C051Context context() const {
        const int vcc_mv = millivolts(pins().voltage(pin::vcc));
        return {.size = type_.size,
                .write_supply = vcc_mv >= kWriteVccMinMv && vcc_mv <= kWriteVccMaxMv};
    }

    // Programming only clears bits; lock bit 1 keeps the code as it is, and weak cells
    // keep theirs. Chip erase sets every cell and clears both lock bits.
    void apply(C051Step step) {
        if (step.write_begun)
            c051_time_write(step.state, faults().busy_stuck ? kC051Never
                                                            : next_operation_us(kWriteTypUs, kWriteMaxUs,
                                                                                TimedOperation::write));
        std::vector<uint8_t>& bytes = cells();
        switch (step.effect) {
        case C051Effect::none:
            break;
        case C051Effect::write_code: {
            if (lock_bits() & kLockBit1 || faults().weak(step.address)) break;
            const uint8_t value = bytes[step.address] & step.data;
            if (value != bytes[step.address]) mark_dirty();
            bytes[step.address] = value;
            break;
        }
        case C051Effect::write_lock1:
            set_state_bits(lock1_, 1);
            break;
        case C051Effect::write_lock2:
            set_state_bits(lock2_, 1);
            break;
        case C051Effect::chip_erase:
            for (uint32_t a = 0; a < bytes.size(); ++a) {
                if (bytes[a] == 0xFF || faults().weak(a)) continue;
                bytes[a] = 0xFF;
                mark_dirty();
            }
            set_state_bits(lock1_, 0);
            set_state_bits(lock2_, 0);
            break;
        }
        state_ = step.state;
    }

    // ---- the chip base's hooks ----
    void on_attach() override { read_inputs(first_pins(20)); }

    // Power lost or part removed: the programming mode ends and a write under way is
    // lost; the cells keep what they had.
    void on_power_down() override {
        state_ = C051State{};
        reading_ = false;
    }

    void on_damage() override { state_ = C051State{}; }

    void on_pins(PinMask changed, uint64_t now) override {
        const C051Inputs was = inputs_;
        read_inputs(changed);
        if (!awake()) {
            state_ = C051State{};
        } else {
            apply(c051_advance(state_, now));
            apply(c051_inputs(state_, was, inputs_, now, context()));
        }
        drive_outputs();
    }

    // Only time moved on: a write that is due ends and RDY/BSY rises.
    void on_time(uint64_t now) override {
        if (!awake()) return;
        apply(c051_advance(state_, now));
        drive_outputs();
    }

    void drive_outputs() {
        // RDY/BSY pulls low while busy; otherwise the pin's pull-up makes it high.
        drive(pin::rdy, state_.busy != C051Op::none ? 0 : -1);
        const uint8_t cell = cells()[state_.counter % type_.size];
        const int shown = c051_p1(state_, inputs_, cell, lock_bits(), type_.signature);
        if (shown < 0) {
            if (reading_) release(pin::p1);
            reading_ = false;
            return;
        }
        if (!reading_ || read_address_ != state_.counter) start_read(8);
        reading_ = true;
        read_address_ = state_.counter;
        drive_word(pin::p1, static_cast<uint32_t>(shown),
                   c051_decode(inputs_.mode_lines) == C051Op::read_code);
    }

    const At89cx051Type& type_;
    size_t lock1_ = 0, lock2_ = 0;
    C051State state_;
    C051Inputs inputs_;
    bool reading_ = false;
    uint32_t read_address_ = 0;
};

template <size_t I>
std::unique_ptr<Part> create_part() {
    return std::make_unique<At89cx051Part>(kAt89cx051Types[I]);
}

template <size_t... I>
std::vector<PartModel> models(std::index_sequence<I...>) {
    return {PartModel{kAt89cx051Types[I].name, "DIP20", 20, &create_part<I>}...};
}

}  // namespace

const At89cx051Type* find_at89cx051_type(const std::string& name) {
    for (const At89cx051Type& type : kAt89cx051Types)
        if (strcasecmp(type.name, name.c_str()) == 0) return &type;
    return nullptr;
}

std::unique_ptr<Part> make_at89cx051_part(const std::string& name) {
    const At89cx051Type* type = find_at89cx051_type(name);
    if (!type) return nullptr;
    return std::make_unique<At89cx051Part>(*type);
}

std::vector<PartModel> at89cx051_part_models() {
    return models(std::make_index_sequence<kAt89cx051Types.size()>{});
}

}  // namespace lw::sim
