// The simulator's cost of one port access, by what the access makes it do: a write that
// changes no latch, a TTL latch change that moves an address pin of a powered part, a
// supply switch that puts a pin on a supply, and a read of the pins. The part is an
// Am29F040 in read mode (CE# and OE# low, data released), as FLASHSEC drives it while
// it verifies; each iteration is one access through the port layer, as programs make it.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/program_counters.h"
#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "frontend/settings.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "sim/parts/flash.h"

namespace lw::bench {
namespace {

constexpr uint16_t kAm29F040 = 5;     // AMD/MMI's sixth type
constexpr int16_t kA9HighLevel = 120;  // 12.0 V: the level that selects the autoselect codes
constexpr uint64_t kSupplySettleMs = 100;  // as long as FLASHSEC lets a supply settle

// The card's data port answers for the latch the index port last selected.
uint16_t data_port() { return static_cast<uint16_t>(io_base + 2); }

// The socket as FLASHSEC powers it, the part reading at address 0.
class PoweredFlash {
public:
    PoweredFlash() {
        sim.insert(sim::make_flash_part("Am29F040"));
        ports_set(&sim);
        clock_set(&sim.clock());
        card_reset();
        flash_bus_reset();
        mfr_index = 0;
        type_index = kAm29F040;
        type_validate_and_size();
        flash_power(1);
        flash_set_address(0);
        flash_release_data();
        pin_set(kFlashPinCE, TTL, 0);
        pin_set(kFlashPinOE, TTL, 0);
    }
    ~PoweredFlash() {
        ports_set(nullptr);
        clock_set(nullptr);
    }
    PoweredFlash(const PoweredFlash&) = delete;
    PoweredFlash& operator=(const PoweredFlash&) = delete;

    // Points the index port at latch index of group reg.
    static void select(uint16_t reg, uint16_t index) {
        out8(io_base, static_cast<uint8_t>(reg + index));
    }

    // Runs access once per iteration and reports it like a program run; false in the
    // benchmark's state when the socket logged a fault on the way.
    template <typename Access>
    void measure(benchmark::State& state, Access access) {
        const uint64_t virtual_start = sim.clock().now_us();
        const auto wall_start = std::chrono::steady_clock::now();
        for (auto _ : state) access();
        ProgramCounters counters;
        counters.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        counters.virtual_s = static_cast<double>(sim.clock().now_us() - virtual_start) / 1e6;
        counters.accesses = static_cast<double>(state.iterations());
        flash_power(0);
        if (!sim.fault_log().empty()) state.SkipWithError(sim.fault_log().front().what.c_str());
        counters.report(state);
    }

    sim::SimProgrammer sim;
};

// The TTL latch and bit of a socket pin.
PinDriver ttl_driver(uint16_t pin) { return pin_table(TTL)[pin - 1]; }

void BM_SimAccessNoOpWrite(benchmark::State& state) {
    PoweredFlash flash;
    const PinDriver a0 = ttl_driver(flash_pin_table[0]);
    PoweredFlash::select(TTL, static_cast<uint16_t>(a0.latch));
    const uint8_t held = card_shadow.ttl[a0.latch];
    flash.measure(state, [&] { out8(data_port(), held); });
}
BENCHMARK(BM_SimAccessNoOpWrite);

void BM_SimAccessLatchChange(benchmark::State& state) {
    PoweredFlash flash;
    const PinDriver a0 = ttl_driver(flash_pin_table[0]);
    PoweredFlash::select(TTL, static_cast<uint16_t>(a0.latch));
    uint8_t latch = card_shadow.ttl[a0.latch];
    flash.measure(state, [&] {
        latch ^= a0.mask;
        out8(data_port(), latch);
    });
}
BENCHMARK(BM_SimAccessLatchChange);

void BM_SimAccessSupplyPinChange(benchmark::State& state) {
    PoweredFlash flash;
    supply_set(VOP_LEVEL, kA9HighLevel);
    delay_ms(kSupplySettleMs);
    // A9's logic driver is high, so that it never sinks the supply the switch brings.
    const PinDriver a9 = pin_table(VOP)[kFlashPinA9 - 1];
    pin_set(kFlashPinA9, TTL, 1);
    PoweredFlash::select(VOP, static_cast<uint16_t>(a9.latch));
    uint8_t latch = card_shadow.vop[a9.latch];
    flash.measure(state, [&] {
        latch ^= a9.mask;
        out8(data_port(), latch);
    });
}
BENCHMARK(BM_SimAccessSupplyPinChange);

void BM_SimAccessRead(benchmark::State& state) {
    PoweredFlash flash;
    const PinDriver d0 = ttl_driver(flash_pin_table[kFlashAddressLines]);
    PoweredFlash::select(TTL, static_cast<uint16_t>(d0.latch));
    flash.measure(state, [&] { benchmark::DoNotOptimize(in8(data_port())); });
}
BENCHMARK(BM_SimAccessRead);

}  // namespace
}  // namespace lw::bench
