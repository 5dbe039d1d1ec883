// The simulated socket.
#include "sim/socket.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "platform/exit.h"
#include "sim/card.h"

namespace lw::sim {

namespace {

// The card's wiring: the socket pin behind each bit of each latch of a switch group
// (0: that bit switches nothing).
using LatchWiring = std::array<std::array<uint8_t, 8>, 5>;
constexpr LatchWiring kVopWiring = {{
    {1, 0, 0, 0, 5, 0, 7, 0},
    {9, 10, 11, 12, 13, 14, 15, 16},
    {17, 18, 19, 20, 21, 22, 23, 24},
    {25, 26, 27, 28, 29, 30, 31, 32},
    {0, 0, 0, 36, 0, 0, 0, 0},
}};
constexpr LatchWiring kVccWiring = {{
    {40, 36, 34, 32, 31, 30, 29, 28},
    {27, 26, 9, 7, 5, 1, 0, 0},
}};
constexpr LatchWiring kVhhWiring = {{
    {},
    {9, 10, 11, 12, 13, 14, 15, 16},
    {17, 18, 19, 20, 21, 22, 23, 24},
    {25, 26, 27, 28, 29, 30, 31, 32},
}};
constexpr LatchWiring kVhhcWiring = {{
    {0, 0, 0, 32, 31, 30, 29, 28},
}};

// OTHER: bit 0 moves ground from pin 20 to pins 11 and 30; bits 1 and 2 switch the
// 17.5 V level onto pins 7 and 25.
constexpr uint8_t kGroundMovedBit = 0x01, kHighPin7Bit = 0x02, kHighPin25Bit = 0x04;

// A part's output high.
constexpr double kLogicHighVolts = 5.0;
// An oscillating pin, averaged.
constexpr double kOscillatorVolts = 2.5;

constexpr PinMask kAllPins = first_pins(kSocketPins);

// The wiring seen from the pins: the latch and bit of each pin's switch in one group.
struct Switch {
    int8_t latch = -1;
    uint8_t mask = 0;
};
using PinSwitches = std::array<Switch, kSocketPins + 1>;

constexpr PinSwitches switches_by_pin(const LatchWiring& wiring) {
    PinSwitches switches{};
    for (int latch = 0; latch < 5; ++latch)
        for (int bit = 0; bit < 8; ++bit)
            if (const int pin = wiring[latch][bit])
                switches[pin] = {.latch = static_cast<int8_t>(latch),
                                 .mask = static_cast<uint8_t>(1u << bit)};
    return switches;
}

constexpr PinSwitches kVopSwitches = switches_by_pin(kVopWiring);
constexpr PinSwitches kVccSwitches = switches_by_pin(kVccWiring);
constexpr PinSwitches kVhhSwitches = switches_by_pin(kVhhWiring);
constexpr PinSwitches kVhhcSwitches = switches_by_pin(kVhhcWiring);

// The pins whose sources OTHER controls: oscillator and released pins, the 17.5 V
// pins and the ground pins.
constexpr PinMask kOtherPins = pin_bit(2) | pin_bit(3) | pin_bit(18) | pin_bit(19) |
                               pin_bit(7) | pin_bit(25) | pin_bit(11) | pin_bit(20) | pin_bit(30);

// The pins behind the changed bits of one latch of a switch group.
PinMask switched_pins(const LatchWiring& wiring, int latch, uint8_t changed) {
    PinMask pins = 0;
    for (int bit = 0; changed; ++bit, changed >>= 1)
        if ((changed & 1) && wiring[latch][bit]) pins |= pin_bit(wiring[latch][bit]);
    return pins;
}

// The sources of a node, as a fault record names them: "VCC + TTL low".
std::string describe(const Socket::Sources& s) {
    std::string text;
    auto add = [&](bool present, const char* name) {
        if (!present) return;
        if (!text.empty()) text += " + ";
        text += name;
    };
    add(s.has(Socket::kVop), "VOP");
    add(s.has(Socket::kVhh | Socket::kVhhc), "VHH");
    add(s.has(Socket::kVcc), "VCC");
    add(s.has(Socket::kHighLevel), "17.5 V");
    add(s.oscillator_hz > 0, "oscillator");
    add(s.has(Socket::kGround), "ground");
    add(s.has(Socket::kTtlLow), "TTL low");
    add(s.drive == 0, "part output low");
    add(s.drive == 1, "part output high");
    add(s.has(Socket::kDrivesFight), "two part outputs");
    return text;
}

}  // namespace

inline Socket::PinState Socket::state_of(const Sources& s, uint64_t t) const {
    PinState state;
    // Strongest first: ground and the supplies (the highest of them), the TTL low
    // driver, the oscillator, the part's output, the pull-up.
    if (s.has(kGround)) {
        state.volts = 0.0;
    } else if (s.has(kSupplySources)) {
        double supply = 0.0;
        if (s.has(kVop)) supply = std::max(supply, ramps_[kRampVop].at(t));
        if (s.has(kVhh | kVhhc)) supply = std::max(supply, ramps_[kRampVhh].at(t));
        if (s.has(kVcc)) supply = std::max(supply, ramps_[kRampVcc].at(t));
        if (s.has(kHighLevel)) supply = std::max(supply, ramps_[kRampHigh].at(t));
        state.volts = supply;
    } else if (s.has(kTtlLow)) {
        state.volts = 0.0;
    } else if (s.oscillator_hz > 0.0) {
        state.volts = kOscillatorVolts;
        state.clock_hz = s.oscillator_hz;
    } else if (s.drive >= 0) {
        state.volts = s.drive ? kLogicHighVolts : 0.0;
    } else if (s.has(kWeakHigh)) {
        state.volts = card_.ttl_high_volts();
    } else {
        state.floating = true;
    }
    state.level = state.clock_hz > 0.0 || state.volts > kLogicThreshold;
    return state;
}

// The part's view of the socket: its own pins, numbered as on its datasheet.
class Socket::PinsView : public PartPins {
public:
    explicit PinsView(Socket& socket) : socket_(socket) {}
    // The part may read back what it has just driven: its outputs are resolved first.
    // Levels come from the level mask, which is always up to date; a plain pin's record
    // only for its voltage (its clock is 0 and it has no supply, whatever the record).
    double voltage(int part_pin) const override {
        socket_.refresh();
        const int pin = socket_.socket_pin(part_pin);
        socket_.records(pin_bit(pin));
        return pin ? socket_.pins_[pin].volts : 0.0;
    }
    double voltage_at(int part_pin, uint64_t t_us) const override {
        socket_.refresh();
        const int pin = socket_.socket_pin(part_pin);
        socket_.records(pin_bit(pin));
        return pin ? socket_.state_of(socket_.sources_[pin], t_us).volts : 0.0;
    }
    bool level(int part_pin) const override {
        socket_.refresh();
        const int pin = socket_.socket_pin(part_pin);
        return pin && (socket_.levels_ & pin_bit(pin));
    }
    PinMask levels(PinMask part_pins) const override {
        socket_.refresh();
        return (socket_.levels_ >> socket_.offset_) & part_pins & first_pins(socket_.part_pins_);
    }
    double clock_hz(int part_pin) const override {
        socket_.refresh();
        const int pin = socket_.socket_pin(part_pin);
        return pin ? socket_.pins_[pin].clock_hz : 0.0;
    }
    uint64_t now_us() const override { return socket_.clock_.now_us(); }
    void drive(int part_pin, int level) override {
        if (const int pin = socket_.socket_pin(part_pin))
            socket_.part_drive(pin_bit(pin), level >= 0 ? pin_bit(pin) : 0, level > 0 ? pin_bit(pin) : 0);
    }
    void drive_pins(PinMask part_pins, PinMask driven, PinMask high) override {
        const PinMask on_part = first_pins(socket_.part_pins_);
        const int offset = socket_.offset_;
        socket_.part_drive((part_pins & on_part) << offset, (driven & on_part) << offset,
                           (high & on_part) << offset);
    }
    void fault(const std::string& what) override { socket_.log_fault({}, what); }
    // Held by a supply switch: a pull-up or a part's own output cannot power a chip.
    bool supplied(int part_pin) const override {
        socket_.refresh();
        const int pin = socket_.socket_pin(part_pin);
        return pin && socket_.sources_[pin].has(kSupplySources);
    }

private:
    Socket& socket_;
};

Socket::Socket(const Card& card, VirtualClock& clock) : card_(card), clock_(clock) {
    for (int latch = 0; latch < 5; ++latch)
        ttl_latches_ |= PinMask{card_.latch(static_cast<uint8_t>(reg::TTL + latch))} << (8 * latch + 1);
    plain_pull_up_follows();
    driven_pins_ = driven_high_pins_ = 0;
    resolve_all();
}

Socket::~Socket() {
    if (vcd_flush_action_) remove_safe_action(vcd_flush_action_);
    if (part_) part_->attach(nullptr);
}

int Socket::socket_pin(int part_pin) const {
    return part_pin >= 1 && part_pin <= part_pins_ ? part_pin + offset_ : 0;
}

void Socket::insert(std::unique_ptr<Part> part) {
    remove();
    if (!part) return;
    part_ = std::move(part);
    part_faults_ = &part_->faults();
    part_quiet_until_us_ = 0;
    part_pins_ = part_->pin_count();
    offset_ = socket_offset(part_pins_);
    view_ = std::make_unique<PinsView>(*this);
    // The new part's ratings meet the voltages already there.
    fault_active_[kOverVoltage] = 0;
    resolve_all();
    part_news_ = 0;
    call_part([this] {
        part_->attach(view_.get());
        part_->pins_changed(first_pins(part_pins_));
    });
    settle();
}

std::unique_ptr<Part> Socket::remove() {
    if (!part_) return nullptr;
    part_->attach(nullptr);
    std::unique_ptr<Part> removed = std::move(part_);
    part_watched_ = 0;
    view_.reset();
    part_pins_ = 0;
    driven_pins_ = driven_high_pins_ = 0;
    jumper_ = joined_ = 0;
    stale_pins_ = 0;
    resolve_all();
    settle();
    return removed;
}

void Socket::set_jumper(int part_pin) {
    jumper_ = socket_pin(part_pin) ? part_pin : 0;
    joined_ = jumper_ && socket_pin(jumper_) != 1 ? socket_pin(jumper_) : 0;
    if (resolve(kAllPins) && part_) tell_part();
    settle();
}

double Socket::SupplyRamp::at(uint64_t t_us) const {
    if (t_us <= since_us_) return from_;
    if (settled(t_us)) return to_;
    const double elapsed = static_cast<double>(t_us - since_us_);
    return to_ + (from_ - to_) * std::exp(-elapsed / kSupplyTimeConstantUs);
}

void Socket::SupplyRamp::retarget(double volts, uint64_t now_us) {
    from_ = at(now_us);
    to_ = volts;
    since_us_ = now_us;
}

bool Socket::SupplyRamp::settled(uint64_t t_us) const { return t_us >= settled_at(); }

void Socket::retarget_ramps(uint8_t code) {
    const uint64_t now = clock_.now_us();
    auto retarget = [&](Ramped ramp, double volts) {
        ramps_[ramp].retarget(volts, now);
        ramps_moving_ |= static_cast<uint8_t>(1u << ramp);
    };
    if (code == reg::VOP_LEVEL) {
        retarget(kRampVop, card_.switched_volts(Supply::Vop));
        retarget(kRampHigh, card_.high_level_volts());
    } else if (code == reg::VHH_LEVEL) {
        retarget(kRampVhh, card_.switched_volts(Supply::Vhh));
    } else {
        retarget(kRampVcc, card_.switched_volts(Supply::Vcc));
    }
}

PinMask Socket::ramped_pins(uint8_t ramps) const {
    auto moving = [ramps](Ramped ramp) { return (ramps >> ramp) & 1; };
    PinMask pins = 0;
    for (int pin = 1; pin <= kSocketPins; ++pin) {
        const Sources& s = sources_[pin];
        if ((s.has(kVop) && moving(kRampVop)) || (s.has(kVhh | kVhhc) && moving(kRampVhh)) ||
            (s.has(kVcc) && moving(kRampVcc)) || (s.has(kHighLevel) && moving(kRampHigh)))
            pins |= pin_bit(pin);
    }
    return pins;
}

uint64_t Socket::supplies_settled_us() {
    follow_ramps();
    uint64_t settled = clock_.now_us();
    for (int ramp = 0; ramp < kRamps; ++ramp)
        if ((ramps_moving_ >> ramp) & 1) settled = std::max(settled, ramps_[ramp].settled_at());
    return settled;
}

bool Socket::follow_moving_ramps() {
    const uint64_t now = clock_.now_us();
    if (now == ramps_followed_us_) return false;
    ramps_followed_us_ = now;
    const PinMask pins = ramped_pins(ramps_moving_);
    for (int ramp = 0; ramp < kRamps; ++ramp)
        if (ramps_[ramp].settled(now)) ramps_moving_ &= static_cast<uint8_t>(~(1u << ramp));
    return resolve(pins);
}

void Socket::card_changed(uint8_t code, uint8_t old_value) {
    const bool moved = follow_ramps();  // the supplies as they stand before this change
    // Time has passed since the part last looked: it sees that (an operation ending, its
    // power-up) with the pins as they were, before it sees the change.
    if (part_ && !in_part_) update_part_unless_quiet();
    const uint8_t changed = old_value ^ card_.latch(code);
    const bool level = code >= reg::VOP_LEVEL && code <= reg::VCC_LEVEL;
    PinMask pins = 0;
    PinMask supplied = 0;  // the pins a supply whose level changed holds
    if (code >= reg::TTL && code < reg::TTL + 5) {
        const int shift = 8 * (code - reg::TTL) + 1;  // the latch's first pin
        pins = PinMask{changed} << shift;
        ttl_latches_ ^= pins;
    } else if (code >= reg::VOP && code < reg::VOP + 5) {
        pins = switched_pins(kVopWiring, code - reg::VOP, changed);
    } else if (code >= reg::VCC && code < reg::VCC + 2) {
        pins = switched_pins(kVccWiring, code - reg::VCC, changed);
    } else if (code >= reg::VHH && code < reg::VHH + 5) {
        pins = switched_pins(kVhhWiring, code - reg::VHH, changed);
    } else if (code >= reg::VHHC && code < reg::VHHC + 2) {
        pins = switched_pins(kVhhcWiring, code - reg::VHHC, changed);
    } else if (code == reg::OTHER) {
        pins = kOtherPins;
    } else if (level) {
        // A supply's level reaches the pins its switches connect; VCC's also the pins
        // whose driver is high, where it moves their level.
        retarget_ramps(code);
        const bool highs_moved = code == reg::VCC_LEVEL &&
                                 Card::ttl_high_volts_at(old_value) != card_.ttl_high_volts();
        records();  // at the pull-up's level before this change
        if (code == reg::VCC_LEVEL) plain_pull_up_follows();
        for (int pin = 1; pin <= kSocketPins; ++pin) {
            const Sources& s = raw_[pin];
            if ((code == reg::VOP_LEVEL && s.has(kVop | kHighLevel)) ||
                (code == reg::VHH_LEVEL && s.has(kVhh | kVhhc)) || (code == reg::VCC_LEVEL && s.has(kVcc)))
                supplied |= pin_bit(pin);
            if (code == reg::VCC_LEVEL && highs_moved && s.has(kWeakHigh)) pins |= pin_bit(pin);
        }
        pins |= supplied;
    }
    const bool ttl = code >= reg::TTL && code < reg::TTL + 5;
    bool news = resolve(pins, ttl ? Moved::drivers : Moved::everything) || moved;
    if (supplied) {
        // A new level starts a new curve on its pins before their voltage has moved: the
        // part forecasts its supplies from it.
        part_news_ |= supplied;
        news = true;
    }
    if (news && (part_news_ & part_watched_) && !in_part_) tell_part();
    if (vcd_) unsettled_ = true;  // the trace also shows supplies no switch connects
    settle();
}

void Socket::card_rewired() {
    resolve_all();
    if (part_ && !in_part_) tell_part();
    settle();
}

void Socket::tell_part() {
    const PinMask changed = (part_news_ >> offset_) & first_pins(part_pins_);
    part_news_ = 0;
    call_part([this, changed] { part_->pins_changed(changed); });
}

void Socket::part_drive(PinMask pins, PinMask driven, PinMask high) {
    driven &= pins;
    high &= driven;
    const PinMask moved = ((driven ^ driven_pins_) | (high ^ driven_high_pins_)) & pins;
    if (!moved) return;
    driven_pins_ = (driven_pins_ & ~pins) | driven;
    driven_high_pins_ = (driven_high_pins_ & ~pins) | high;
    stale_pins_ |= moved;
    // Inside a call the outputs are resolved once the part returns or reads a pin.
    if (!in_part_) {
        refresh();
        settle();
    }
}

void Socket::refresh() {
    follow_ramps();
    if (!stale_pins_) return;
    const PinMask pins = stale_pins_;
    stale_pins_ = 0;
    resolve(pins, Moved::part_outputs);
}

template <typename Call>
void Socket::call_part(Call call) {
    ++in_part_;
    call();
    --in_part_;
    part_watched_ = part_->watched_pins() << offset_;
    part_quiet_until_us_ = part_->quiet_until_us();
    refresh();
}

void Socket::call_part_update() {
    call_part([this] { part_->update(); });
}

void Socket::part_update() {
    // The supplies moved on since the part was last told: it hears of that first.
    if (follow_ramps() && part_) tell_part();
    if (part_) update_part_unless_quiet();
    settle();
}

uint8_t Socket::pin_levels(int latch) {
    part_update();
    return static_cast<uint8_t>(levels_ >> (latch * 8 + 1));
}

double Socket::voltage(int socket_pin) {
    part_update();
    records();
    return socket_pin >= 1 && socket_pin <= kSocketPins ? pins_[socket_pin].volts : 0.0;
}

bool Socket::level(int socket_pin) {
    part_update();
    records();
    return socket_pin >= 1 && socket_pin <= kSocketPins && pins_[socket_pin].level;
}

double Socket::clock_hz(int socket_pin) const {
    return socket_pin >= 1 && socket_pin <= kSocketPins ? pins_[socket_pin].clock_hz : 0.0;
}

std::string Socket::holder(int socket_pin) {
    part_update();
    records();
    if (socket_pin < 1 || socket_pin > kSocketPins) return "open";
    const Sources& s = sources_[socket_pin];
    if (s.has(kGround)) return "ground";
    std::string supplies;
    auto add = [&](bool present, const char* name) {
        if (present) supplies += (supplies.empty() ? "" : " + ") + std::string(name);
    };
    add(s.has(kVcc), "VCC switch");
    add(s.has(kVop), "VOP switch");
    add(s.has(kVhh), "VHH switch");
    add(s.has(kVhhc), "VHHC switch");
    add(s.has(kHighLevel), "17.5 V level");
    if (!supplies.empty()) return supplies;
    if (s.has(kTtlLow)) return "TTL";
    if (s.oscillator_hz > 0.0) return "oscillator";
    if (s.drive >= 0 && part_) return part_->type_name();
    if (s.has(kWeakHigh)) return "pull-up";
    return "open";
}

void Socket::log_fault(std::vector<int> pins, std::string what) {
    faults_.push_back({.time_us = clock_.now_us(), .pins = std::move(pins), .what = std::move(what)});
}

bool Socket::driver_high(int pin) const {
    // A broken driver holds its level whatever the latch says.
    const CardFaults& broken = card_.faults();
    return (broken.stuck_high & pin_bit(pin)) ||
           (!(broken.stuck_low & pin_bit(pin)) &&
            (card_.latch(static_cast<uint8_t>(reg::TTL + (pin - 1) / 8)) & (1u << ((pin - 1) % 8))));
}

void Socket::driver_sources(int pin, Sources& s) const {
    uint16_t ttl = driver_high(pin) ? kWeakHigh : kTtlLow;
    // The oscillator takes the place of its pin's logic driver and releases the
    // neighbour pin, so that a part's own oscillator output is free there.
    if ((pin_bit(pin) & kOtherPins) && (s.oscillator_hz > 0.0 || card_.pin_released(pin))) ttl = 0;
    s.flags = static_cast<uint16_t>((s.flags & ~kTtlSources) | ttl);
    s.drive = drive_of(pin);
}

Socket::Sources Socket::sources_of(int pin) const {
    Sources s;
    // A pin's broken switches stay open.
    const CardFaults& broken = card_.faults();
    const bool switches_work = !(broken.switches_open & pin_bit(pin));
    auto closed = [&](const PinSwitches& switches, uint8_t base_code) {
        const Switch& sw = switches[pin];
        return switches_work && sw.latch >= 0 &&
               (card_.latch(static_cast<uint8_t>(base_code + sw.latch)) & sw.mask);
    };
    s.set(kVop, closed(kVopSwitches, reg::VOP));
    s.set(kVcc, closed(kVccSwitches, reg::VCC));
    s.set(kVhh, closed(kVhhSwitches, reg::VHH));
    s.set(kVhhc, closed(kVhhcSwitches, reg::VHHC));
    if (pin_bit(pin) & kOtherPins) {
        const uint8_t other = card_.latch(reg::OTHER);
        s.oscillator_hz = card_.oscillator_hz(pin);
        s.set(kHighLevel, (pin == 7 && (other & kHighPin7Bit)) || (pin == 25 && (other & kHighPin25Bit)));
        s.set(kGround, (other & kGroundMovedBit) ? (pin == 11 || pin == 30) : pin == 20);
    }
    driver_sources(pin, s);
    return s;
}

Socket::Sources Socket::jumpered_sources() const {
    Sources node = raw_[1];
    const Sources& b = raw_[joined_];
    node.flags |= b.flags;
    node.set(kDrivesFight, node.drive >= 0 && b.drive >= 0 && node.drive != b.drive);
    if (node.drive < 0) node.drive = b.drive;
    node.oscillator_hz = std::max(node.oscillator_hz, b.oscillator_hz);
    return node;
}

void Socket::resolve_all() {
    resolve(kAllPins);
    unchecked_ = kAllPins;
    unsettled_ = true;
}

bool Socket::resolve_pins(PinMask pins, Moved moved) {
    if (!pins) return false;
    bool changed = false;
    if (moved != Moved::everything && (pins & plain_pins_)) {
        changed = resolve_plain(pins & plain_pins_, moved);
        pins &= ~plain_pins_;
        if (!pins) return changed;
    }
    records();  // the general path compares with the records
    for (PinMask rest = pins; rest; rest &= rest - 1) {
        const int pin = std::countr_zero(rest);
        // Each record is stored whole, as the loop below reads it: a read of what was
        // just stored in parts waits until the parts are written out.
        Sources s = raw_[pin];
        switch (moved) {
        case Moved::everything: s = sources_of(pin); break;
        case Moved::drivers: driver_sources(pin, s); break;
        case Moved::part_outputs: s.drive = drive_of(pin); break;
        }
        raw_[pin] = s;
    }
    // Both pins of the jumper's node follow a change of either.
    if (joined_ && (pins & (pin_bit(1) | pin_bit(joined_)))) pins |= pin_bit(1) | pin_bit(joined_);

    const PinMask node_pins = joined_ ? pin_bit(1) | pin_bit(joined_) : 0;
    const CardFaults& broken = card_.faults();
    // OTHER's pins too while their sources are plain: a change of OTHER resolves them
    // here again.
    const PinMask not_plain = node_pins | broken.stuck_low | broken.stuck_high;
    const uint64_t now = clock_.now_us();
    for (; pins; pins &= pins - 1) {
        const int pin = std::countr_zero(pins);
        const Sources s = (node_pins & pin_bit(pin)) ? jumpered_sources() : raw_[pin];
        const bool plain = !(not_plain & pin_bit(pin)) && s.has(kTtlSources) &&
                           !s.has(kSupplySources | kGround) && s.oscillator_hz == 0.0;
        plain_pins_ = plain ? plain_pins_ | pin_bit(pin) : plain_pins_ & ~pin_bit(pin);
        if (plain) {
            // What resolve_plain takes on from.
            const PinMask bit = pin_bit(pin);
            plain_.ttl_high = s.has(kWeakHigh) ? plain_.ttl_high | bit : plain_.ttl_high & ~bit;
            plain_.driven = s.drive >= 0 ? plain_.driven | bit : plain_.driven & ~bit;
            plain_.high = s.drive == 1 ? plain_.high | bit : plain_.high & ~bit;
        }
        const PinState state = state_of(s, now);
        PinState& held = pins_[pin];
        Sources& held_sources = sources_[pin];
        if (!(state == held) || !(s == held_sources)) {
            // Field by field: a copy of the whole record would read back what was just
            // stored in parts, which the processor cannot forward.
            held.volts = state.volts;
            held.clock_hz = state.clock_hz;
            held.level = state.level;
            held.floating = state.floating;
            levels_ = state.level ? levels_ | pin_bit(pin) : levels_ & ~pin_bit(pin);
            held_sources.flags = s.flags;
            held_sources.drive = s.drive;
            held_sources.oscillator_hz = s.oscillator_hz;
            at_risk_pins_ = fault_can_begin(s) ? at_risk_pins_ | pin_bit(pin) : at_risk_pins_ & ~pin_bit(pin);
            unchecked_ |= pin_bit(pin);
            part_news_ |= pin_bit(pin);
            unsettled_ = true;
            changed = true;
        }
    }
    return changed;
}


bool Socket::resolve_plain(PinMask pins, Moved moved) {
    PinMask changed;
    if (moved == Moved::drivers) {
        // Plain pins have no broken driver: their latch bits are their drivers.
        const PinMask high = ttl_latches_ & pins;
        changed = (high ^ plain_.ttl_high) & pins;
        plain_.ttl_high = (plain_.ttl_high & ~pins) | high;
    } else {
        const PinMask driven = driven_pins_ & pins, high = driven_high_pins_ & pins;
        changed = ((driven ^ plain_.driven) | (high ^ plain_.high)) & pins;
        plain_.driven = (plain_.driven & ~pins) | driven;
        plain_.high = (plain_.high & ~pins) | high;
    }
    if (!changed) return false;
    // As state_of finds it for these sources: TTL low, else the part's output, else the
    // pull-up.
    const PinMask pulled_up = plain_.pulled_up_high ? ~plain_.driven : 0;
    const PinMask level = plain_.ttl_high & ((plain_.driven & plain_.high) | pulled_up);
    levels_ = (levels_ & ~changed) | (level & changed);
    // The part's output high against the TTL driver's low.
    const PinMask risk = plain_.driven & plain_.high & ~plain_.ttl_high;
    at_risk_pins_ = (at_risk_pins_ & ~changed) | (risk & changed);
    unchecked_ |= changed;
    part_news_ |= changed;
    stale_records_ |= changed;
    unsettled_ = true;
    return true;
}

void Socket::plain_pull_up_follows() {
    plain_.high_volts = card_.ttl_high_volts();
    plain_.pulled_up_high = plain_.high_volts > kLogicThreshold;
}

void Socket::write_plain_records(PinMask pins) {
    for (PinMask rest = stale_records_ & pins; rest; rest &= rest - 1) {
        const int pin = std::countr_zero(rest);
        const PinMask bit = pin_bit(pin);
        const uint16_t flags = (plain_.ttl_high & bit) ? kWeakHigh : kTtlLow;
        const int8_t drive = static_cast<int8_t>((plain_.driven & bit) ? ((plain_.high & bit) ? 1 : 0) : -1);
        raw_[pin].flags = sources_[pin].flags = flags;
        raw_[pin].drive = sources_[pin].drive = drive;
        const double volts = (flags & kTtlLow) ? 0.0 : drive >= 0 ? (drive ? kLogicHighVolts : 0.0) : plain_.high_volts;
        pins_[pin].volts = volts;
        pins_[pin].level = volts > kLogicThreshold;
    }
    stale_records_ &= ~pins;
}

void Socket::settle_changes() {
    unsettled_ = false;
    // Where no fault can begin and none stands there is nothing to log or end. (Both
    // pins of the jumper's node share its sources.)
    const PinMask faulted = fault_active_[kShort] | fault_active_[kContention] | fault_active_[kOverVoltage];
    unchecked_ &= at_risk_pins_ | faulted;
    if (unchecked_) records();  // check_node reads them
    if (joined_ && (unchecked_ & (pin_bit(1) | pin_bit(joined_)))) {
        check_node({.pins = {1, joined_}, .count = 2});
        unchecked_ &= ~(pin_bit(1) | pin_bit(joined_));
    }
    for (; unchecked_; unchecked_ &= unchecked_ - 1)
        check_node({.pins = {std::countr_zero(unchecked_), 0}, .count = 1});
    if (vcd_) vcd_sample();
}

// VHH through both switch sets is one supply; the oscillator counts as one.
int Socket::supplies_on(const Sources& s) {
    return s.has(kVop) + s.has(kVhh | kVhhc) + s.has(kVcc) + s.has(kHighLevel) + (s.oscillator_hz > 0.0);
}

// What check_node finds a fault in: a supply (a forced voltage, a short, a contention
// all need one), two of the part's outputs joined, or its output high against a low.
bool Socket::fault_can_begin(const Sources& s) {
    return s.has(kSupplySources | kDrivesFight) || s.oscillator_hz > 0.0 ||
           (s.drive == 1 && s.has(kGround | kTtlLow));
}

void Socket::check_node(const Node& node) {
    const int pin = node.pins[0];
    const Sources& s = sources_[pin];
    const int supplies = supplies_on(s);
    const bool strong_low = s.has(kGround | kTtlLow);
    fault_edge(node, kShort, supplies >= 2 || (supplies >= 1 && strong_low), "short");
    fault_edge(node, kContention,
               s.has(kDrivesFight) || (s.drive >= 0 && (supplies >= 1 || (s.drive == 1 && strong_low))),
               "contention");

    // Only a forced voltage counts against the part's ratings: the pull-up and the
    // part's own outputs cannot harm it.
    if (!part_) return;
    const bool forced = s.has(kSupplySources);
    const double volts = pins_[pin].volts;
    for (int i = 0; i < node.count; ++i) {
        const bool was = fault_active(kOverVoltage, node.pins[i]);
        const int part_pin = node.pins[i] - offset_;
        if (!forced || part_pin < 1 || part_pin > part_pins_) {
            set_fault_active(kOverVoltage, node.pins[i], false);
            continue;
        }
        const double limit = part_->max_voltage(part_pin);
        const bool over = volts > limit;
        if (over && !was) {
            char text[96];
            std::snprintf(text, sizeof text, "over-voltage: %.2f V on part pin %d (maximum %.2f V)",
                          volts, part_pin, limit);
            log_fault({node.pins[i]}, text);
            part_->set_damaged(true);
        }
        set_fault_active(kOverVoltage, node.pins[i], over);
    }
}

void Socket::set_fault_active(FaultKind kind, int pin, bool active) {
    if (active) {
        fault_active_[kind] |= pin_bit(pin);
    } else {
        fault_active_[kind] &= ~pin_bit(pin);
    }
}

void Socket::fault_edge(const Node& node, FaultKind kind, bool active, const char* what) {
    if (active && !fault_active(kind, node.pins[0])) {
        log_fault(std::vector<int>(node.pins, node.pins + node.count),
                  std::string(what) + ": " + describe(sources_[node.pins[0]]));
    }
    set_fault_active(kind, node.pins[0], active);
}

bool Socket::start_vcd(const std::string& path, std::string& why) {
    auto vcd = std::make_unique<VcdWriter>();
    if (!vcd->open(path, why)) return false;
    vcd_first_ = 0;
    for (int pin = 1; pin <= kSocketPins; ++pin) {
        const int id = vcd->add_wire("pin" + std::to_string(pin));
        if (pin == 1) vcd_first_ = id;
    }
    vcd->add_real("VOP");
    vcd->add_real("VHH");
    vcd->add_real("VCC");
    for (int bit = 0; bit < 8; ++bit) vcd->add_wire("OTHER" + std::to_string(bit));
    vcd_ = std::move(vcd);
    vcd_sample();
    if (!vcd_flush_action_) vcd_flush_action_ = add_safe_action([this] { vcd_->flush(); });
    return true;
}

void Socket::vcd_sample() {
    if (!vcd_) return;
    records();
    int id = vcd_first_;
    for (int pin = 1; pin <= kSocketPins; ++pin) {
        const PinState& state = pins_[pin];
        vcd_->set_wire(id++, state.floating ? 'z' : state.level ? '1' : '0');
    }
    const uint64_t now = clock_.now_us();
    vcd_->set_real(id++, ramps_[kRampVop].at(now));
    vcd_->set_real(id++, ramps_[kRampVhh].at(now));
    vcd_->set_real(id++, ramps_[kRampVcc].at(now));
    const uint8_t other = card_.latch(reg::OTHER);
    for (int bit = 0; bit < 8; ++bit) vcd_->set_wire(id++, (other >> bit) & 1 ? '1' : '0');
    vcd_->sample(clock_.now_us());
}

}  // namespace lw::sim
