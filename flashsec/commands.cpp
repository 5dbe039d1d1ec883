#include "flashsec/commands.h"

#include <cstddef>

#include "flashsec/bus.h"
#include "frontend/buffer.h"
#include "platform/clock.h"

namespace lw {

namespace {

constexpr uint8_t kDQ6Toggle = 0x40;   // toggles on every read while the part is busy
constexpr uint8_t kDQ5TimeLimit = 0x20;  // the part's internal time limit was exceeded
constexpr uint64_t kResetRecoveryMs = 10;
constexpr int kSectorCount = 8;

struct Cycle {
    uint32_t address;
    uint8_t data;
};

// The unlock and setup cycles shared by both erase commands; the sixth cycle differs.
constexpr Cycle kEraseSetup[] = {
    {0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55},
};
constexpr Cycle kProgramSetup[] = {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xA0}};

template <size_t N>
void issue(const Cycle (&cycles)[N]) {
    for (const Cycle& cycle : cycles)
        flash_write_cycle(cycle.address, cycle.data);
}

bool dq6_equal(uint8_t a, uint8_t b) { return ((a ^ b) & kDQ6Toggle) == 0; }

enum class PollEnd {
    Settled,         // DQ6 stopped toggling
    SettledAtLimit,  // DQ6 stopped just as DQ5 rose
    Failed,          // DQ5 rose with DQ6 still toggling, or the poll ran out of time
};

PollEnd poll_embedded(uint64_t limit_us, uint8_t& last_read) {
    const uint64_t started_us = now_us();
    flash_release_data();
    uint8_t prev = flash_read_cycle();
    for (;;) {
        const uint8_t cur = flash_read_cycle();
        last_read = cur;
        if (dq6_equal(cur, prev))
            return PollEnd::Settled;
        prev = cur;
        if (cur & kDQ5TimeLimit) {
            const uint8_t r1 = flash_read_cycle();
            const uint8_t r2 = flash_read_cycle();
            last_read = r2;
            if (dq6_equal(r1, r2))
                return PollEnd::SettledAtLimit;
            break;
        }
        // A part that neither finishes nor raises DQ5 would keep us here for ever.
        if (now_us() - started_us > limit_us)
            break;
    }
    // Back to reading array data before the caller reports the failure.
    flash_write_cycle(0, 0xF0);
    flash_release_data();
    delay_ms(kResetRecoveryMs);
    return PollEnd::Failed;
}

// The erase commands are issued twice, each followed by a poll.
int16_t erase_twice(uint32_t sixth_address, uint8_t sixth_data, uint64_t limit_us) {
    for (int pass = 0; pass < 2; ++pass) {
        issue(kEraseSetup);
        flash_write_cycle(sixth_address, sixth_data);
        uint8_t last_read;
        if (!toggle_poll(limit_us, last_read))
            return 0;
    }
    return 1;
}

}  // namespace

int16_t toggle_poll(uint64_t limit_us, uint8_t& last_read) {
    return poll_embedded(limit_us, last_read) == PollEnd::Failed ? 0 : 1;
}

int16_t flash_chip_erase() { return erase_twice(0x555, 0x10, kChipErasePollLimitUs); }

int16_t flash_sector_erase(uint16_t n) {
    const uint32_t sector_address = (buffer_size / kSectorCount) * n;
    return erase_twice(sector_address, 0x30, kSectorErasePollLimitUs);
}

int16_t flash_program_byte(uint32_t address, uint8_t data) {
    issue(kProgramSetup);
    flash_write_cycle(address, data);
    uint8_t last_read = 0;
    switch (poll_embedded(kProgramPollLimitUs, last_read)) {
    case PollEnd::Settled:
        // The read that found the part done may have caught it finishing: DQ7 changes
        // apart from DQ0-DQ6 while OE# is low, so only the next read is sure to show
        // the cell (Am29F040B, "DQ7: Data# Polling").
        return last_read == data || flash_read_cycle() == data ? 1 : 0;
    case PollEnd::SettledAtLimit:
        return flash_read_cycle() == data ? 1 : 0;
    case PollEnd::Failed:
        return 0;
    }
    return 0;
}

}  // namespace lw
