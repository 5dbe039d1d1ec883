// The simulated printer-port programmer.
#include "sim/lpt.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/exit.h"
#include "sim/parts/pic.h"
#include "sim/vcd.h"

namespace lw::sim {

namespace {

// A driven logic high, from the port's outputs, the pull-up or the part.
constexpr double kLogicHighVolts = 5.0;
constexpr double kLogicThreshold = 1.4;  // TTL, as on the card's socket

struct PrinterPort {
    uint16_t base;
};
// lpt_register accepts all three bases, and they lead to the same registers: a write to 0x378 can
// be read back at 0x278.
constexpr PrinterPort kBases[] = {{0x278}, {0x378}, {0x3BC}};

// What holds one socket pin.
struct Sources {
    bool ground = false;
    double supply = -1.0;     // a switched supply's volts, -1 for none
    int8_t driver = -1;       // the port's own output on the pin: -1 none, 0 low, 1 high
    bool reset_hold = false;  // the transistor that holds MCLR at ground
    bool pull_up = false;
    int8_t part = -1;  // the part's output
};

// What the data register puts on each pin.
Sources sources_of(int pin, uint8_t data, int8_t part_drive) {
    // Only collects the sources and decides nothing between them. MCLR can have VPP and the reset
    // hold at once, and both stay visible so that check can log the short that resolve would hide.
    Sources s;
    s.part = part_drive;
    switch (pin) {
    case kLptMclrPin:
        s.reset_hold = data & kLptResetBit;
        if (data & kLptVppBit) s.supply = kLptVppVolts;
        break;
    case kLptGroundPin:
        s.ground = true;
        break;
    case kLptVddPin:
        if (data & kLptVddBit) s.supply = kLptVddVolts;
        break;
    case kLptClockPin:
        // The clock output is push-pull, so it always holds its pin at 0 or 1. It is the only pin
        // the port itself can drive high, since a 1 on the data line merely releases it.
        s.driver = (data & kLptClockBit) ? 1 : 0;
        break;
    case kLptDataPin:
        // Open collector: a 0 pulls the line low, a 1 lets the pull-up and the part have it.
        if (data & kLptDataBit)
            s.pull_up = true;
        else
            s.driver = 0;
        break;
    default:
        break;
    }
    return s;
}

// The outcome for one pin after all its sources are weighed. The default equality lets settle tell
// which pins really changed and spare the part a call when none did.
struct PinState {
    double volts = 0.0;
    bool level = false;
    bool floating = true;
    bool supplied = false;
    bool operator==(const PinState&) const = default;
};

// Strongest first: ground and the supplies, the port's drivers and the reset hold, the
// part's output, the pull-up.
PinState resolve(const Sources& s) {
    // The order of the tests is the order of strength, so the first match wins. A data line with
    // bit 0 has driver 0 and reads low even if the part drives 1; with bit 1 there is only the
    // pull-up, and the part's output decides.
    PinState state;
    state.floating = false;
    state.supplied = s.supply >= 0.0;
    if (s.ground) {
        state.volts = 0.0;
    } else if (s.supply >= 0.0) {
        state.volts = s.supply;
    } else if (s.reset_hold) {
        state.volts = 0.0;
    } else if (s.driver >= 0) {
        state.volts = s.driver ? kLogicHighVolts : 0.0;
    } else if (s.part >= 0) {
        state.volts = s.part ? kLogicHighVolts : 0.0;
    } else if (s.pull_up) {
        state.volts = kLogicHighVolts;
    } else {
        state.floating = true;
    }
    // A floating pin keeps 0 V and so reads as low; floating is the only thing that tells it from
    // a driven low.
    state.level = state.volts > kLogicThreshold;
    return state;
}

// The last entry is the number of kinds and sizes active_faults, so a new kind goes before it.
enum PinFault { kShort, kContention, kOverVoltage, kPinFaults };

}  // namespace

// The socket's wiring is the 18-pin PICs' pinout (MCLR 4, VSS 5, PGC 12, PGD 13,
// VDD 14), which every such type of the PIC engine has.
bool lpt_fits(const std::string& type_name) {
    // A type unknown to the PIC engine gives null and does not fit. Every wired pin is compared as
    // well as the pin count, because an 18-pin package may still put its supplies elsewhere.
    const PicType* type = find_pic_type(type_name);
    return type && type->pin_count == kLptSocketPins && type->mclr == kLptMclrPin &&
           type->vss == kLptGroundPin && type->pgc == kLptClockPin && type->pgd == kLptDataPin &&
           type->vdd == kLptVddPin;
}

std::string lpt_fitting_types() {
    std::string names;
    for (const PartModel& model : part_models())
        if (lpt_fits(model.name)) names += (names.empty() ? "" : ", ") + std::string(model.name);
    return names.empty() ? "none" : names;
}

// The socket as the part sees it, and the programmer's state.
struct LptProgrammer::Impl : PartPins {
    explicit Impl(const Options& options) : clock(options.realtime) {
        // All outputs start released, and settling every pin brings the pins in line with a data
        // register of 0: supplies off, clock and data held low, MCLR floating.
        outputs.fill(-1);
        settle(first_pins(kLptSocketPins));
    }
    ~Impl() override {
        // The flush action refers to this object, so it is removed before the members go. The part
        // is then detached while the pins it may still touch exist.
        if (vcd_flush_action) remove_safe_action(vcd_flush_action);
        if (part) part->attach(nullptr);
    }

