// The clocks: virtual time, the clock in force, BIOS ticks and the realtime setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace lw {
namespace {

class ClockInForce : public ::testing::Test {
protected:
    ~ClockInForce() override { clock_set(nullptr); }
};

TEST_F(ClockInForce, VirtualClock_AdvancesOnlyByWaitsAndAdvance) {
    VirtualClock virtual_clock;
    clock_set(&virtual_clock);
    EXPECT_EQ(now_us(), 0u);
    delay_us(7);
    delay_ms(3);
    virtual_clock.advance(1);
    EXPECT_EQ(now_us(), 3008u);
    EXPECT_EQ(&clock(), &virtual_clock);
    clock_set(nullptr);
    EXPECT_NE(&clock(), &virtual_clock);
    EXPECT_EQ(virtual_clock.now_us(), 3008u);
}

TEST_F(ClockInForce, BiosTicks_Count18Point2065ASecondOfTheClockInForce) {
    VirtualClock virtual_clock;
    clock_set(&virtual_clock);
    struct Case {
        uint64_t seconds;
        uint32_t ticks;
    };
    const Case cases[] = {{0, 0}, {1, 18}, {10, 182}, {3600, 65543}, {86400, 1573041}};
    uint64_t elapsed = 0;
    for (const Case& c : cases) {
        virtual_clock.advance((c.seconds - elapsed) * 1000000);
        elapsed = c.seconds;
        EXPECT_EQ(bios_ticks(), c.ticks) << c.seconds << " s";
    }
    // About 100 years of uptime still counts without overflowing the product.
    virtual_clock.advance(3155760000ull * 1000000);
    EXPECT_EQ(bios_ticks(), static_cast<uint32_t>((3155760000ull + 86400) * 182065 / 10000));
}

TEST(RealClock, IsMonotonicAndWaitsAtLeastTheTimeAsked) {
    RealClock real;
    uint64_t start = real.now_us();
    real.delay_us(300);
    uint64_t after_us = real.now_us();
    EXPECT_GE(after_us - start, 300u);
    real.delay_ms(2);
    EXPECT_GE(real.now_us() - after_us, 2000u);
}

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Counted from wherever inside its microsecond the wait begins.
TEST(RealClock, AShortWaitLastsAtLeastItsMicrosecondsToTheNanosecond) {
    RealClock real;
    for (uint64_t us : {1, 2, 5}) {
        for (int wait = 0; wait < 200; ++wait) {
            const uint64_t start = monotonic_ns();
            real.delay_us(us);
            const uint64_t elapsed = monotonic_ns() - start;
            ASSERT_GE(elapsed, us * 1000) << us << " us, wait " << wait;
        }
    }
}

// The card's timer counts steps of 0.84 us: its wait is not rounded up to a whole
// microsecond on the real clock, and is on the virtual one, whose time counts whole
// microseconds.
TEST(Clocks, ANanosecondWaitIsKeptToTheNanosecondOrRoundedUpToTheMicrosecond) {
    RealClock real;
    uint64_t shortest = UINT64_MAX;
    for (int wait = 0; wait < 200; ++wait) {
        const uint64_t start = monotonic_ns();
        real.delay_ns(1500);
        const uint64_t elapsed = monotonic_ns() - start;
        ASSERT_GE(elapsed, 1500u) << "wait " << wait;
        shortest = std::min(shortest, elapsed);
    }
    EXPECT_LT(shortest, 2000u);

    VirtualClock virtual_clock;
    virtual_clock.delay_ns(1500);
    EXPECT_EQ(virtual_clock.now_us(), 2u);
    virtual_clock.delay_ns(3000);
    EXPECT_EQ(virtual_clock.now_us(), 5u);
}

TEST(VirtualClockRealtime, NeverRunsAheadOfTheWallClock) {
    RealClock wall;
    uint64_t start = wall.now_us();
    VirtualClock paced(true);
    paced.advance(5000);
    paced.delay_us(1000);
    EXPECT_EQ(paced.now_us(), 6000u);
    EXPECT_GE(wall.now_us() - start, 6000u);
}

TEST(VirtualClockRealtime, KeepsPacingAfterAnIdleSpell) {
    VirtualClock paced(true);
    RealClock wall;
    wall.delay_ms(120);  // the program waits for a key; virtual time stands still
    const uint64_t start = wall.now_us();
    paced.advance(20000);
    EXPECT_GE(wall.now_us() - start, 20000u);
}

TEST(SimSpeed, OnlyRealtimeAsksForPacing) {
    const char* old = std::getenv("LATCHWORK_SIM_SPEED");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    struct Case {
        const char* value;
        bool realtime;
    };
    const Case cases[] = {
        {nullptr, false}, {"instant", false}, {"realtime", true}, {"fast", false}, {"", false}};
    for (const Case& c : cases) {
        if (c.value) setenv("LATCHWORK_SIM_SPEED", c.value, 1);
        else unsetenv("LATCHWORK_SIM_SPEED");
        EXPECT_EQ(sim_speed_realtime(), c.realtime) << (c.value ? c.value : "(unset)");
    }
    if (saved) setenv("LATCHWORK_SIM_SPEED", saved->c_str(), 1);
    else unsetenv("LATCHWORK_SIM_SPEED");
}

}  // namespace
}  // namespace lw
