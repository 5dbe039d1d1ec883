// The AT89Cx051 programming interface: the mode pins, the address counter on RST and
// XTAL1, the PROG pulse with its 12 V setup and hold, the self-timed write, chip erase,
// and what P1 shows in the read modes.
#include "sim/parts/at89cx051.h"

namespace lw::sim {

namespace {

using namespace at89cx051_timing;

uint64_t add_saturated(uint64_t a, uint64_t b) {
    return b > kC051Never - a ? kC051Never : a + b;
}

bool mode_writes(C051Op op) {
    for (const C051Mode& mode : kC051Modes)
        if (mode.op == op) return mode.writes;
    return false;
}

}  // namespace

C051Op c051_decode(uint8_t mode_lines) {
    for (const C051Mode& mode : kC051Modes) {
        const uint8_t lines = static_cast<uint8_t>(mode.p33 | mode.p34 << 1 | mode.p35 << 2 | mode.p37 << 3);
        if ((mode_lines & 0x0F) == lines) return mode.op;
    }
    return C051Op::none;
}

C051Rst c051_rst(bool logic_high, int millivolts) {
    if (millivolts >= at89cx051_volts::kVppMinMv && millivolts <= at89cx051_volts::kVppMaxMv)
        return C051Rst::vpp;
    // A level between the logic high and the programming range, or above that range,
    // is a logic high that enables nothing.
    return logic_high ? C051Rst::high : C051Rst::low;
}

C051Step c051_inputs(const C051State& state, const C051Inputs& was, const C051Inputs& now,
                     uint64_t now_us, const C051Context& context) {
    C051Step step{.state = state};
    C051State& s = step.state;

    // RST at ground leaves the programming mode; a write under way is lost with it.
    if (now.rst == C051Rst::low) {
        s.programming = false;
        s.pulse_open = false;
        s.busy = C051Op::none;
        s.vpp_since_us = kC051Never;
        return step;
    }
    // The rising edge from ground clears the address counter and enters the mode.
    if (was.rst == C051Rst::low) {
        s.programming = true;
        s.counter = 0;
    }
    if (!s.programming) return step;

    if (now.rst == C051Rst::vpp && was.rst != C051Rst::vpp) s.vpp_since_us = now_us;
    if (now.rst != C051Rst::vpp) {
        s.vpp_since_us = kC051Never;
        s.pulse_open = false;
        if (s.busy != C051Op::none && now_us - s.busy_start_us < kVppHoldUs) s.busy = C051Op::none;
    }
    const C051Op op = c051_decode(now.mode_lines);
    if (s.pulse_open && op != s.pulse_op) s.pulse_open = false;

    if (now.xtal1 && !was.xtal1) s.counter = (s.counter + 1) % context.size;

    if (!now.prog && was.prog && now.rst == C051Rst::vpp && mode_writes(op)) {
        s.pulse_open = true;
        s.pulse_op = op;
        s.pulse_start_us = now_us;
        s.pulse_setup_ok = now_us - s.vpp_since_us >= kVppSetupUs;
        s.pulse_data = now.data;
    }
    if (now.prog && !was.prog && s.pulse_open) {
        s.pulse_open = false;
        const uint64_t width = now_us - s.pulse_start_us;
        const bool may_write = s.pulse_setup_ok && context.write_supply && s.busy == C051Op::none;
        if (!may_write) return step;
        if (s.pulse_op == C051Op::chip_erase) {
            // Chip erase is the pulse itself, not self-timed.
            if (width >= kEraseUs) step.effect = C051Effect::chip_erase;
        } else if (width >= kProgPulseMinUs) {
            s.busy = s.pulse_op;
            s.busy_start_us = now_us;
            s.busy_until_us = kC051Never;
            s.busy_address = s.counter;
            s.busy_data = s.pulse_data;
            step.write_begun = true;
        }
    }
    return step;
}

void c051_time_write(C051State& state, uint64_t duration_us) {
    state.busy_until_us = add_saturated(state.busy_start_us, duration_us);
}

C051Step c051_advance(const C051State& state, uint64_t now_us) {
    C051Step step{.state = state};
    C051State& s = step.state;
    if (s.busy == C051Op::none || now_us < s.busy_until_us) return step;
    switch (s.busy) {
    case C051Op::write_code:
        step.effect = C051Effect::write_code;
        step.address = s.busy_address;
        step.data = s.busy_data;
        break;
    case C051Op::write_lock1:
        step.effect = C051Effect::write_lock1;
        break;
    case C051Op::write_lock2:
        step.effect = C051Effect::write_lock2;
        break;
    default:
        break;
    }
    s.busy = C051Op::none;
    return step;
}

int c051_p1(const C051State& state, const C051Inputs& inputs, uint8_t cell, uint8_t lock_bits,
            uint8_t signature) {
    // Reading needs RST/VPP at the logic high level and PROG high.
    if (!state.programming || inputs.rst != C051Rst::high || !inputs.prog) return -1;
    switch (c051_decode(inputs.mode_lines)) {
    case C051Op::read_code:
        // Lock bit 2 disables verify: P1 floats.
        if (lock_bits & 2) return -1;
        // Data polling: a read of the byte being written shows its datum's P1.7
        // complemented until the write ends.
        if (state.busy == C051Op::write_code && state.counter == state.busy_address)
            return (cell & 0x7F) | (~state.busy_data & 0x80);
        return cell;
    case C051Op::read_signature:
        // 000H the maker, 001H the type; the datasheet names no further bytes.
        if (state.counter == 0) return kAt89cx051Maker;
        return state.counter == 1 ? signature : 0xFF;
    default:
        return -1;
    }
}

}  // namespace lw::sim
