// The flash part on the chip base: bus cycles from pin edges, data outputs, the cells
// with their NOR semantics, protection, and the faults a flash honours itself.
#include "sim/parts/flash.h"

#include <array>
#include <bit>
#include <strings.h>
#include <utility>

#include "sim/parts/chip.h"

namespace lw::sim {

namespace {

ChipRatings flash_ratings(const FlashType& type) {
    return {.supplies = {{flash_pin::vcc, "VCC", type.vcc_abs_max_mv}},
            .grounds = {flash_pin::vss},
            .run_min_mv = type.vlko_mv,
            .answer_min_mv = type.vcc_min_mv,
            .answer_max_mv = type.vcc_max_mv,
            .high_voltage = {{flash_pin::a9, "A9", type.high_voltage_abs_max_mv},
                             {flash_pin::oe, "OE#", type.high_voltage_abs_max_mv}},
            .input_abs_max_mv = type.input_abs_max_mv,
            .power_up_us = kFlashVccSetupUs};
}

// The address pins, and the address line on each of them.
constexpr PinMask kAddressPins = [] {
    PinMask mask = 0;
    for (int pin : flash_pin::address) mask |= pin_bit(pin);
    return mask;
}();
constexpr PinMask kDataPins = [] {
    PinMask mask = 0;
    for (int pin : flash_pin::data) mask |= pin_bit(pin);
    return mask;
}();
constexpr std::array<uint8_t, 33> kAddressLineOfPin = [] {
    std::array<uint8_t, 33> lines{};
    for (size_t i = 0; i < flash_pin::address.size(); ++i) lines[flash_pin::address[i]] = static_cast<uint8_t>(i);
    return lines;
}();

class FlashPart final : public Chip, private FlashPlanner {
public:
    explicit FlashPart(const FlashType& type)
        : Chip(type.name, 32, flash_ratings(type)), type_(type),
          sector_shift_(flash_sector_shift(type)) {
        add_memory("flash", type.size, 0xFF);
        protect_ = add_state_bits("protect", 8);
    }

    int sector_count() const override { return 8; }

private:
    // ---- FlashPlanner: what these cells make of an operation ----
    // An operation that cannot verify runs to the part's internal limit, its maximum
    // time; one that can takes a time of its own from the datasheet range.
    FlashOutcome program(uint32_t address, uint8_t data) override {
        if (faults().busy_stuck) return {kFlashNever, false};
        if (is_protected(address)) return {type_.protected_program_us, false};
        const uint8_t cell = cells()[address];
        const bool needs_erase = (data & ~cell) != 0;           // a 1 over a 0
        const bool cell_stuck = faults().weak(address) && (cell & ~data) != 0;
        if (needs_erase || cell_stuck) return {type_.program_max_us, true};
        return {next_operation_us(type_.program_typ_us, type_.program_max_us, TimedOperation::write),
                false};
    }

    FlashOutcome erase(uint8_t sectors, bool whole_chip) override {
        if (faults().busy_stuck) return {kFlashNever, false};
        const uint8_t live = sectors & ~effective_protect();
        if (live == 0) return {type_.protected_erase_us, false};
        const uint64_t count = static_cast<uint64_t>(std::popcount(live));
        bool stuck = false;
        for_each_cell(live, [&](uint32_t a) { stuck = stuck || cell_cannot_erase(a); });
        if (stuck)
            return {whole_chip ? type_.chip_erase_max_us : count * type_.sector_erase_max_us, true};
        if (whole_chip)
            return {next_operation_us(type_.chip_erase_typ_us, type_.chip_erase_max_us,
                                      TimedOperation::chip_erase),
                    false};
        // Sectors erase one after the other, each in a time of its own.
        uint64_t duration = 0;
        for (uint64_t n = 0; n < count; ++n)
            duration += next_operation_us(type_.sector_erase_typ_us, type_.sector_erase_max_us,
                                          TimedOperation::sector_erase);
        return {duration, false};
    }

    // ---- the cells ----
    const std::vector<uint8_t>& cells() const { return memories().front().bytes; }
    std::vector<uint8_t>& cells() { return memories().front().bytes; }