    // ---- PartPins ----
    double voltage(int pin) const override { return valid(pin) ? pins[pin].volts : 0.0; }
    bool level(int pin) const override { return valid(pin) && pins[pin].level; }
    double clock_hz(int) const override { return 0.0; }
    bool supplied(int pin) const override { return valid(pin) && pins[pin].supplied; }
    uint64_t now_us() const override { return clock.now_us(); }
    void drive(int pin, int level) override {
        if (!valid(pin)) return;
        const int8_t value = static_cast<int8_t>(level < 0 ? -1 : level ? 1 : 0);
        if (outputs[pin] == value) return;
        outputs[pin] = value;
        // The part reads back what it drives at once; the checks wait until it returns.
        pins[pin] = resolve(sources_of(pin, data, outputs[pin]));
        unchecked |= pin_bit(pin);
        if (!in_part) check();
    }
    void fault(const std::string& what) override { log({}, what); }

    static bool valid(int pin) { return pin >= 1 && pin <= kLptSocketPins; }

    // Recomputes the pins; tells the part which of them changed.
    void settle(PinMask candidates) {
        PinMask changed = 0;
        for (int pin = 1; pin <= kLptSocketPins; ++pin) {
            if (!(candidates & pin_bit(pin))) continue;
            const PinState state = resolve(sources_of(pin, data, outputs[pin]));
            if (state == pins[pin]) continue;
            // All candidates are resolved before the part is told, so it sees the pins in their
            // final state together and not halfway through a register write.
            pins[pin] = state;
            changed |= pin_bit(pin);
        }
        unchecked |= candidates;
        if (part && changed) call_part([&] { part->pins_changed(changed); });
        check();
    }

    template <typename Call>
    void call_part(Call call) {
        // Marks that the part is running, so that drive puts its checks off. It is a counter and
        // not a flag, so a nested call would not end the outer one's delay.
        ++in_part;
        call();
        --in_part;
    }

    void log(std::vector<int> at, std::string what) {
        faults.push_back(
            {.time_us = clock.now_us(), .pins = std::move(at), .what = std::move(what)});
    }

    // Logs only the change from inactive to active, so a lasting conflict gives one record however
    // often it is checked. It must also be called with active false, or the next occurrence would
    // go unnoticed.
    void fault_edge(int pin, PinFault kind, bool active, const std::string& what) {
        bool& was = active_faults[pin][kind];
        if (active && !was) log({pin}, what);
        was = active;
    }

