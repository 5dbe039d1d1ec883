// The simulated socket.
#include "sim/socket.h"

#include <algorithm>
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

// A driven logic high, from the card's pull-up or a part's output.
constexpr double kLogicHighVolts = 5.0;
// An oscillating pin, averaged.
constexpr double kOscillatorVolts = 2.5;

void apply_wiring(std::array<Socket::Sources, Socket::kPins + 1>& sources, const Card& card,
                  uint8_t base_code, int latches, const LatchWiring& wiring,
                  bool Socket::Sources::*flag) {
    for (int latch = 0; latch < latches; ++latch) {
        uint8_t bits = card.latch(static_cast<uint8_t>(base_code + latch));
        for (int bit = 0; bits; ++bit, bits >>= 1)
            if ((bits & 1) && wiring[latch][bit]) sources[wiring[latch][bit]].*flag = true;
    }
}

// The sources of a node, as a fault record names them: "VCC + TTL low".
std::string describe(const Socket::Sources& s) {
    std::string text;
    auto add = [&](bool present, const char* name) {
        if (!present) return;
        if (!text.empty()) text += " + ";
        text += name;
    };
    add(s.vop, "VOP");
    add(s.vhh, "VHH");
    add(s.vcc, "VCC");
    add(s.high_level, "17.5 V");
    add(s.oscillator_hz > 0, "oscillator");
    add(s.ground, "ground");
    add(s.ttl_low, "TTL low");
    add(s.drive == 0, "part output low");
    add(s.drive == 1, "part output high");
    add(s.drives_fight, "two part outputs");
    return text;
}

}  // namespace

// The part's view of the socket: its own pins, numbered as on its datasheet.
class Socket::PinsView : public PartPins {
public:
    explicit PinsView(Socket& socket) : socket_(socket) {}
    double voltage(int part_pin) const override { return state(part_pin).volts; }
    bool level(int part_pin) const override { return state(part_pin).level; }
    double clock_hz(int part_pin) const override { return state(part_pin).clock_hz; }
    uint64_t now_us() const override { return socket_.clock_.now_us(); }
    void drive(int part_pin, int level) override { socket_.part_drive(part_pin, level); }
    void fault(const std::string& what) override { socket_.log_fault({}, what); }

private:
    const PinState& state(int part_pin) const {
        static const PinState kNoPin{};
        socket_.refresh();  // the part may read back what it has just driven
        const int pin = socket_.socket_pin(part_pin);
        return pin ? socket_.pins_[pin] : kNoPin;
    }
    Socket& socket_;
};

Socket::Socket(const Card& card, VirtualClock& clock) : card_(card), clock_(clock) {
    drive_.fill(-1);
    resolve();
}

Socket::~Socket() {
    if (vcd_flush_action_) remove_safe_action(vcd_flush_action_);
    if (part_) part_->attach(nullptr);
}

int Socket::socket_pin(int part_pin) const {
    if (!part_ || part_pin < 1 || part_pin > part_->pin_count()) return 0;
    return part_pin + offset_;
}

void Socket::insert(std::unique_ptr<Part> part) {
    remove();
    if (!part) return;
    part_ = std::move(part);
    offset_ = (kPins - part_->pin_count()) / 2;
    view_ = std::make_unique<PinsView>(*this);
    resolve();
    // The new part's ratings meet the voltages already there.
    for (auto& active : fault_active_) active[kOverVoltage] = false;
    recheck_all();
    call_part([this] {
        part_->attach(view_.get());
        part_->pins_changed();
    });
    settle();
}

std::unique_ptr<Part> Socket::remove() {
    if (!part_) return nullptr;
    part_->attach(nullptr);
    std::unique_ptr<Part> removed = std::move(part_);
    view_.reset();
    drive_.fill(-1);
    jumper_ = 0;
    resolve();
    recheck_all();
    settle();
    return removed;
}

void Socket::set_jumper(int part_pin) {
    jumper_ = socket_pin(part_pin) ? part_pin : 0;
    card_changed();
}

void Socket::card_changed() {
    if (resolve() && part_ && !in_part_) call_part([this] { part_->pins_changed(); });
    if (vcd_) unsettled_ = true;  // the trace also shows supplies no switch connects
    settle();
}

void Socket::recheck_all() {
    unchecked_.fill(true);
    unsettled_ = true;
}

