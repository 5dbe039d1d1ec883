// The AT89S8253's programming state machine as a pure function: mode codes, PROG
// pulses in each phase, and the load window and self-timed writes as time passes.
#include <gtest/gtest.h>

#include <string>

#include "sim/parts/at89s8253.h"

namespace lw::sim {
namespace {

constexpr uint64_t kPageWriteUs = 4'000;
constexpr uint64_t kEraseUs = 10'000;
constexpr uint64_t kBitsUs = 3'000;
constexpr uint64_t kWindow = s8253_datasheet::kPageLoadWindowUs;

class FixedTimes final : public S8253Planner {
public:
    uint64_t page_write_us() override { return stuck ? kS8253Never : kPageWriteUs; }
    uint64_t erase_us() override { return stuck ? kS8253Never : kEraseUs; }
    uint64_t bits_write_us() override { return stuck ? kS8253Never : kBitsUs; }
    bool stuck = false;
};

TEST(S8253Modes, ModeCodes_FollowTheTableOnP33ToP37AndOtherCodesDoNothing) {
    struct Case {
        uint8_t code;
        S8253Mode mode;
    };
    const Case cases[] = {
        {0x1E, S8253Mode::write_code}, {0x1A, S8253Mode::write_data}, {0x1C, S8253Mode::read_code},
        {0x18, S8253Mode::read_data},  {0x05, S8253Mode::chip_erase}, {0x0D, S8253Mode::write_lock},
        {0x16, S8253Mode::write_fuse}, {0x07, S8253Mode::read_lock},  {0x17, S8253Mode::read_fuse},
        {0x04, S8253Mode::read_id},    {0x00, S8253Mode::none},       {0x1F, S8253Mode::none},
        {0x06, S8253Mode::none},       {0x0E, S8253Mode::none},
    };
    for (const Case& c : cases) EXPECT_EQ(s8253_mode(c.code), c.mode) << "code " << int{c.code};
    EXPECT_TRUE(s8253_reads(S8253Mode::read_id));
    EXPECT_FALSE(s8253_reads(S8253Mode::write_code));
    EXPECT_FALSE(s8253_reads(S8253Mode::none));
}

S8253State loading(uint32_t page, S8253Memory memory, uint64_t deadline) {
    S8253State s;
    s.phase = S8253Phase::loading;
    s.memory = memory;
    s.page = page;
    s.bytes[0] = 0x11;
    s.loaded = 1;
    s.deadline_us = deadline;
    return s;
}

S8253State in_phase(S8253Phase phase, uint64_t deadline, uint8_t value = 0) {
    S8253State s;
    s.phase = phase;
    s.deadline_us = deadline;
    s.value = value;
    return s;
}

S8253Pulse pulse(S8253Mode mode, uint32_t address = 0, uint8_t data = 0xFF, bool vpp_ok = true,
                 bool write_locked = false) {
    return {.mode = mode, .address = address, .data = data, .vpp_ok = vpp_ok,
            .write_locked = write_locked};
}

struct PulseCase {
    const char* name;
    S8253State before;
    S8253Pulse pulse;
    S8253Phase phase;
    uint32_t page;
    S8253Memory memory;
    uint64_t loaded;
    uint64_t deadline;
    uint8_t value;
};

constexpr uint64_t kNow = 1'000;

TEST(S8253Modes, Pulse_LoadsPagesStartsWritesAndIgnoresWhatThePartCannotTake) {
    const S8253State idle;
    const PulseCase cases[] = {
        {"first byte opens the page and the window", idle, pulse(S8253Mode::write_code, 0x0041, 0x5A),
         S8253Phase::loading, 0x40, S8253Memory::code, 0b10, kNow + kWindow, 0},
        {"a byte of the same page renews the window", loading(0x40, S8253Memory::code, kNow + 10),
         pulse(S8253Mode::write_code, 0x007F, 0x22), S8253Phase::loading, 0x40, S8253Memory::code,
         1 | (uint64_t{1} << 63), kNow + kWindow, 0},
        {"a byte of another page starts the write and is lost", loading(0x40, S8253Memory::code, kNow + 10),
         pulse(S8253Mode::write_code, 0x0080), S8253Phase::writing, 0x40, S8253Memory::code, 1,
         kNow + kPageWriteUs, 0},
        {"a data byte ends a code load", loading(0x40, S8253Memory::code, kNow + 10),
         pulse(S8253Mode::write_data, 0x0040), S8253Phase::writing, 0x40, S8253Memory::code, 1,
         kNow + kPageWriteUs, 0},
        {"an erase pulse ends a load", loading(0x40, S8253Memory::code, kNow + 10),
         pulse(S8253Mode::chip_erase), S8253Phase::writing, 0x40, S8253Memory::code, 1,
         kNow + kPageWriteUs, 0},
        {"data pages are 32 bytes on A0-A10", idle, pulse(S8253Mode::write_data, 0x3825, 0x01),
         S8253Phase::loading, 0x020, S8253Memory::data, uint64_t{1} << 5, kNow + kWindow, 0},
        {"no programming voltage", idle, pulse(S8253Mode::write_code, 0, 0, false),
         S8253Phase::idle, 0, S8253Memory::code, 0, 0, 0},
        {"lock bit 1 stops page writes", idle, pulse(S8253Mode::write_code, 0, 0, true, true),
         S8253Phase::idle, 0, S8253Memory::code, 0, 0, 0},
        {"an erase clears a locked part", idle, pulse(S8253Mode::chip_erase, 0, 0, true, true),
         S8253Phase::erasing, 0, S8253Memory::code, 0, kNow + kEraseUs, 0},
        {"lock bits from P0.0-P0.2", idle, pulse(S8253Mode::write_lock, 0, 0xFE), S8253Phase::writing_lock,
         0, S8253Memory::code, 0, kNow + kBitsUs, 6},
        {"lock bits on a locked part", idle, pulse(S8253Mode::write_lock, 0, 0xF8, true, true),
         S8253Phase::writing_lock, 0, S8253Memory::code, 0, kNow + kBitsUs, 0},
        {"fuses from P0.0-P0.3", idle, pulse(S8253Mode::write_fuse, 0, 0xF5), S8253Phase::writing_fuse,
         0, S8253Memory::code, 0, kNow + kBitsUs, 5},
        {"a pulse in a read mode", idle, pulse(S8253Mode::read_code), S8253Phase::idle, 0,
         S8253Memory::code, 0, 0, 0},
        {"a pulse while a page is written", in_phase(S8253Phase::writing, kNow + 5),
         pulse(S8253Mode::write_code), S8253Phase::writing, 0, S8253Memory::code, 0, kNow + 5, 0},
        {"a pulse while erasing", in_phase(S8253Phase::erasing, kNow + 5), pulse(S8253Mode::write_lock),
         S8253Phase::erasing, 0, S8253Memory::code, 0, kNow + 5, 0},
    };
    for (const PulseCase& c : cases) {
        FixedTimes times;
        const S8253Step step = s8253_pulse(c.before, c.pulse, kNow, times);
        EXPECT_EQ(step.state.phase, c.phase) << c.name;
        EXPECT_EQ(step.state.page, c.page) << c.name;
        EXPECT_EQ(step.state.memory, c.memory) << c.name;
        EXPECT_EQ(step.state.loaded, c.loaded) << c.name;
        EXPECT_EQ(step.state.deadline_us, c.deadline) << c.name;
        EXPECT_EQ(step.state.value, c.value) << c.name;
        EXPECT_EQ(step.effect, S8253Effect::none) << c.name;
    }
}

TEST(S8253Modes, Pulse_KeepsTheBytesOfThePageAtTheirOffsets) {
    FixedTimes times;
    S8253State s;
    s = s8253_pulse(s, pulse(S8253Mode::write_code, 0x0100, 0xA0), kNow, times).state;
    s = s8253_pulse(s, pulse(S8253Mode::write_code, 0x0105, 0xA5), kNow + 100, times).state;
    s = s8253_pulse(s, pulse(S8253Mode::write_code, 0x013F, 0xBF), kNow + 200, times).state;
    EXPECT_EQ(s.page, 0x100u);
    EXPECT_EQ(s.bytes[0], 0xA0);
    EXPECT_EQ(s.bytes[5], 0xA5);
    EXPECT_EQ(s.bytes[63], 0xBF);
    EXPECT_EQ(s.loaded, 1 | (1u << 5) | (uint64_t{1} << 63));
}

struct AdvanceCase {
    const char* name;
    S8253State before;
    uint64_t now;
    bool stuck;
    S8253Phase phase;
    uint64_t deadline;
    S8253Effect effect;
};

TEST(S8253Modes, Advance_ClosesTheWindowOnTimeAndEndsOperationsWhenDue) {
    const uint64_t closes = kNow + kWindow;
    const AdvanceCase cases[] = {
        {"load window still open", loading(0x40, S8253Memory::code, closes), closes - 1, false,
         S8253Phase::loading, closes, S8253Effect::none},
        {"the write starts when the window closes", loading(0x40, S8253Memory::code, closes),
         closes + 100, false, S8253Phase::writing, closes + kPageWriteUs, S8253Effect::none},
        {"load and write both over", loading(0x40, S8253Memory::code, closes), closes + kPageWriteUs,
         false, S8253Phase::idle, 0, S8253Effect::page},
        {"a write that never ends", loading(0x40, S8253Memory::code, closes), closes + 1'000'000'000,
         true, S8253Phase::writing, kS8253Never, S8253Effect::none},
        {"erase running", in_phase(S8253Phase::erasing, kNow), kNow - 1, false, S8253Phase::erasing,
         kNow, S8253Effect::none},
        {"erase due", in_phase(S8253Phase::erasing, kNow), kNow, false, S8253Phase::idle, 0,
         S8253Effect::erase},
        {"lock write due", in_phase(S8253Phase::writing_lock, kNow, 4), kNow, false, S8253Phase::idle, 0,
         S8253Effect::lock},
        {"fuse write due", in_phase(S8253Phase::writing_fuse, kNow, 9), kNow + 7, false,
         S8253Phase::idle, 0, S8253Effect::fuse},
        {"idle stays idle", S8253State{}, kNow, false, S8253Phase::idle, 0, S8253Effect::none},
    };
    for (const AdvanceCase& c : cases) {
        FixedTimes times;
        times.stuck = c.stuck;
        const S8253Step step = s8253_advance(c.before, c.now, times);
        EXPECT_EQ(step.state.phase, c.phase) << c.name;
        EXPECT_EQ(step.state.deadline_us, c.deadline) << c.name;
        EXPECT_EQ(step.effect, c.effect) << c.name;
    }
}

TEST(S8253Modes, Busy_FromTheFirstByteOfAPageToTheEndOfEveryWrite) {
    EXPECT_FALSE(s8253_busy(S8253State{}));
    for (S8253Phase phase : {S8253Phase::loading, S8253Phase::writing, S8253Phase::erasing,
                             S8253Phase::writing_lock, S8253Phase::writing_fuse})
        EXPECT_TRUE(s8253_busy(in_phase(phase, 0))) << static_cast<int>(phase);
}

}  // namespace
}  // namespace lw::sim