    // The protect bits and the injected protected sectors.
    uint8_t effective_protect() const {
        return static_cast<uint8_t>(state_bits(protect_) | faults().protected_sectors);
    }
    bool is_protected(uint32_t address) const {
        return (effective_protect() >> ((address >> sector_shift_) & 7)) & 1;
    }
    bool cell_cannot_erase(uint32_t address) const {
        return cells()[address] != 0xFF && faults().weak(address);
    }

    template <typename Fn>
    void for_each_cell(uint8_t sectors, Fn fn) const {
        const uint32_t sector_size = 1u << sector_shift_;
        for (uint32_t sector = 0; sector < 8; ++sector) {
            if (!((sectors >> sector) & 1)) continue;
            for (uint32_t a = sector * sector_size; a < (sector + 1) * sector_size; ++a) fn(a);
        }
    }

    // Programming can only clear bits; protected sectors and weak cells keep theirs.
    void apply(FlashEffect effect, const FlashState& operation) {
        std::vector<uint8_t>& bytes = cells();
        if (effect == FlashEffect::program) {
            const uint32_t a = operation.address & (type_.size - 1);
            if (is_protected(a) || faults().weak(a)) return;
            const uint8_t value = bytes[a] & operation.data;
            if (value != bytes[a]) mark_dirty();
            bytes[a] = value;
        } else if (effect == FlashEffect::erase) {
            for_each_cell(operation.sectors & ~effective_protect(), [&](uint32_t a) {
                if (bytes[a] == 0xFF || faults().weak(a)) return;
                bytes[a] = 0xFF;
                mark_dirty();
            });
        }
    }

    void step(const FlashStep& s) {
        const FlashState operation = state_;
        state_ = s.state;
        apply(s.effect, operation);
    }

    // ---- the bus ----
    // The address lines above the part's size are not connected.
    uint32_t address() const { return address_lines_ & (type_.size - 1); }
    uint8_t sampled_data() const {
        const PinMask high = pins().levels(kDataPins);
        uint8_t data = 0;
        for (size_t i = 0; i < flash_pin::data.size(); ++i)
            if (high & pin_bit(flash_pin::data[i])) data |= static_cast<uint8_t>(1u << i);
        return data;
    }

    // Re-reads the inputs among the pins that changed (high: their levels).
    void read_inputs(PinMask changed, PinMask high) {
        for (PinMask moved = changed & kAddressPins; moved; moved &= moved - 1) {
            const int pin = std::countr_zero(moved);
            const uint32_t line = 1u << kAddressLineOfPin[pin];
            if (high & pin_bit(pin)) address_lines_ |= line;
            else address_lines_ &= ~line;
        }
        if (changed & pin_bit(flash_pin::oe)) oe_ = high & pin_bit(flash_pin::oe);
        if (changed & pin_bit(flash_pin::a9)) {
            const int mv = millivolts(pins().voltage(flash_pin::a9));
            a9_at_vid_ = mv >= type_.vid_min_mv && mv <= type_.vid_max_mv;
        }
    }

    // ---- the chip base's hooks ----
    void on_attach() override {
        ce_ = pins().level(flash_pin::ce);
        we_ = pins().level(flash_pin::we);
    }

    // Power lost or part removed: the command register resets and an embedded operation
    // stops where it is, leaving the cells as they were; it powers up reading array data.
    void on_power_down() override {
        state_ = FlashState{};
        write_open_ = false;
        reading_ = false;
    }

    void on_damage() override {
        state_ = FlashState{};
        write_open_ = false;
    }