void Socket::part_drive(int part_pin, int level) {
    const int pin = socket_pin(part_pin);
    if (!pin) return;
    const int8_t value = static_cast<int8_t>(level < 0 ? -1 : level ? 1 : 0);
    if (drive_[pin] == value) return;
    drive_[pin] = value;
    if (in_part_) {
        drives_stale_ = true;  // resolved once the part returns, or when it reads a pin
    } else {
        resolve();
        settle();
    }
}

void Socket::refresh() {
    if (!drives_stale_) return;
    drives_stale_ = false;
    resolve();
}

template <typename Call>
void Socket::call_part(Call call) {
    ++in_part_;
    call();
    --in_part_;
    refresh();
}

void Socket::part_update() {
    if (part_) call_part([this] { part_->update(); });
    settle();
}

uint8_t Socket::pin_levels(int latch) {
    part_update();
    uint8_t levels = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (pins_[latch * 8 + bit + 1].level) levels |= static_cast<uint8_t>(1u << bit);
    return levels;
}

double Socket::voltage(int socket_pin) {
    part_update();
    return socket_pin >= 1 && socket_pin <= kPins ? pins_[socket_pin].volts : 0.0;
}

bool Socket::level(int socket_pin) {
    part_update();
    return socket_pin >= 1 && socket_pin <= kPins && pins_[socket_pin].level;
}

double Socket::clock_hz(int socket_pin) const {
    return socket_pin >= 1 && socket_pin <= kPins ? pins_[socket_pin].clock_hz : 0.0;
}

void Socket::log_fault(std::vector<int> pins, std::string what) {
    faults_.push_back({.time_us = clock_.now_us(), .pins = std::move(pins), .what = std::move(what)});
}

bool Socket::resolve() {
    std::array<Sources, kPins + 1> sources{};
    const uint8_t other = card_.latch(reg::OTHER);
    for (int pin = 1; pin <= kPins; ++pin) {
        const bool high = card_.latch(static_cast<uint8_t>(reg::TTL + (pin - 1) / 8)) &
                          (1u << ((pin - 1) % 8));
        sources[pin].ttl_low = !high;
        sources[pin].weak_high = high;
        sources[pin].drive = drive_[pin];
    }
    // The oscillator takes the place of its pin's logic driver and releases the
    // neighbour pin, so that a part's own oscillator output is free there.
    for (int pin : {2, 3, 18, 19}) {
        Sources& s = sources[pin];
        s.oscillator_hz = card_.oscillator_hz(pin);
        if (s.oscillator_hz > 0.0 || card_.pin_released(pin)) s.ttl_low = s.weak_high = false;
    }
    apply_wiring(sources, card_, reg::VOP, 5, kVopWiring, &Sources::vop);
    apply_wiring(sources, card_, reg::VCC, 2, kVccWiring, &Sources::vcc);
    apply_wiring(sources, card_, reg::VHH, 5, kVhhWiring, &Sources::vhh);
    apply_wiring(sources, card_, reg::VHHC, 2, kVhhcWiring, &Sources::vhh);
    if (other & kHighPin7Bit) sources[7].high_level = true;
    if (other & kHighPin25Bit) sources[25].high_level = true;
    if (other & kGroundMovedBit) {
        sources[11].ground = sources[30].ground = true;
    } else {
        sources[20].ground = true;
    }

    // The jumper joins socket pin 1 and its part pin into one node.
    const int joined = jumper_ ? socket_pin(jumper_) : 0;
    if (joined && joined != 1) {
        Sources& a = sources[1];
        const Sources& b = sources[joined];
        a.drives_fight = a.drive >= 0 && b.drive >= 0 && a.drive != b.drive;
        if (a.drive < 0) a.drive = b.drive;
        a.ttl_low |= b.ttl_low;
        a.weak_high |= b.weak_high;
        a.vop |= b.vop;
        a.vcc |= b.vcc;
        a.vhh |= b.vhh;
        a.high_level |= b.high_level;
        a.ground |= b.ground;
        a.oscillator_hz = std::max(a.oscillator_hz, b.oscillator_hz);
        sources[joined] = a;
    }

    const double vop = card_.switched_volts(Supply::Vop);
    const double vhh = card_.switched_volts(Supply::Vhh);
    const double vcc = card_.switched_volts(Supply::Vcc);
    const double high_level = card_.high_level_volts();
    bool changed = false;
    for (int pin = 1; pin <= kPins; ++pin) {
        const Sources& s = sources[pin];
        PinState state;
        double supply = -1.0;
        if (s.vop) supply = std::max(supply, vop);
        if (s.vhh) supply = std::max(supply, vhh);
        if (s.vcc) supply = std::max(supply, vcc);
        if (s.high_level) supply = std::max(supply, high_level);
        // Strongest first: ground and the supplies, the TTL low driver, the oscillator,
        // the part's output, the pull-up.
        if (s.ground) {
            state.volts = 0.0;
        } else if (supply >= 0.0) {
            state.volts = supply;
        } else if (s.ttl_low) {
            state.volts = 0.0;
        } else if (s.oscillator_hz > 0.0) {
            state.volts = kOscillatorVolts;
            state.clock_hz = s.oscillator_hz;
        } else if (s.drive >= 0) {
            state.volts = s.drive ? kLogicHighVolts : 0.0;
        } else if (s.weak_high) {
            state.volts = kLogicHighVolts;
        } else {
            state.floating = true;
        }
        state.level = state.clock_hz > 0.0 || state.volts > kLogicThreshold;
        const bool state_changed = !(state == pins_[pin]);
        if (state_changed || !(s == sources_[pin])) {
            pins_[pin] = state;
            sources_[pin] = s;
            unchecked_[pin] = true;
            unsettled_ = true;
            changed |= state_changed;
        }
    }
    return changed;
}

