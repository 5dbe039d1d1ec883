// The AT89S8253's parallel programming state machine: the mode codes, the page load
// with its window, and the self-timed writes and erase on the virtual clock.
#include "sim/parts/at89s8253.h"

namespace lw::sim {

namespace {

uint64_t add_saturated(uint64_t a, uint64_t b) {
    return b > kS8253Never - a ? kS8253Never : a + b;
}

S8253State begin(S8253State next, S8253Phase phase, uint64_t start_us, uint64_t duration_us) {
    next.phase = phase;
    next.deadline_us = add_saturated(start_us, duration_us);
    return next;
}

// The loaded page goes to the cells; its write starts at start_us.
S8253State write_page(const S8253State& loading, uint64_t start_us, S8253Planner& planner) {
    return begin(loading, S8253Phase::writing, start_us, planner.page_write_us());
}

}  // namespace

S8253Mode s8253_mode(uint8_t code) {
    switch (code & 0x1F) {
    case 0x1E: return S8253Mode::write_code;
    case 0x1A: return S8253Mode::write_data;
    case 0x1C: return S8253Mode::read_code;
    case 0x18: return S8253Mode::read_data;
    case 0x05: return S8253Mode::chip_erase;
    case 0x0D: return S8253Mode::write_lock;
    case 0x16: return S8253Mode::write_fuse;
    case 0x07: return S8253Mode::read_lock;
    case 0x17: return S8253Mode::read_fuse;
    case 0x04: return S8253Mode::read_id;
    default: return S8253Mode::none;
    }
}

bool s8253_reads(S8253Mode mode) {
    switch (mode) {
    case S8253Mode::read_code:
    case S8253Mode::read_data:
    case S8253Mode::read_lock:
    case S8253Mode::read_fuse:
    case S8253Mode::read_id:
        return true;
    default:
        return false;
    }
}

bool s8253_busy(const S8253State& state) { return state.phase != S8253Phase::idle; }

S8253Step s8253_pulse(const S8253State& state, const S8253Pulse& pulse, uint64_t now_us,
                      S8253Planner& planner) {
    const bool writes = pulse.mode == S8253Mode::write_code || pulse.mode == S8253Mode::write_data ||
                        pulse.mode == S8253Mode::chip_erase || pulse.mode == S8253Mode::write_lock ||
                        pulse.mode == S8253Mode::write_fuse;
    // A pulse in a read mode, without the programming voltage or while a write runs
    // does nothing.
    if (!writes || !pulse.vpp_ok) return {state};
    if (state.phase != S8253Phase::idle && state.phase != S8253Phase::loading) return {state};

    const bool page_mode = pulse.mode == S8253Mode::write_code || pulse.mode == S8253Mode::write_data;
    const S8253Memory memory =
        pulse.mode == S8253Mode::write_data ? S8253Memory::data : S8253Memory::code;
    const uint32_t page_size = memory == S8253Memory::data ? s8253_datasheet::kDataPage : s8253_datasheet::kCodePage;
    const uint32_t address =
        memory == S8253Memory::data ? pulse.address & (s8253_datasheet::kDataSize - 1) : pulse.address;
    const uint32_t page = address & ~(page_size - 1);

    if (state.phase == S8253Phase::loading) {
        // Only a byte of the same page continues the load; anything else ends it, and
        // is lost, as the page's write begins.
        if (!page_mode || state.memory != memory || state.page != page)
            return {write_page(state, now_us, planner)};
    } else if (page_mode && pulse.write_locked) {
        return {state};
    }

    S8253State next = state;
    switch (pulse.mode) {
    case S8253Mode::write_code:
    case S8253Mode::write_data:
        if (state.phase == S8253Phase::idle) {
            next = S8253State{};
            next.memory = memory;
            next.page = page;
        }
        next.phase = S8253Phase::loading;
        next.bytes[address - page] = pulse.data;
        next.loaded |= uint64_t{1} << (address - page);
        next.deadline_us = now_us + s8253_datasheet::kPageLoadWindowUs;
        return {next};
    case S8253Mode::chip_erase:
        return {begin(S8253State{}, S8253Phase::erasing, now_us, planner.erase_us())};
    case S8253Mode::write_lock:
    case S8253Mode::write_fuse: {
        S8253State bits;
        bits.value = static_cast<uint8_t>(pulse.data & (pulse.mode == S8253Mode::write_lock ? 0x07 : 0x0F));
        return {begin(bits,
                      pulse.mode == S8253Mode::write_lock ? S8253Phase::writing_lock
                                                          : S8253Phase::writing_fuse,
                      now_us, planner.bits_write_us())};
    }
    default:
        return {state};
    }
}

S8253Step s8253_advance(const S8253State& state, uint64_t now_us, S8253Planner& planner) {
    S8253State next = state;
    // The page's write begins when the window closes, not when someone looks.
    if (next.phase == S8253Phase::loading && now_us >= next.deadline_us)
        next = write_page(next, next.deadline_us, planner);
    if (next.phase == S8253Phase::idle || next.phase == S8253Phase::loading || now_us < next.deadline_us)
        return {next};
    S8253Effect effect = S8253Effect::none;
    switch (next.phase) {
    case S8253Phase::writing: effect = S8253Effect::page; break;
    case S8253Phase::erasing: effect = S8253Effect::erase; break;
    case S8253Phase::writing_lock: effect = S8253Effect::lock; break;
    case S8253Phase::writing_fuse: effect = S8253Effect::fuse; break;
    default: break;
    }
    return {S8253State{}, effect};
}

}  // namespace lw::sim
