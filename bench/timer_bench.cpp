// timer_delay on the real clock: how far each wait ends from the time the card's timer
// count gives (us x 1.18 clocks of 1.193182 MHz, plus one), as the median and the 99th
// percentile over many waits, against the bound of 1 us + 1 % of that time, and beside
// it the 99th percentile of a bare spin on the clock to the same time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cardio/card.h"
#include "platform/clock.h"

namespace lw::bench {
namespace {

double monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The wait the timer count makes on the card, in microseconds.
double timer_wait_us(uint16_t us) {
    const double clocks = static_cast<double>(uint32_t{us} * 118 / 100) + 1;
    return clocks * 1e6 / 1193182.0;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

void BM_TimerDelayRealClock(benchmark::State& state) {
    const auto us = static_cast<uint16_t>(state.range(0));
    const double target = timer_wait_us(us);
    clock_set(nullptr);
    std::vector<double> errors, spin_errors;
    errors.reserve(static_cast<size_t>(state.max_iterations));
    spin_errors.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const double start = monotonic_us();
        timer_delay(us);
        errors.push_back(monotonic_us() - start - target);
        // What the machine allows: a bare spin on the clock to the same time, measured
        // alike (interrupts and other work take the core away from any wait).
        const double spin_start = monotonic_us();
        while (monotonic_us() < spin_start + target) {
        }
        spin_errors.push_back(monotonic_us() - spin_start - target);
    }
    const double median = percentile(errors, 0.5), p99 = percentile(errors, 0.99);
    state.counters["spin_p99_error_us"] = percentile(spin_errors, 0.99);
    const double bound = 1 + 0.01 * target;
    state.counters["target_us"] = target;
    state.counters["median_error_us"] = median;
    state.counters["p99_error_us"] = p99;
    state.counters["bound_us"] = bound;
    state.counters["within_bound"] = std::abs(median) <= bound && std::abs(p99) <= bound;
}

// Enough waits for a 99th percentile, about a second for the longest.
struct DelayCase {
    int us;
    benchmark::IterationCount waits;
};
constexpr DelayCase kDelays[] = {
    {.us = 1, .waits = 20000}, {.us = 10, .waits = 20000}, {.us = 100, .waits = 5000},
    {.us = 1000, .waits = 1000}, {.us = 25000, .waits = 100},
};

[[maybe_unused]] const bool registered = [] {
    for (const DelayCase& delay : kDelays)
        benchmark::RegisterBenchmark("BM_TimerDelayRealClock", BM_TimerDelayRealClock)
            ->Arg(delay.us)
            ->Iterations(delay.waits)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
}  // namespace lw::bench