void Socket::settle() {
    if (!unsettled_) return;
    unsettled_ = false;
    const int joined = jumper_ ? socket_pin(jumper_) : 0;
    if (joined > 1 && (unchecked_[1] || unchecked_[joined])) {
        check_node({.pins = {1, joined}, .count = 2});
        unchecked_[1] = unchecked_[joined] = false;
    }
    for (int pin = 1; pin <= kPins; ++pin) {
        if (!unchecked_[pin]) continue;
        unchecked_[pin] = false;
        check_node({.pins = {pin, 0}, .count = 1});
    }
    vcd_sample();
}

void Socket::check_node(const Node& node) {
    const int pin = node.pins[0];
    const Sources& s = sources_[pin];
    const int supplies = s.vop + s.vhh + s.vcc + s.high_level + (s.oscillator_hz > 0.0);
    const bool strong_low = s.ground || s.ttl_low;
    fault_edge(node, kShort, supplies >= 2 || (supplies >= 1 && strong_low), "short");
    fault_edge(node, kContention,
               s.drives_fight || (s.drive >= 0 && (supplies >= 1 || (s.drive == 1 && strong_low))),
               "contention");

    // Only a forced voltage counts against the part's ratings: the pull-up and the
    // part's own outputs cannot harm it.
    if (!part_) return;
    const bool forced = s.vop || s.vhh || s.vcc || s.high_level;
    const double volts = pins_[pin].volts;
    for (int i = 0; i < node.count; ++i) {
        bool& was = fault_active_[node.pins[i]][kOverVoltage];
        const int part_pin = node.pins[i] - offset_;
        if (!forced || part_pin < 1 || part_pin > part_->pin_count()) {
            was = false;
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
        was = over;
    }
}

void Socket::fault_edge(const Node& node, FaultKind kind, bool active, const char* what) {
    bool& was = fault_active_[node.pins[0]][kind];
    if (active && !was) {
        log_fault(std::vector<int>(node.pins, node.pins + node.count),
                  std::string(what) + ": " + describe(sources_[node.pins[0]]));
    }
    was = active;
}

bool Socket::start_vcd(const std::string& path, std::string& why) {
    auto vcd = std::make_unique<VcdWriter>();
    if (!vcd->open(path, why)) return false;
    vcd_first_ = 0;
    for (int pin = 1; pin <= kPins; ++pin) {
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
    int id = vcd_first_;
    for (int pin = 1; pin <= kPins; ++pin) {
        const PinState& state = pins_[pin];
        vcd_->set_wire(id++, state.floating ? 'z' : state.level ? '1' : '0');
    }
    vcd_->set_real(id++, card_.switched_volts(Supply::Vop));
    vcd_->set_real(id++, card_.switched_volts(Supply::Vhh));
    vcd_->set_real(id++, card_.switched_volts(Supply::Vcc));
    const uint8_t other = card_.latch(reg::OTHER);
    for (int bit = 0; bit < 8; ++bit) vcd_->set_wire(id++, (other >> bit) & 1 ? '1' : '0');
    vcd_->sample(clock_.now_us());
}

}  // namespace lw::sim
