#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace lw {

namespace {

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t monotonic_us() { return monotonic_ns() / 1000u; }

// A termination signal ends a sleep early; the caller's check then leaves. The sleep goes
// in slices: a signal that arrives between the last check and the start of a sleep does
// not interrupt it, so no slice may be long.
void sleep_until_ns(uint64_t target_ns) {
    constexpr uint64_t kSliceNs = 20000000;
    for (uint64_t now = monotonic_ns(); now < target_ns && !exit_signal_pending();
         now = monotonic_ns()) {
        const uint64_t until = std::min(target_ns, now + kSliceNs);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(until / 1000000000u);
        ts.tv_nsec = static_cast<long>(until % 1000000000u);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
}

// Waits until the monotonic clock reaches target_ns. Long waits sleep for all but the
// last millisecond (a sleep may overshoot by tens of microseconds); the rest is spun
// so the wait ends within about a microsecond of the target.
void wait_until_ns(uint64_t target_ns) {
    constexpr uint64_t kSpinTailNs = 1000000;
    if (target_ns > monotonic_ns() + 2 * kSpinTailNs) sleep_until_ns(target_ns - kSpinTailNs);
    while (monotonic_ns() < target_ns && !exit_signal_pending()) {
    }
}

RealClock real_clock;
Clock* clock_in_force = nullptr;

}  // namespace

uint64_t RealClock::now_us() { return monotonic_us(); }

// Counted from the present nanosecond, not the present whole microsecond, so that a wait
// is never up to a microsecond short.
void RealClock::delay_us(uint64_t us) { wait_until_ns(monotonic_ns() + us * 1000); }

void RealClock::delay_ns(uint64_t ns) { wait_until_ns(monotonic_ns() + ns); }

void RealClock::delay_ms(uint64_t ms) { sleep_until_ns(monotonic_ns() + ms * 1000000); }

VirtualClock::VirtualClock(bool realtime) : realtime_(realtime), wall_start_us_(monotonic_us()) {}

void VirtualClock::advance_paced(uint64_t us) {
    // Wall time that passed while virtual time stood still (the program waiting for a
    // key) is not made up afterwards by running unpaced.
    constexpr uint64_t kMaxLagUs = 50000;
    const uint64_t wall = monotonic_us();
    if (wall > wall_start_us_ + now_ + kMaxLagUs) wall_start_us_ = wall - now_;
    now_ += us;
    wait_until_ns((wall_start_us_ + now_) * 1000);
}

void clock_set(Clock* clock) { clock_in_force = clock; }

Clock& clock() { return clock_in_force ? *clock_in_force : real_clock; }

uint64_t now_us() { return clock().now_us(); }

// A termination signal ends the program before a wait and as soon as one is cut short.
void delay_ns(uint64_t ns) {
    exit_if_signalled();
    console_keep_fresh();
    clock().delay_ns(ns);
    exit_if_signalled();
}

void delay_us(uint64_t us) { delay_ns(us * 1000); }

void delay_ms(uint64_t ms) {
    exit_if_signalled();
    console_wait_begins(ms);
    clock().delay_ms(ms);
    exit_if_signalled();
}

uint32_t bios_ticks() {
    // 18.2065 ticks a second = 182065 ticks per 10^10 us; split the product so it
    // cannot overflow for any uptime.
    constexpr uint64_t kTicks = 182065, kPeriodUs = 10000000000;
    uint64_t us = now_us();
    uint64_t ticks = (us / kPeriodUs) * kTicks + (us % kPeriodUs) * kTicks / kPeriodUs;
    return static_cast<uint32_t>(ticks);
}

bool sim_speed_realtime() {
    const char* speed = std::getenv("LATCHWORK_SIM_SPEED");
    return speed && std::strcmp(speed, "realtime") == 0;
}

}  // namespace lw
