// The chip base.
#include "sim/parts/chip.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

namespace lw::sim {

namespace {

// A ground pin counts as ground within this much of 0 V.
constexpr double kGroundToleranceV = 0.3;

// Operation times: this share of operations takes the typical time, the rest spread
// evenly up to the maximum. The seed is fixed: the same operations take the same times
// on every run.
constexpr double kTypicalShare = 0.9;
constexpr uint32_t kTimingSeed = 0x7153;

std::string volts_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f V", v);
    return text;
}

bool is_hex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

Chip::Chip(std::string name, int pin_count, ChipRatings ratings)
    : name_(std::move(name)), pin_count_(pin_count), ratings_(std::move(ratings)),
      driven_(static_cast<size_t>(pin_count) + 1, -1) {}

int Chip::millivolts(double volts) {
    return static_cast<int>(volts * 1000.0 + (volts < 0 ? -0.5 : 0.5));
}

size_t Chip::add_memory(std::string name, size_t size, uint8_t erased) {
    memories_.push_back(Memory{.name = std::move(name),
                               .bytes = std::vector<uint8_t>(size, erased),
                               .erased = erased});
    return memories_.size() - 1;
}

size_t Chip::add_state_bits(std::string name, int width, uint32_t initial) {
    state_bits_.push_back({std::move(name), width, initial});
    return state_bits_.size() - 1;
}

uint64_t Chip::operation_us(uint64_t typical_us, uint64_t maximum_us) {
    const double u = seeded_unit(kTimingSeed, operations_++);
    if (u < kTypicalShare || maximum_us <= typical_us) return typical_us;
    const double tail = (u - kTypicalShare) / (1.0 - kTypicalShare);
    return typical_us + static_cast<uint64_t>(tail * static_cast<double>(maximum_us - typical_us));
}

void Chip::set_state_bits(size_t index, uint32_t value) {
    if (state_bits_[index].value != value) dirty_ = true;
    state_bits_[index].value = value;
}

std::map<std::string, std::string> Chip::state() const {
    std::map<std::string, std::string> values;
    for (const StateBits& bits : state_bits_) {
        std::string digits;
        for (int bit = bits.width - 1; bit >= 0; --bit) digits += (bits.value >> bit) & 1 ? '1' : '0';
        values[bits.name] = digits;
    }
    return values;
}

bool Chip::set_state(const std::string& name, const std::string& value) {
    for (size_t i = 0; i < state_bits_.size(); ++i) {
        const StateBits& bits = state_bits_[i];
        if (bits.name != name) continue;
        uint32_t parsed = 0;
        if (value.size() == static_cast<size_t>(bits.width) &&
            value.find_first_not_of("01") == std::string::npos) {
            for (char c : value) parsed = (parsed << 1) | (c == '1');
        } else {
            std::string hex = value;
            if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
            if (!is_hex(hex) || hex.size() > static_cast<size_t>((bits.width + 3) / 4)) return false;
            const unsigned long number = std::stoul(hex, nullptr, 16);
            if (bits.width < 32 && number >> bits.width) return false;
            parsed = static_cast<uint32_t>(number);
        }
        set_state_bits(i, parsed);
        return true;
    }
    return false;
}

void Chip::set_damaged(bool damaged) {
    if (damaged == damaged_) return;
    dirty_ = true;
    damaged_ = damaged;
    if (!damaged_) return;
    on_damage();
    if (pins_) pins_->fault(name_ + " damaged: " + overstress());
}

const RatedPin* Chip::rating(int pin) const {
    for (const std::vector<RatedPin>* group : {&ratings_.supplies, &ratings_.high_voltage})
        for (const RatedPin& rated : *group)
            if (rated.pin == pin) return &rated;
    return nullptr;
}

double Chip::max_voltage(int pin) const {
    const RatedPin* rated = rating(pin);
    return (rated ? rated->abs_max_mv : ratings_.input_abs_max_mv) / 1000.0;
}

std::string Chip::overstress() const {
    std::vector<int> order;
    for (const RatedPin& rated : ratings_.supplies) order.push_back(rated.pin);
    for (const RatedPin& rated : ratings_.high_voltage) order.push_back(rated.pin);
    for (int pin = 1; pin <= pin_count_; ++pin)
        if (!rating(pin)) order.push_back(pin);
    for (int pin : order) {
        const double v = pins_->voltage(pin);
        if (!pins_->supplied(pin) || millivolts(v) <= millivolts(max_voltage(pin))) continue;
        const RatedPin* rated = rating(pin);
        return (rated ? std::string(rated->name) : "pin " + std::to_string(pin)) + " at " +
               volts_text(v) + " above its absolute maximum " + volts_text(max_voltage(pin));
    }
    return "a pin beyond its absolute maximum";
}

Chip::Power Chip::supplies() const {
    bool grounded = true;
    for (int pin : ratings_.grounds) {
        const double v = pins_->voltage(pin);
        grounded = grounded && v < kGroundToleranceV && v > -kGroundToleranceV;
    }
    // A pull-up on a supply pin cannot power the chip: only a supply counts.
    int lowest = INT_MAX, highest = INT_MIN;
    for (const RatedPin& supply : ratings_.supplies) {
        const int mv = pins_->supplied(supply.pin) ? millivolts(pins_->voltage(supply.pin)) : 0;
        lowest = std::min(lowest, mv);
        highest = std::max(highest, mv);
    }
    const bool on = !faults_.dead && grounded && !ratings_.supplies.empty();
    return {.running = on && lowest >= ratings_.run_min_mv,
            .answering = on && lowest >= ratings_.answer_min_mv &&
                         highest <= ratings_.answer_max_mv};
}

void Chip::power_down() {
    for (int pin = 1; pin <= pin_count_; ++pin) drive(pin, -1);
    power_ = {};
    on_power_down();
}

void Chip::attach(PartPins* pins) {
    if (pins_) {
        in_hook_ = true;
        power_down();  // releases the outputs on the socket it leaves
        in_hook_ = false;
    } else {
        on_power_down();
    }
    pins_ = pins;
    if (!pins_) return;
    in_hook_ = true;
    on_attach();
    in_hook_ = false;
    pins_changed(first_pins(pin_count_));
}

void Chip::pins_changed(PinMask changed) {
    if (!pins_ || in_hook_) return;
    in_hook_ = true;
    const Power now_power = supplies();
    if (power_.running && !now_power.running) power_down();
    const uint64_t now = pins_->now_us();
    if (now_power.answering && !power_.answering) answering_since_us_ = now;
    power_ = now_power;
    settled_us_ = now;
    on_pins(changed, now);
    in_hook_ = false;
}

void Chip::update() {
    if (!pins_ || in_hook_) return;
    const uint64_t now = pins_->now_us();
    if (now == settled_us_) return;
    settled_us_ = now;
    in_hook_ = true;
    on_time(now);
    in_hook_ = false;
}

bool Chip::up_for(uint64_t us) const {
    return power_.answering && pins_ && pins_->now_us() - answering_since_us_ >= us;
}

void Chip::drive(int pin, int level) {
    if (level >= 0 && faults_.dead) level = -1;
    const int8_t value = static_cast<int8_t>(level < 0 ? -1 : level ? 1 : 0);
    if (!pins_ || pin < 1 || pin > pin_count_ || driven_[pin] == value) return;
    driven_[pin] = value;
    pins_->drive(pin, value);
}

void Chip::release(std::span<const int> pins) {
    for (int pin : pins) drive(pin, -1);
}

void Chip::start_read(int width) {
    flip_mask_ = 0;
    if (faults_.flip_rate <= 0.0 || width <= 0) return;
    const uint64_t hash = seeded_hash(faults_.flip_seed, reads_++);
    if (hash_unit(hash) < faults_.flip_rate)
        flip_mask_ = 1u << (hash % static_cast<uint64_t>(width));
}

void Chip::drive_word(std::span<const int> pins, uint32_t word, bool memory, int first) {
    const uint32_t shown = memory ? word ^ flip_mask_ : word;
    for (size_t i = 0; i < pins.size(); ++i)
        drive(pins[i], static_cast<int>((shown >> (first + static_cast<int>(i))) & 1));
}

}  // namespace lw::sim