    // Logs the faults that have begun on the pins changed since the last check.
    void check() {
        for (int pin = 1; pin <= kLptSocketPins; ++pin) {
            if (!(unchecked & pin_bit(pin))) continue;
            // The sources are collected anew, because the resolved PinState no longer tells which
            // of them lost.
            const Sources s = sources_of(pin, data, outputs[pin]);
            fault_edge(pin,
                       kShort,
                       s.supply >= 0.0 && (s.reset_hold || s.ground),
                       "short: VPP + reset hold");
            // Against a supply or ground any part output counts as a fight, but elsewhere only an
            // opposite level does. A part driving 0 against the pull-up is normal open-collector
            // traffic and is not logged.
            const bool strong_low = s.ground || s.reset_hold || s.driver == 0;
            const bool fights =
                s.part >= 0 && (s.supply >= 0.0 || s.ground || (s.part == 1 && strong_low) ||
                                (s.part == 0 && s.driver == 1));
            fault_edge(pin,
                       kContention,
                       fights,
                       std::string("contention: part output ") + (s.part == 1 ? "high" : "low") +
                           " against the programmer");
            if (!part) continue;
            const double limit = part->max_voltage(pin);
            // Only a switched supply can count as over-voltage. The limit comes from the part, so
            // an empty socket skips this test and leaves the old edge state, which insert clears.
            const bool over = s.supply >= 0.0 && pins[pin].volts > limit;
            if (over && !active_faults[pin][kOverVoltage]) {
                char text[96];
                std::snprintf(text,
                              sizeof text,
                              "over-voltage: %.2f V on part pin %d (maximum %.2f V)",
                              pins[pin].volts,
                              pin,
                              limit);
                log({pin}, text);
                // The damage is set at the start of the over-voltage and is not undone here when
                // the voltage drops again.
                part->set_damaged(true);
            }
            active_faults[pin][kOverVoltage] = over;
        }
        unchecked = 0;
        vcd_sample();
    }

    void vcd_sample() {
        if (!vcd) return;
        // The wire ids are taken to run on from vcd_first in pin order, with the VDD and MCLR
        // volts right after them: for 18 pins, at vcd_first + 18 and + 19. start_vcd must register
        // them in that order.
        for (int pin = 1; pin <= kLptSocketPins; ++pin)
            vcd->set_wire(vcd_first + pin - 1,
                          pins[pin].floating ? 'z'
                          : pins[pin].level  ? '1'
                                             : '0');
        vcd->set_real(vcd_first + kLptSocketPins, pins[kLptVddPin].volts);
        vcd->set_real(vcd_first + kLptSocketPins + 1, pins[kLptMclrPin].volts);
        vcd->sample(clock.now_us());
    }

    // Lets the part catch up with the clock. The checks run after it returns, once all its outputs
    // for this moment are in place.
    void part_update() {
        if (!part) return;
        call_part([&] { part->update(); });
        check();
    }

