// The chip base.
#include "sim/parts/chip.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lw::sim {

namespace {

// A ground pin counts as ground within this much of 0 V.
constexpr double kGroundToleranceV = 0.3;

// How far ahead a forecast follows the supplies: they settle well within it, and are
// taken as steady beyond it.
constexpr uint64_t kForecastUs = 2000;

// The first time in [from, to] at which holds(t) is true, where holds is false up to
// some time and true from then on (a supply moves one way until the next change);
// UINT64_MAX when it is not true by to.
template <typename Holds>
uint64_t first_time(uint64_t from, uint64_t to, Holds holds) {
    if (holds(from)) return from;
    if (!holds(to)) return UINT64_MAX;
    while (to - from > 1) {
        const uint64_t mid = from + (to - from) / 2;
        (holds(mid) ? to : from) = mid;
    }
    return to;
}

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
      power_pins_(power_pins()) {}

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

Chip::Forecast Chip::forecast(uint64_t now) const {
    Forecast f;
    bool grounded = true;
    for (int pin : ratings_.grounds) {
        const double v = pins_->voltage(pin);
        grounded = grounded && v < kGroundToleranceV && v > -kGroundToleranceV;
    }
    if (faults_.dead || !grounded || ratings_.supplies.empty()) {
        f.run_until = now;
        return f;
    }
    const uint64_t end = now + kForecastUs;
    uint64_t answer_from = now, answer_until = kNever;
    for (const RatedPin& supply : ratings_.supplies) {
        // A pull-up on a supply pin cannot power the chip: only a supply counts.
        const bool supplied = pins_->supplied(supply.pin);
        auto mv = [&](uint64_t t) { return supplied ? millivolts(pins_->voltage_at(supply.pin, t)) : 0; };
        const bool rising = mv(end) > mv(now);
        const int low = ratings_.answer_min_mv, high = ratings_.answer_max_mv;
        // Inside the operating range from one crossing to the next, in the direction of
        // the supply's move.
        const uint64_t in = rising ? first_time(now, end, [&](uint64_t t) { return mv(t) >= low; })
                                   : first_time(now, end, [&](uint64_t t) { return mv(t) <= high; });
        const uint64_t out = rising ? first_time(now, end, [&](uint64_t t) { return mv(t) > high; })
                                    : first_time(now, end, [&](uint64_t t) { return mv(t) < low; });
        if (in == kNever || out <= in) {
            answer_from = kNever;
        } else if (answer_from != kNever) {
            answer_from = std::max(answer_from, in);
            answer_until = std::min(answer_until, out);
        }
        // A rising supply does not stop the logic; a falling one does where it passes
        // the running minimum.
        if (!rising)
            f.run_until = std::min(f.run_until, first_time(now, end, [&](uint64_t t) {
                                       return mv(t) < ratings_.run_min_mv;
                                   }));
    }
    if (answer_from != kNever && answer_from < answer_until) {
        f.answer_from = answer_from;
        f.answer_until = answer_until;
    }
    return f;
}

void Chip::follow_forecast(uint64_t now) {
    const Forecast& f = forecast_;
    if (f.run_until <= now) {
        // What was due before the supply fell still happened.
        if (power_.running) {
            on_time(f.run_until);
            power_down();
        }
        powered_up_ = false;
        in_range_since_ = kNever;
        return;
    }
    // Every supply inside the range from answer_from to answer_until; the chip powers up
    // once it has been inside for the power-up time without a break.
    if (in_range_since_ == kNever && f.answer_from <= now) in_range_since_ = f.answer_from;
    if (!powered_up_ && in_range_since_ != kNever && f.answer_from != kNever &&
        in_range_since_ + ratings_.power_up_us <= std::min(now, f.answer_until)) {
        powered_up_ = true;
        powered_up_us_ = in_range_since_ + ratings_.power_up_us;
    }
    if (!(f.answer_from <= now && now < f.answer_until)) in_range_since_ = kNever;
}

uint64_t Chip::follow_power(uint64_t now, bool supplies_changed) {
    const bool was_up = powered_up_;
    follow_forecast(now);
    // A dead chip stops at once, whenever the fault comes (its forecast is short).
    if (supplies_changed || faults_.dead) {
        forecast_ = forecast(now);
        follow_forecast(now);
    }
    power_ = {.running = powered_up_,
              .answering = powered_up_ && forecast_.answer_from <= now && now < forecast_.answer_until};
    // It compares the time with these moments only: until the next of them, it would
    // change nothing.
    power_steady_until_ = kNever;
    auto limit = [&](uint64_t t) {
        if (t > now) power_steady_until_ = std::min(power_steady_until_, t);
    };
    limit(forecast_.run_until);
    limit(forecast_.answer_from);
    limit(forecast_.answer_until);
    if (!powered_up_ && in_range_since_ != kNever) limit(in_range_since_ + ratings_.power_up_us);
    return powered_up_ && !was_up ? powered_up_us_ : kNever;
}

void Chip::power_down() {
    drive_pins(first_pins(pin_count_), 0, 0);
    power_ = {};
    forecast_ = {};
    powered_up_ = false;
    in_range_since_ = kNever;
    on_power_down();
}

PinMask Chip::power_pins() const {
    PinMask mask = 0;
    for (const RatedPin& supply : ratings_.supplies) mask |= pin_bit(supply.pin);
    for (int pin : ratings_.grounds) mask |= pin_bit(pin);
    return mask;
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
    const uint64_t now = pins_->now_us();
    const bool supplies_changed = (changed & power_pins_) != 0;
    const uint64_t powered_up_us = power_steady(now, supplies_changed) ? kNever : follow_power(now, supplies_changed);
    settled_us_ = now;
    // Powered up since the last look: the model takes every pin at that moment (the
    // socket lets time pass before each change, so they are still as they were).
    if (powered_up_us != kNever) on_pins(first_pins(pin_count_), powered_up_us);
    if (powered_up_us != now) on_pins(changed, now);
    in_hook_ = false;
}

void Chip::update() {
    if (!pins_ || in_hook_) return;
    const uint64_t now = pins_->now_us();
    if (now == settled_us_) return;
    if (power_steady(now, false) && now < next_timer_us()) {
        settled_us_ = now;  // nothing falls due by time alone
        return;
    }
    in_hook_ = true;
    const uint64_t powered_up_us = follow_power(now, false);
    settled_us_ = now;
    if (powered_up_us != kNever) on_pins(first_pins(pin_count_), powered_up_us);
    on_time(now);
    in_hook_ = false;
}

uint64_t Chip::next_operation_us(uint64_t typ_us, uint64_t max_us, TimedOperation kind) {
    return operation_us(typ_us, max_us, kind, operations_[static_cast<size_t>(kind)]++, faults_);
}

uint64_t operation_us(uint64_t typ_us, uint64_t max_us, TimedOperation kind, uint64_t index,
                      const PartFaults& faults) {
    if (max_us <= typ_us) return max_us;
    // Two draws per operation, from streams of their own: whether the slow fault picks
    // it, and where in the range it falls.
    const uint64_t draw = (index * kTimedOperations + static_cast<uint64_t>(kind)) * 2;
    if (faults.slow_rate > 0.0 && seeded_unit(faults.slow_seed, draw) < faults.slow_rate)
        return max_us;
    const double u = seeded_unit(faults.slow_seed, draw + 1);
    if (u >= kOperationTailShare) return typ_us;
    // The tail: anywhere above the typical time, up to the maximum.
    const double span = static_cast<double>(max_us - typ_us);
    return typ_us + 1 + static_cast<uint64_t>(span * (u / kOperationTailShare) * (1.0 - 1e-9));
}

bool Chip::up_for(uint64_t us) const {
    return power_.answering && pins_ && in_range_since_ != kNever &&
           pins_->now_us() - in_range_since_ >= us;
}

void Chip::drive(int pin, int level) {
    if (pin < 1 || pin > pin_count_) return;
    drive_pins(pin_bit(pin), level >= 0 ? pin_bit(pin) : 0, level > 0 ? pin_bit(pin) : 0);
}

void Chip::drive_pins(PinMask mask, PinMask driven, PinMask high) {
    mask &= first_pins(pin_count_);
    if (faults_.dead) driven = 0;  // a dead chip only releases
    driven &= mask;
    high &= driven;
    // A pin moves when it is driven or released anew, or driven to the other level.
    const PinMask moved = (driven ^ (driven_ & mask)) | (high ^ (driven_high_ & mask));
    if (!pins_ || !moved) return;
    driven_ = (driven_ & ~mask) | driven;
    driven_high_ = (driven_high_ & ~mask) | high;
    pins_->drive_pins(moved, driven, high);
}

void Chip::release(std::span<const int> pins) {
    PinMask mask = 0;
    for (int pin : pins) mask |= pin_bit(pin);
    drive_pins(mask, 0, 0);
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
    PinMask mask = 0, high = 0;
    for (size_t i = 0; i < pins.size(); ++i) {
        mask |= pin_bit(pins[i]);
        if ((shown >> (first + static_cast<int>(i))) & 1) high |= pin_bit(pins[i]);
    }
    drive_pins(mask, mask, high);
}

}  // namespace lw::sim