    // Pins changed: due operations first, then the bus edges, then the outputs.
    void on_pins(PinMask changed, uint64_t now) override {
        if (running() && flash_due(state_, now)) step(flash_advance(state_, now, *this));
        const PinMask high = pins().levels(changed);
        read_inputs(changed, high);
        const bool ce = changed & pin_bit(flash_pin::ce) ? (high & pin_bit(flash_pin::ce)) != 0 : ce_;
        const bool we = changed & pin_bit(flash_pin::we) ? (high & pin_bit(flash_pin::we)) != 0 : we_;
        // A write cycle runs while CE# and WE# are both low: the address is latched on
        // the later falling edge, the data on the earlier rising edge. OE# low at any
        // time during the cycle inhibits it.
        const bool selected = !ce && !we;
        const bool was_selected = !ce_ && !we_;
        if (selected && !was_selected) {
            write_open_ = oe_;
            write_address_ = address();
        } else if (selected && !oe_) {
            write_open_ = false;
        } else if (!selected && was_selected && write_open_) {
            write_open_ = false;
            if (running() && !damaged())
                step(flash_write(state_, write_address_, sampled_data(), now, sector_shift_, *this));
        }
        ce_ = ce;
        we_ = we;
        const bool enabled = answering() && !ce && !oe_ && we;
        drive_outputs(enabled ? address() : 0, enabled);
    }

    // Deselected, the part only notes its address, data, OE# and WE# lines: their moves
    // can wait until CE# falls.
    PinMask watched_inputs() const override { return ce_ ? pin_bit(flash_pin::ce) : ~PinMask{0}; }

    // A read shows the same until the state moves; only a due operation moves it.
    uint64_t next_timer_us() const override { return flash_due_us(state_); }

    // Only time moves between pin changes: let due operations end and refresh a read.
    void on_time(uint64_t now) override {
        if (!running()) return;
        if (flash_due(state_, now)) step(flash_advance(state_, now, *this));
        if (reading_) drive_outputs(read_address_, true);
    }

    void drive_outputs(uint32_t address, bool enabled) {
        if (!enabled) {
            if (reading_) release(flash_pin::data);
            reading_ = false;
            return;
        }
        const bool new_cycle = !reading_;
        if (new_cycle) ++read_count_;  // DQ6 toggles once per OE# or CE# read cycle
        if (new_cycle || address != read_address_) start_read(8);
        reading_ = true;
        read_address_ = address;
        if (flash_shows_status(state_.mode)) {
            drive_word(flash_pin::data,
                       flash_status(state_, address, read_count_, sector_shift_, type_.toggle_bit2),
                       false);
        } else if ((a9_at_vid_ && !(address_lines_ & (1u << 6))) ||
                   state_.mode == FlashMode::autoselect) {
            // Autoselect by A9 at VID with A6 low, or by command.
            drive_word(flash_pin::data, flash_autoselect_code(type_, address, effective_protect()),
                       false);
        } else {
            drive_word(flash_pin::data, cells()[address], true);
        }
    }

    const FlashType& type_;
    const int sector_shift_;
    size_t protect_ = 0;  // the protect bits, one per sector

    FlashState state_;
    uint32_t address_lines_ = 0;  // A18..A0 as the pins last read
    bool ce_ = true, we_ = true;  // CE# and WE# at the last change
    bool oe_ = true;
    bool a9_at_vid_ = false;
    bool write_open_ = false;
    uint32_t write_address_ = 0;
    bool reading_ = false;
    uint32_t read_address_ = 0;
    uint64_t read_count_ = 0;
};

template <size_t I>
std::unique_ptr<Part> create_flash() {
    return std::make_unique<FlashPart>(kFlashTypes[I]);
}

template <size_t... I>
std::vector<PartModel> models(std::index_sequence<I...>) {
    return {PartModel{kFlashTypes[I].name, "DIP32", 32, &create_flash<I>}...};
}

}  // namespace

const FlashType* find_flash_type(const std::string& name) {
    for (const FlashType& type : kFlashTypes)
        if (strcasecmp(type.name, name.c_str()) == 0) return &type;
    return nullptr;
}

int flash_sector_shift(const FlashType& type) {
    return std::countr_zero(type.size / 8);
}

std::unique_ptr<Part> make_flash_part(const std::string& name) {
    const FlashType* type = find_flash_type(name);
    if (!type) return nullptr;
    return std::make_unique<FlashPart>(*type);
}

std::vector<PartModel> flash_part_models() {
    return models(std::make_index_sequence<kFlashTypes.size()>{});
}

}  // namespace lw::sim
