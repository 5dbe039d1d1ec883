// The 40-pin socket: every pin's voltage and logic level resolved in one place from the
// card's drivers, the ground pins, the oscillator and the inserted part's outputs; the
// supplies settling on the virtual clock; the part's view of its pins; the fault log;
// the VCD trace.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/part.h"
#include "sim/programmer.h"
#include "sim/vcd.h"

namespace lw::sim {

class Card;

class Socket {
public:
    // A pin reads 1 above this: the TTL threshold, which 3 V and 5 V logic both cross.
    static constexpr double kLogicThreshold = 1.4;
    // A supply covers a step of its level along a first-order curve with this time
    // constant (90 % in about 90 us), and counts as settled after kSupplySettledUs
    // (within a millivolt of any step the card makes).
    static constexpr double kSupplyTimeConstantUs = 40.0;
    static constexpr uint64_t kSupplySettledUs = 600;

    Socket(const Card& card, VirtualClock& clock);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // The part sits at the bottom of the socket (socket_offset).
    void insert(std::unique_ptr<Part> part);
    std::unique_ptr<Part> remove();
    Part* part() const { return part_.get(); }
    int socket_pin(int part_pin) const;  // 0 when the part has no such pin

    // A wire from socket pin 1 to one pin of the part (0: no wire).
    void set_jumper(int part_pin);
    int jumper() const { return jumper_; }

    // A register of the card changed from old_value: resolve the pins it reaches, tell
    // the part, check for faults.
    void card_changed(uint8_t code, uint8_t old_value);
    // The card's drivers broke or were mended: every pin is resolved anew.
    void card_rewired();
    // The levels of the eight pins of TTL latch i, as the card reads them back.
    uint8_t pin_levels(int latch);

    // Resolved state of a socket pin (1..40), after letting the part settle.
    double voltage(int socket_pin);
    bool level(int socket_pin);
    double clock_hz(int socket_pin) const;
    // What holds a pin's voltage, as a meter's user names it: "ground", "VCC switch",
    // "VOP switch", "VHH switch", "VHHC switch" or "17.5 V level" (joined by " + " where
    // they fight), "TTL" (its driver low), "oscillator", the part's type name (its
    // output), "pull-up" (its driver high), or "open" when nothing does.
    std::string holder(int socket_pin);

    // When every supply will have settled at its present level (now if they have).
    uint64_t supplies_settled_us();

    const std::vector<FaultRecord>& fault_log() const { return faults_; }
    void clear_fault_log() { faults_.clear(); }
    void log_fault(std::vector<int> pins, std::string what);

    // Writes the trace of every pin level, the supplies and OTHER to a VCD file.
    bool start_vcd(const std::string& path, std::string& why);

    // What drives one pin (or the node of pins the jumper joins): the sources present as
    // bits of flags, the part's output and the oscillator.
    enum Source : uint16_t {
        kTtlLow = 1u << 0,    // TTL latch bit 0: strong low
        kWeakHigh = 1u << 1,  // TTL latch bit 1: weak pull-up
        kVop = 1u << 2,
        kVcc = 1u << 3,
        kVhh = 1u << 4,  // the VHH level through either switch set
        kVhhc = 1u << 5,
        kHighLevel = 1u << 6,  // the 17.5 V level (OTHER bits 1, 2)
        kGround = 1u << 7,
        kDrivesFight = 1u << 8,  // two outputs of the part joined by the jumper
    };
    static constexpr uint16_t kSupplySources = kVop | kVcc | kVhh | kVhhc | kHighLevel;
    static constexpr uint16_t kTtlSources = kTtlLow | kWeakHigh;
    struct Sources {
        uint16_t flags = 0;
        int8_t drive = -1;  // the part's output
        double oscillator_hz = 0.0;
        bool has(uint16_t sources) const { return (flags & sources) != 0; }
        void set(uint16_t source, bool present) {
            flags = static_cast<uint16_t>(present ? flags | source : flags & ~source);
        }
        bool operator==(const Sources&) const = default;
    };

private:
    class PinsView;
    // A supply moves to a new level along a first-order curve (its regulator and the
    // capacitors behind it), from where it stood when its level was set.
    class SupplyRamp {
    public:
        double at(uint64_t t_us) const;
        void retarget(double volts, uint64_t now_us);
        bool settled(uint64_t t_us) const;
        uint64_t settled_at() const { return since_us_ + kSupplySettledUs; }

