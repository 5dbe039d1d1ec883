// The simulated programmer: the card on the port bus, the socket and the virtual clock.
#include "sim/programmer.h"

#include <cstdio>
#include <cstdlib>

#include "sim/card.h"
#include "sim/socket.h"

namespace lw::sim {

struct SimProgrammer::Impl {
    // Out of the access path: tracing is for tests, pacing for a watching user.
    [[gnu::cold, gnu::noinline]] void traced_or_paced_out8(uint16_t port, uint8_t value) {
        clock.advance(1);
        if (tracing) trace.push_back({.write = true, .port = port, .value = value});
        card.out8(port, value);
    }
    [[gnu::cold, gnu::noinline]] uint8_t traced_or_paced_in8(uint16_t port) {
        clock.advance(1);
        const uint8_t value = card.in8(port);
        if (tracing) trace.push_back({.write = false, .port = port, .value = value});
        return value;
    }
    explicit Impl(const Options& options)
        : clock(options.realtime), card(options.base, options.board), socket(card, clock),
          traced_or_paced(options.realtime) {
        card.connect(&socket);
        card.set_faults(options.card_faults);
    }
    VirtualClock clock;
    Card card;
    Socket socket;
    bool tracing = false;
    bool traced_or_paced;
    uint64_t accesses = 0;
    bool holds_state = false;
    std::vector<PortAccess> trace;
};

bool held_by_supply(const std::string& held_by) {
    return held_by.find("switch") != std::string::npos || held_by == "17.5 V level";
}

std::string supplied_pins_text(const std::vector<HeldPin>& pins) {
    std::string text;
    std::vector<bool> done(pins.size(), false);
    for (size_t i = 0; i < pins.size(); ++i) {
        if (done[i] || !held_by_supply(pins[i].held_by)) continue;
        std::string numbers;
        int count = 0;
        for (size_t j = i; j < pins.size(); ++j) {
            if (pins[j].held_by != pins[i].held_by) continue;
            done[j] = true;
            numbers += (count++ ? ", " : "") + std::to_string(pins[j].pin);
        }
        char volts[32];
        std::snprintf(volts, sizeof volts, " (%.1f V)", pins[i].volts);
        text += (text.empty() ? "" : "; ") + pins[i].held_by + (count == 1 ? " on pin " : " on pins ") +
                numbers + volts;
    }
    return text;
}

std::string powered_while_waiting(const std::string& moment, const std::string& supplied) {
    return "socket powered while waiting (" + moment + "): " + supplied;
}

SimProgrammer::SimProgrammer() : SimProgrammer(Options{}) {}

SimProgrammer::SimProgrammer(const Options& options) : impl_(std::make_unique<Impl>(options)) {
    if (const char* path = std::getenv("LATCHWORK_VCD"); path && *path) {
        std::string why;
        if (!impl_->socket.start_vcd(path, why)) std::fprintf(stderr, "LATCHWORK_VCD: %s\n", why.c_str());
    }
}

SimProgrammer::~SimProgrammer() = default;

// One ISA I/O cycle costs about a microsecond.
void SimProgrammer::out8(uint16_t port, uint8_t value) {
    Impl& impl = *impl_;
    ++impl.accesses;
    if (impl.traced_or_paced) [[unlikely]] return impl.traced_or_paced_out8(port, value);
    impl.clock.advance_unpaced(1);
    impl.card.out8(port, value);
}

uint8_t SimProgrammer::in8(uint16_t port) {
    Impl& impl = *impl_;
    ++impl.accesses;
    if (impl.traced_or_paced) [[unlikely]] return impl.traced_or_paced_in8(port);
    impl.clock.advance_unpaced(1);
    return impl.card.in8(port);
}

VirtualClock& SimProgrammer::clock() { return impl_->clock; }
uint64_t SimProgrammer::accesses() const { return impl_->accesses; }
Card& SimProgrammer::card() { return impl_->card; }
Socket& SimProgrammer::socket() { return impl_->socket; }

void SimProgrammer::insert(std::unique_ptr<Part> part) { impl_->socket.insert(std::move(part)); }
std::unique_ptr<Part> SimProgrammer::remove() { return impl_->socket.remove(); }
Part* SimProgrammer::part() { return impl_->socket.part(); }

const std::vector<FaultRecord>& SimProgrammer::fault_log() const { return impl_->socket.fault_log(); }
void SimProgrammer::clear_fault_log() { impl_->socket.clear_fault_log(); }

void SimProgrammer::set_tracing(bool on) {
    impl_->tracing = on;
    impl_->traced_or_paced = on || impl_->clock.realtime();
}
const std::vector<PortAccess>& SimProgrammer::trace() const { return impl_->trace; }
void SimProgrammer::clear_trace() { impl_->trace.clear(); }

double SimProgrammer::pin_voltage(int socket_pin) { return impl_->socket.voltage(socket_pin); }
bool SimProgrammer::pin_level(int socket_pin) { return impl_->socket.level(socket_pin); }
std::vector<HeldPin> SimProgrammer::held_pins() {
    std::vector<HeldPin> pins;
    for (int pin = 1; pin <= kSocketPins; ++pin)
        pins.push_back({pin, impl_->socket.holder(pin), impl_->socket.voltage(pin)});
    return pins;
}

void SimProgrammer::socket_left_to_user(Left when) {
    if (when == Left::key_wait) {
        const uint64_t settled = impl_->socket.supplies_settled_us();
        if (settled > impl_->clock.now_us()) impl_->clock.advance(settled - impl_->clock.now_us());
        if (impl_->holds_state) return;
    }
    const std::vector<HeldPin> pins = held_pins();
    std::vector<int> supplied;
    for (const HeldPin& pin : pins)
        if (held_by_supply(pin.held_by)) supplied.push_back(pin.pin);
    if (supplied.empty()) return;
    impl_->socket.log_fault(std::move(supplied),
                            powered_while_waiting(when == Left::key_wait ? "for a key" : "at exit",
                                                  supplied_pins_text(pins)));
}

void SimProgrammer::set_holds_state(bool holds) { impl_->holds_state = holds; }

}  // namespace lw::sim