    mutable VirtualClock clock;  // reading the time changes nothing
    uint64_t accesses = 0;
    std::unique_ptr<Part> part;
    uint8_t data = 0;
    uint8_t control = 0;
    std::array<int8_t, kLptSocketPins + 1> outputs{};  // the part's, by pin: -1, 0, 1
    std::array<PinState, kLptSocketPins + 1> pins{};
    // By pin and PinFault, with index 0 unused so that pin numbers serve as indexes; fault_edge
    // compares against it.
    std::array<std::array<bool, kPinFaults>, kLptSocketPins + 1> active_faults{};
    // Pins touched since the last check. drive and settle add to it, and check clears it.
    PinMask unchecked = 0;
    int in_part = 0;
    std::vector<FaultRecord> faults;
    bool tracing = false;
    std::vector<PortAccess> trace;
    std::unique_ptr<VcdWriter> vcd;
    int vcd_first = 0;
    int vcd_flush_action = 0;
};

LptProgrammer::LptProgrammer() : LptProgrammer(Options{}) {}

LptProgrammer::LptProgrammer(const Options& options) : impl_(std::make_unique<Impl>(options)) {
    if (const char* path = std::getenv("LATCHWORK_VCD"); path && *path) {
        // A trace that cannot be opened is reported on stderr, and the programmer is still built
        // and works without it.
        std::string why;
        if (!start_vcd(path, why)) std::fprintf(stderr, "LATCHWORK_VCD: %s\n", why.c_str());
    }
}

LptProgrammer::~LptProgrammer() = default;

namespace {
// The register (0 data, 1 status, 2 control) of a port on a printer base; -1 for none.
int lpt_register(uint16_t port) {
    // Each base covers three ports, so 0x378 to 0x37A give 0 to 2 and 0x37B gives -1.
    for (const PrinterPort& printer : kBases)
        if (port >= printer.base && port < printer.base + 3) return port - printer.base;
    return -1;
}
}  // namespace

// A printer port access on the ISA bus costs about a microsecond, as the card's do.
void LptProgrammer::out8(uint16_t port, uint8_t value) {
    Impl& impl = *impl_;
    // Each access is counted and costs its microsecond even if the port is not decoded or the
    // value changes nothing.
    ++impl.accesses;
    impl.clock.advance(1);
    if (impl.tracing) impl.trace.push_back({.write = true, .port = port, .value = value});
    switch (lpt_register(port)) {
    case 0:
        // The same value moves no pin, so the part is not run; it catches up on the elapsed time
        // at its next update.
        if (value == impl.data) return;
        // The part sees the time that passed (its power-up, an operation ending) with the
        // pins as they were, before the change.
        impl.part_update();
        impl.data = value;
        // These are the pins the data register acts on, according to sources_of. A pin added there
        // must be added here too, or a write would not reach it.
        impl.settle(pin_bit(kLptMclrPin) | pin_bit(kLptVddPin) | pin_bit(kLptClockPin) |
                    pin_bit(kLptDataPin));
        break;
    case 2:
        impl.control = value;
        break;
    default:
        break;  // the status register is read-only
    }
}

uint8_t LptProgrammer::in8(uint16_t port) {
    Impl& impl = *impl_;
    ++impl.accesses;
    impl.clock.advance(1);
    uint8_t value = 0xFF;
    switch (lpt_register(port)) {
    case 0:
        value = impl.data;
        break;
    case 1:
        // The part runs first, so that an output that is due by now is on the data line before it
        // is sampled. To hear the part the caller must have written the data bit as 1; otherwise
        // the port itself holds the line low.
        impl.part_update();
        value = static_cast<uint8_t>(kLptStatusOpen |
                                     (impl.pins[kLptDataPin].level ? kLptStatusData : 0));
        break;
    case 2:
        value = impl.control;
        break;
    default:
        break;
    }
    if (impl.tracing) impl.trace.push_back({.write = false, .port = port, .value = value});
    return value;
}

VirtualClock& LptProgrammer::clock() { return impl_->clock; }
uint64_t LptProgrammer::accesses() const { return impl_->accesses; }

bool LptProgrammer::insert(std::unique_ptr<Part> part, std::string& why) {
    // A null part counts as success and leaves the socket as it is, including a part already in
    // it.
    if (!part) return true;
    // The pin count is tested before remove, so a part that does not fit leaves the present one in
    // place.
    if (part->pin_count() != kLptSocketPins) {
        why = part->type_name() + " has " + std::to_string(part->pin_count()) +
              " pins; the printer-port programmer's socket takes 18-pin parts";
        return false;
    }
    remove();
    Impl& impl = *impl_;
    impl.part = std::move(part);
    // check skips over-voltage while the socket is empty, so a state left by the previous part
    // could hide the first over-voltage on this one.
    for (auto& active : impl.active_faults) active[kOverVoltage] = false;
    impl.call_part([&] { impl.part->attach(&impl); });
    // Every pin is checked against the new part's limits, even those that did not change, since a
    // supply may already have been on when it was inserted.
    impl.unchecked = first_pins(kLptSocketPins);
    impl.check();
    return true;
}

std::unique_ptr<Part> LptProgrammer::remove() {
    Impl& impl = *impl_;
    if (!impl.part) return nullptr;
    impl.call_part([&] { impl.part->attach(nullptr); });
    std::unique_ptr<Part> removed = std::move(impl.part);
    // Releases whatever the part was still driving. The part has already been moved out, so settle
    // recomputes the pins without calling it.
    impl.outputs.fill(-1);
    impl.settle(first_pins(kLptSocketPins));
    return removed;
}

Part* LptProgrammer::part() { return impl_->part.get(); }

void LptProgrammer::note_program_pause(const char* when) {
    Impl& impl = *impl_;
    // Unlike the faults in check, this is logged on every call for as long as the supply stays on.
    for (int pin : {kLptVddPin, kLptMclrPin}) {
        if (!impl.pins[pin].supplied) continue;
        char text[96];
        std::snprintf(text,
                      sizeof text,
                      "%s switched on while the program %s",
                      pin == kLptVddPin ? "VDD" : "VPP",
                      when);
        impl.log({pin}, text);
    }
}

const std::vector<FaultRecord>& LptProgrammer::fault_log() const { return impl_->faults; }
void LptProgrammer::clear_fault_log() { impl_->faults.clear(); }

void LptProgrammer::set_tracing(bool on) { impl_->tracing = on; }
const std::vector<PortAccess>& LptProgrammer::trace() const { return impl_->trace; }
void LptProgrammer::clear_trace() { impl_->trace.clear(); }

double LptProgrammer::pin_voltage(int pin) {
    // Time may have passed since the last access, so the part is updated before the pin is read.
    impl_->part_update();
    return impl_->voltage(pin);
}

bool LptProgrammer::pin_level(int pin) {
    impl_->part_update();
    return impl_->level(pin);
}

std::string LptProgrammer::holder(int pin) {
    Impl& impl = *impl_;
    impl.part_update();
    if (!Impl::valid(pin)) return "open";
    // The tests below follow the order of strength in resolve and must change along with it. The
    // one addition is that a supply and the reset hold on the same pin are both named.
    const Sources s = sources_of(pin, impl.data, impl.outputs[pin]);
    if (s.ground) return "ground";
    if (s.supply >= 0.0) {
        const char* supply = pin == kLptVddPin ? "VDD switch" : "VPP switch";
        return s.reset_hold ? std::string(supply) + " + reset hold" : supply;
    }
    if (s.reset_hold) return "reset hold";
    if (s.driver >= 0) return "printer port";
    if (s.part >= 0 && impl.part) return impl.part->type_name();
    if (s.pull_up) return "pull-up";
    return "open";
}

uint8_t LptProgrammer::data_register() const { return impl_->data; }

bool LptProgrammer::start_vcd(const std::string& path, std::string& why) {
    Impl& impl = *impl_;
    auto vcd = std::make_unique<VcdWriter>();
    // The new writer is set up in a local, so a path that cannot be opened leaves a running trace
    // untouched.
    if (!vcd->open(path, why)) return false;
    for (int pin = 1; pin <= kLptSocketPins; ++pin) {
        const int id = vcd->add_wire("pin" + std::to_string(pin));
        if (pin == 1) impl.vcd_first = id;
    }
    vcd->add_real("VDD");
    vcd->add_real("MCLR");
    impl.vcd = std::move(vcd);
    // Records the present pin states at once, so the trace does not begin only with the next
    // change.
    impl.vcd_sample();
    // The action is registered once. It looks up impl.vcd when it runs, so it also flushes a
    // writer that a later call puts in place.
    if (!impl.vcd_flush_action)
        impl.vcd_flush_action = add_safe_action([&impl] { impl.vcd->flush(); });
    return true;
}

}  // namespace lw::sim