    private:
        double from_ = 0.0, to_ = 0.0;
        uint64_t since_us_ = 0;
    };
    // What ramps: the three supplies at the switched pins, and the 17.5 V level (from VOP).
    enum Ramped { kRampVop, kRampVhh, kRampVcc, kRampHigh, kRamps };
    struct PinState {
        double volts = 0.0;
        double clock_hz = 0.0;
        bool level = false;
        bool floating = false;
        bool operator==(const PinState&) const = default;
    };
    enum FaultKind { kShort, kContention, kOverVoltage, kFaultKinds };

    // What the card and the part put on one pin.
    Sources sources_of(int pin) const;
    // The pin's logic driver (TTL latch bit, broken drivers, the oscillator's release)
    // and the part's output on it, into s: all that a TTL latch write can change.
    void driver_sources(int pin, Sources& s) const;
    bool driver_high(int pin) const;  // the logic driver's level, broken drivers included
    // A node's voltage and level with these sources at time t (now, or to come).
    // Inlined: resolve works it out for every pin it visits.
    [[gnu::always_inline]] inline PinState state_of(const Sources& s, uint64_t t) const;
    // The supply levels on the card changed (code): their ramps start from where they
    // stand; the pins of a supply that still moves are resolved again as time passes.
    void retarget_ramps(uint8_t code);
    // True when a pin's state changed. Most calls find every supply settled.
    bool follow_ramps() { return ramps_moving_ && follow_moving_ramps(); }
    bool follow_moving_ramps();
    PinMask ramped_pins(uint8_t ramps) const;
    // The sources of the node of pin 1 and the pin the jumper joins to it: both pins'.
    Sources jumpered_sources() const;
    // Re-reads the pins' sources from the card and recomputes their state; true when a
    // pin's state or sources changed: a supply switched onto a pin the pull-up already
    // held at its voltage changes what powers a part there. (Socket pin masks.)
    // What moved decides which sources are read again; the others stand as they were.
    enum class Moved { everything, drivers, part_outputs };
    bool resolve(PinMask pins, Moved moved = Moved::everything) {
        if (moved != Moved::everything && !(pins & ~plain_pins_)) return pins && resolve_plain(pins, moved);
        return resolve_pins(pins, moved);
    }
    bool resolve_pins(PinMask pins, Moved moved);  // any pins
    // resolve for plain pins (plain_pins_), whose drivers or part outputs moved: their
    // state is kept in masks (plain_), their records written only when read.
    bool resolve_plain(PinMask pins, Moved moved);
    void write_plain_records(PinMask pins);
    void plain_pull_up_follows();  // the pull-up's level as VCC's DAC now sets it
    // Brings the pins' records (raw_, sources_, pins_) up to date, before they are read.
    void records(PinMask pins = ~PinMask{0}) {
        if (stale_records_ & pins) write_plain_records(pins);
    }
    // Tells the part which of its pins changed since it was last told.
    void tell_part();
    void resolve_all();
    // The part's outputs on the socket pins of pins: driven where driven has them, high
    // where high has them too, released elsewhere.
    void part_drive(PinMask pins, PinMask driven, PinMask high);
    // At a settled point: logs the faults that have begun on the pins that changed, and
    // samples the trace.
    void settle() {
        if (unsettled_) settle_changes();
    }
    void settle_changes();
    void part_update();
    // The part's update(), unless it has said that it would change nothing yet (a dead
    // part stops at once, whenever the fault is injected).
    void update_part_unless_quiet() {
        if (clock_.now_us() >= part_quiet_until_us_ || part_faults_->dead) call_part_update();
    }
    void call_part_update();
    // Calls into the part; the outputs it drives meanwhile are resolved once it returns.
    template <typename Call>
    void call_part(Call call);
    void refresh();
    // The pins of one electrical node: a pin, or socket pin 1 and the jumpered pin.
    struct Node {
        int pins[2];
        int count;
    };
    static int supplies_on(const Sources& s);
    static bool fault_can_begin(const Sources& s);
    void check_node(const Node& node);
    void fault_edge(const Node& node, FaultKind kind, bool active, const char* what);
    bool fault_active(FaultKind kind, int pin) const { return fault_active_[kind] & pin_bit(pin); }
    void set_fault_active(FaultKind kind, int pin, bool active);
    void vcd_sample();

