// What a benchmark reports besides its wall time: the port accesses a program run made
// and the virtual time it took on the simulated programmer, and how much faster than
// the real hardware (virtual time) the simulation ran (wall time).
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "sim/programmer.h"

namespace lw::bench {

// Sums over the timed part of each iteration.
struct ProgramCounters {
    double wall_s = 0;
    double virtual_s = 0;
    double accesses = 0;

    // The programmer counts its accesses itself, so that the measurement adds nothing to
    // the access path.
    template <typename Programmer, typename Run>
    void measure(Programmer& sim, Run run) {
        const uint64_t virtual_start = sim.clock().now_us();
        const uint64_t accesses_start = sim.accesses();
        const auto wall_start = std::chrono::steady_clock::now();
        run();
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        virtual_s += static_cast<double>(sim.clock().now_us() - virtual_start) / 1e6;
        accesses += static_cast<double>(sim.accesses() - accesses_start);
    }

    void report(benchmark::State& state) const {
        state.counters["port_accesses"] = benchmark::Counter(accesses, benchmark::Counter::kAvgIterations);
        state.counters["virtual_s"] = benchmark::Counter(virtual_s, benchmark::Counter::kAvgIterations);
        state.counters["wall_s"] = benchmark::Counter(wall_s, benchmark::Counter::kAvgIterations);
        state.counters["virtual_per_wall"] = wall_s > 0 ? virtual_s / wall_s : 0;
    }
};

}  // namespace lw::bench
