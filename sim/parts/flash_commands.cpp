// The flash command state machine: JEDEC unlock sequences, the embedded program and
// erase algorithms on the virtual clock, and the status and autoselect bytes.
#include "sim/parts/flash.h"

namespace lw::sim {

namespace {

constexpr uint32_t kUnlockAddress1 = 0x555;
constexpr uint32_t kUnlockAddress2 = 0x2AA;
constexpr uint32_t kCommandAddressMask = 0x7FF;  // commands are decoded on A10..A0

constexpr uint8_t kUnlockData1 = 0xAA;
constexpr uint8_t kUnlockData2 = 0x55;
constexpr uint8_t kReset = 0xF0;
constexpr uint8_t kAutoselect = 0x90;
constexpr uint8_t kProgram = 0xA0;
constexpr uint8_t kEraseSetup = 0x80;
constexpr uint8_t kChipErase = 0x10;
constexpr uint8_t kSectorErase = 0x30;

// A duration of kFlashNever has to stay "never". A plain sum would wrap past zero and make the
// operation look finished at once. With a = 100 and b = kFlashNever, b exceeds kFlashNever - 100,
// so the result is kFlashNever.
uint64_t add_saturated(uint64_t a, uint64_t b) {
    return b > kFlashNever - a ? kFlashNever : a + b;
}

// The address is masked before the comparison, so 0x5555 counts as 0x555 and 0x2AAA as 0x2AA. The
// data byte must match in full.
bool is_cycle(uint32_t address, uint8_t data, uint32_t want_address, uint8_t want_data) {
    return (address & kCommandAddressMask) == want_address && data == want_data;
}

// Starts from a default state, so no address, sector or deadline of an earlier command leaks into
// the next one.
FlashState with_mode(FlashMode mode) {
    FlashState next;
    next.mode = mode;
    return next;
}

// The caller fills in the address and datum or the sectors first; they pass through unchanged
// here. start_us may lie in the past, as when flash_advance closes an erase window late.
FlashState begin(FlashState next, FlashMode mode, uint64_t start_us, const FlashOutcome& o) {
    next.mode = mode;
    next.deadline_us = add_saturated(start_us, o.duration_us);
    next.reaches_limit = o.reaches_limit;
    return next;
}

// With a shift of 16, address 0x35000 gives sector 3 and so 0x08. The mask with 7 wraps higher
// addresses onto the eight sectors.
uint8_t sector_bit(uint32_t address, int sector_shift) {
    return static_cast<uint8_t>(1u << ((address >> sector_shift) & 7));
}

}  // namespace

// Never reports an effect: the cells change only through flash_advance. Deadlines are not checked
// here either, so the caller must advance the state to now_us first, or a sector address written
// after the window closed would still join the erase.
FlashStep flash_write(const FlashState& state, uint32_t address, uint8_t data,
                      uint64_t now_us, int sector_shift, FlashPlanner& planner) {
    const FlashState read = with_mode(FlashMode::read_array);
    switch (state.mode) {
    case FlashMode::read_array:
        return {is_cycle(address, data, kUnlockAddress1, kUnlockData1)
                    ? with_mode(FlashMode::unlock1) : read};
    case FlashMode::unlock1:
        // A wrong cycle drops the whole sequence, and so does a repeated AA at 555: it is not
        // taken as a new first unlock.
        return {is_cycle(address, data, kUnlockAddress2, kUnlockData2)
                    ? with_mode(FlashMode::unlock2) : read};
    case FlashMode::unlock2:
        if (is_cycle(address, data, kUnlockAddress1, kAutoselect))
            return {with_mode(FlashMode::autoselect)};
        if (is_cycle(address, data, kUnlockAddress1, kProgram))
            return {with_mode(FlashMode::program_setup)};
        if (is_cycle(address, data, kUnlockAddress1, kEraseSetup))
            return {with_mode(FlashMode::erase_setup)};
        return {read};
    // Any byte is data here, even F0, and the address is kept in full, not cut to A10..A0.
    case FlashMode::program_setup: {
        FlashState next;
        next.address = address;
        next.data = data;
        return {begin(next, FlashMode::program_busy, now_us, planner.program(address, data))};
    }
    case FlashMode::erase_setup:
        return {is_cycle(address, data, kUnlockAddress1, kUnlockData1)
                    ? with_mode(FlashMode::erase_unlock1) : read};
    case FlashMode::erase_unlock1:
        return {is_cycle(address, data, kUnlockAddress2, kUnlockData2)
                    ? with_mode(FlashMode::erase_unlock2) : read};
    case FlashMode::erase_unlock2:
        if (is_cycle(address, data, kUnlockAddress1, kChipErase)) {
            FlashState next;
            next.sectors = 0xFF;
            next.whole_chip = true;
            return {begin(next, FlashMode::erase_busy, now_us, planner.erase(0xFF, true))};
        }
        // Only the data is compared, because the address carries the sector.
        if (data == kSectorErase) {
            // The planner is not asked yet, since the set of sectors can still grow until the
            // window closes.
            FlashState next = with_mode(FlashMode::erase_window);
            next.sectors = sector_bit(address, sector_shift);
            next.deadline_us = now_us + kSectorEraseWindowUs;
            return {next};
        }
        return {read};
    case FlashMode::erase_window:
        // Further sector addresses restart the window; any other command abandons the
        // erase (erase suspend is not modelled).
        if (data == kSectorErase) {
            // Copies the state to keep the sectors gathered so far: 0x02 followed by an address in
            // sector 3 gives 0x0A.
            FlashState next = state;
            next.sectors |= sector_bit(address, sector_shift);
            next.deadline_us = now_us + kSectorEraseWindowUs;
            return {next};
        }
        return {read};
    case FlashMode::autoselect:
    case FlashMode::program_failed:
    case FlashMode::erase_failed:
        // Only the reset command leaves these modes.
        return {data == kReset ? read : state};
    case FlashMode::program_busy:
    case FlashMode::erase_busy:
        return {state};  // commands are ignored while an embedded algorithm runs
    }
    return {read};
}

// One late call can pass both stages: a window closing at 1050 with an erase of 700000 ends at
// 701050, so a call at 800000 returns read_array with the erase effect. That fresh state no longer
// holds the address, datum or sectors, so the caller must take them from the state it passed in.
FlashStep flash_advance(const FlashState& state, uint64_t now_us, FlashPlanner& planner) {
    FlashState next = state;
    if (next.mode == FlashMode::erase_window && now_us >= next.deadline_us) {
        // The erase starts when the window closes, not when someone looks.
        next = begin(next, FlashMode::erase_busy, next.deadline_us,
                     planner.erase(next.sectors, false));
    }
    const bool busy = next.mode == FlashMode::program_busy || next.mode == FlashMode::erase_busy;
    if (!busy || now_us < next.deadline_us) return {next};
    const FlashEffect effect =
        next.mode == FlashMode::program_busy ? FlashEffect::program : FlashEffect::erase;
    // The effect is reported at the limit too, and the state keeps its fields because flash_status
    // still needs them.
    if (next.reaches_limit) {
        next.mode = next.mode == FlashMode::program_busy ? FlashMode::program_failed
                                                         : FlashMode::erase_failed;
        return {next, effect};
    }
    return {with_mode(FlashMode::read_array), effect};
}

// Keep these modes in step with the switch in flash_status, which returns 0 for the others.
bool flash_shows_status(FlashMode mode) {
    switch (mode) {
    case FlashMode::program_busy:
    case FlashMode::program_failed:
    case FlashMode::erase_window:
    case FlashMode::erase_busy:
    case FlashMode::erase_failed:
        return true;
    default:
        return false;
    }
}

// DQ6 follows the lowest bit of read_count, so the caller must count each status read for
// successive reads to differ.
uint8_t flash_status(const FlashState& state, uint32_t address, uint64_t read_count,
                     int sector_shift, bool toggle_bit2) {
    constexpr uint8_t dq7 = 0x80, dq6 = 0x40, dq5 = 0x20, dq3 = 0x08, dq2 = 0x04;
    const bool toggle = (read_count & 1) != 0;
    uint8_t status = toggle ? dq6 : 0;
    switch (state.mode) {
    case FlashMode::program_busy:
    case FlashMode::program_failed:
        // Data# polling: the complement of the datum's DQ7; DQ2 does not toggle.
        status |= (~state.data & dq7) | (toggle_bit2 ? dq2 : 0);
        if (state.mode == FlashMode::program_failed) status |= dq5;
        return status;
    case FlashMode::erase_window:
    case FlashMode::erase_busy:
    case FlashMode::erase_failed: {
        // DQ7 reads 0 while erasing; DQ3 tells whether the erase has begun.
        if (state.mode != FlashMode::erase_window) status |= dq3;
        if (state.mode == FlashMode::erase_failed) status |= dq5;
        if (toggle_bit2) {
            // With sectors 0x02 and a shift of 16, DQ2 toggles at 0x10000 but stays 1 at 0x20000.
            const bool erasing_sector = (state.sectors & sector_bit(address, sector_shift)) != 0;
            status |= erasing_sector ? (toggle ? dq2 : 0) : dq2;
        }
        return status;
    }
    default:
        return 0;
    }
}

uint8_t flash_autoselect_code(const FlashType& type, uint32_t address, uint8_t protect_mask) {
    // A0 is tested first, so an address with both A0 and A1 set also gives the device code.
    if (address & 1) return type.device_id;
    if (address & 2) {
        // The mask needs a power-of-two size. For size 0x80000, address 0x30002 falls in sector 3,
        // and a protect_mask of 0x08 gives 1.
        const int sector = static_cast<int>((address & (type.size - 1)) >>
                                            flash_sector_shift(type));
        return (protect_mask >> sector) & 1;
    }
    return type.manufacturer_id;
}

}  // namespace lw::sim