    const Card& card_;
    VirtualClock& clock_;
    std::unique_ptr<Part> part_;
    std::unique_ptr<PinsView> view_;
    int part_pins_ = 0;
    int offset_ = 0;  // socket pin of part pin k is k + offset_
    int jumper_ = 0;
    int joined_ = 0;  // socket pin the jumper joins to pin 1 (0: none)
    std::array<Sources, kSocketPins + 1> raw_{};      // each pin's own sources
    std::array<Sources, kSocketPins + 1> sources_{};  // each pin's node's sources
    std::array<PinState, kSocketPins + 1> pins_{};
    PinMask levels_ = 0;  // each pin's level (PinState::level) as a bit
    // Pins whose state follows from their logic driver and the part's output alone: no
    // supply, ground or oscillator, a driver the oscillator has not released, no
    // jumper, no broken driver.
    PinMask plain_pins_ = 0;
    // The sources of the plain pins as last resolved: driver high, part output driven, and
    // driven high; the pull-up's voltage (the same for every plain pin until VCC's level
    // moves) and whether it reads high. Their records follow on demand.
    struct PlainSources {
        PinMask ttl_high = 0, driven = 0, high = 0;
        double high_volts = 0.0;
        bool pulled_up_high = false;
    } plain_;
    PinMask stale_records_ = 0;  // plain pins whose records lag behind plain_
    PinMask ttl_latches_ = 0;    // the TTL latches' bits by the pin each drives
    // The part's outputs on the socket pins: driven, and driven high.
    PinMask driven_pins_ = 0, driven_high_pins_ = 0;
    int8_t drive_of(int pin) const {  // -1 released, 0 low, 1 high
        return (driven_pins_ & pin_bit(pin)) ? ((driven_high_pins_ & pin_bit(pin)) ? 1 : 0) : -1;
    }
    std::array<PinMask, kFaultKinds> fault_active_{};  // the pins where each fault stands
    PinMask unchecked_ = 0;  // pins changed since the last fault check
    // Pins whose sources could start a fault (fault_can_begin): only there is a
    // change checked while no fault stands.
    PinMask at_risk_pins_ = 0;
    bool unsettled_ = true;
    int in_part_ = 0;  // inside a call into the part: checks wait until it returns
    // What the part said after the last call into it: the socket pins it watches (none
    // without a part), and until when update() would change nothing.
    PinMask part_watched_ = 0;
    uint64_t part_quiet_until_us_ = 0;
    const PartFaults* part_faults_ = nullptr;
    PinMask stale_pins_ = 0;  // pins whose part output changed since the last resolve
    PinMask part_news_ = 0;   // pins changed since the part was last told
    std::array<SupplyRamp, kRamps> ramps_{};
    uint8_t ramps_moving_ = 0;    // the ramps not settled when last followed (bit per Ramped)
    uint64_t ramps_followed_us_ = 0;
    std::vector<FaultRecord> faults_;
    std::unique_ptr<VcdWriter> vcd_;
    int vcd_first_ = 0;
    int vcd_flush_action_ = 0;  // flushes the trace on every way out of the program
};

}  // namespace lw::sim
