// The AT89Cx051 programming interface on the simulated socket, called directly: power
// up and down, the line drivers, the counter, the byte write and its ready wait on the
// BIOS tick count, chip erase, the loops, and the rule for a RST/VPP pin without a VOP
// switch.
#include <functional>
#include <set>

#include "c051sec/device.h"
#include "c051sec/interface.h"
#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/screen.h"
#include "frontend/settings.h"
#include "platform/clock.h"
#include "sim/card.h"
#include "tests/c051sec/c051_fixture.h"

namespace lw::test {
namespace {

constexpr uint64_t kTickUs = 54'925;  // one BIOS tick, 1 / 18.2065 s

// Edges of a socket pin's TTL latch bit in the card writes of a trace.
struct Edges {
    int rising = 0;
    int falling = 0;
};
Edges ttl_edges(const std::vector<sim::PortAccess>& trace, int pin) {
    // Eight pins to a latch, lowest pin in bit 0. Pin 15 is bit 6 of the second latch, TTL + 1.
    const uint8_t latch = static_cast<uint8_t>(sim::reg::TTL + (pin - 1) / 8);
    const uint8_t mask = static_cast<uint8_t>(1u << ((pin - 1) % 8));
    Edges edges;
    // The pin is taken as low before the trace begins, so a first write that sets its bit counts
    // as a rising edge.
    bool level = false, selected = false;
    for (const sim::PortAccess& a : trace) {
        if (!a.write) continue;
        // A write to the base port chooses the latch for the data writes that follow at base + 2.
        // Data for another latch says nothing about this pin and is passed over.
        if (a.port == io_base) {
            selected = a.value == latch;
        } else if (a.port == io_base + 2 && selected) {
            const bool now = a.value & mask;
            if (now && !level) ++edges.rising;
            if (!now && level) ++edges.falling;
            // Remembered between writes, because a latch is rewritten whole when any of its eight
            // pins changes; the same level again is no edge.
            level = now;
        }
    }
    return edges;
}

// The COUNTER box each time the screen changes it, from the moment it is installed.
class CounterRecorder final : public ConsoleBackend {
public:
    // Starts from what the box shows now, so the text already there is not recorded as a change.
    explicit CounterRecorder(ConsoleBackend& keys) : keys_(keys), last_(shown()) {}
    int read_key() override { return keys_.read_key(); }
    bool key_ready() override { return keys_.key_ready(); }
    void bell() override { keys_.bell(); }
    void screen_changed() override {
        // Called for changes elsewhere on the screen too; only a new text in the box makes an
        // entry.
        if (shown() == last_) return;
        last_ = shown();
        seen.push_back(last_);
    }
    std::vector<std::string> seen;

private:
    // Row first, then column, unlike C051Test::text, which takes the column first.
    static std::string shown() { return screen_text(6, 74, 4); }
    ConsoleBackend& keys_;
    std::string last_;
};

class Interface : public C051Test {
protected:
    // Runs body as the program's main function, with the buffer and the type of the part
    // inserted before, as the start-up and the first screen leave them.
    int session(std::function<void()> body) {
        // Kept in a static member because the run takes a plain function, session_main, which can
        // carry no captured state.
        body_ = std::move(body);
        return run.run(&Interface::session_main, "c051sec");
    }
    uint64_t now() { return run.sim.clock().now_us(); }
    double volts(int pin) { return run.sim.pin_voltage(pin); }
    bool level(int pin) { return run.sim.pin_level(pin); }

    // The mode pins' levels as a code, bit i from mode pin i.
    int mode_on_pins() {
        int code = 0;
        // With mode pins 0 and 2 high and the others low the code is 5.
        for (int i = 0; i < 4; ++i) code |= level(c051_pins.mode[i]) << i;
        return code;
    }

private:
    static int session_main(int, char**) {
        EXPECT_TRUE(buffer_allocate_fixed(0x8000));
        // The index has to be in place before type_refresh, which works from it; the tests then
        // find the pin numbers in c051_pins.
        type_index = selected_type;
        type_refresh();
        body_();
        return 0;
    }
    static inline std::function<void()> body_;

protected:
    // Static so that session_main can reach it, and it keeps its value between tests. A test that
    // calls insert instead of use sets it itself.
    static inline uint16_t selected_type = 0;
    void use(const std::string& part) {
        insert(part);
        selected_type = type_index_of(part);
    }
};

TEST_F(Interface, PowerUpRaisesRstHalfASecondAfterVccAndTheCounterStartsAt0) {
    // Inserted directly rather than through use, because the test needs the part to fill its first
    // cell.
    sim::Part& part = insert("AT89C2051");
    selected_type = 1;
    part.memories()[0].bytes[0] = 0x3C;
    session([&] {
        const uint64_t began = now();
        socket_power(kOperatingVcc);
        EXPECT_GE(now() - began, 500'000u);
        EXPECT_DOUBLE_EQ(volts(30), 5.0);
        EXPECT_DOUBLE_EQ(volts(11), 5.0) << "RST/VPP at the logic high level";
        EXPECT_FALSE(level(15)) << "XTAL1 low";
        EXPECT_EQ(mode_on_pins(), kModeChipErase);
        // The VOP supply is already switched to 12 V while the pin itself is still at the 5 V
        // checked above.
        EXPECT_NEAR(run.sim.card().switched_volts(sim::Supply::Vop), 12.0, 1e-9);
        EXPECT_EQ(run.sim.card().latch(sim::reg::OTHER), 0);
        // Only cell 0 was given 0x3C, so reading it shows that the part's address counter stands
        // at 0.
        EXPECT_EQ(read_data(), 0x3C);
        socket_power(kSocketOffVcc);
    });
}

TEST_F(Interface, PowerDownLeavesEveryPinAtGroundAndEverySupplyOff) {
    use("AT89C4051");
    session([&] {
        socket_power(kOperatingVcc);
        socket_power(kSocketOffVcc);
        // All 40 socket pins, not only the 20 that the part occupies.
        for (int pin = 1; pin <= 40; ++pin) EXPECT_DOUBLE_EQ(volts(pin), 0.0) << "pin " << pin;
        const sim::Card& card = run.sim.card();
        for (sim::Supply supply : {sim::Supply::Vop, sim::Supply::Vhh, sim::Supply::Vcc})
            EXPECT_NEAR(card.switched_volts(supply), 0.0, 1e-9);
        for (uint8_t code = sim::reg::VOP; code < sim::reg::OTHER; ++code)
            EXPECT_EQ(card.latch(code), 0) << "switch latch " << int(code);
    });
}

TEST_F(Interface, ReadDataLeavesTheModePinsAtTheRestingCode) {
    use("AT89C2051");
    session([&] {
        socket_power(kOperatingVcc);
        // Moves the mode pins away from the resting code first; otherwise the check below would
        // pass even if read_data left them untouched.
        set_mode(kModeWriteCode);
        read_data();
        EXPECT_EQ(mode_on_pins(), kModeChipErase);
        socket_power(kSocketOffVcc);
    });
}

TEST_F(Interface, TheCounterFollowsXtal1AndStartsAgainAfterResetCounter) {
    use("AT89C1051");
    // A different value in each of the first four cells, so a byte read tells which address the
    // part's counter has reached.
    for (int a = 0; a < 4; ++a) code()[a] = static_cast<uint8_t>(0xA0 + a);
    session([&] {
        socket_power(kOperatingVcc);
        // Deliberately out of step with the part's counter. reset_counter leaves it at 7, and the
        // one and two pulses below bring it to 10 while the part stands at 3.
        current_address = 7;
        reset_counter();
        EXPECT_EQ(read_data(), 0xA0);
        next_address(1);
        EXPECT_EQ(read_data(), 0xA1);
        next_address(2);
        EXPECT_EQ(read_data(), 0xA3);
        EXPECT_EQ(current_address, 7u + 3) << "the program's copy only counts the pulses";
        reset_counter();
        EXPECT_EQ(read_data(), 0xA0);
        socket_power(kSocketOffVcc);
    });
}

TEST_F(Interface, ProgramByteReturnsOneWhenRdyBsyRisesAndTheByteIsWritten) {
    use("AT89C2051");
    session([&] {
        socket_power(kOperatingVcc);
        reset_counter();
        set_mode(kModeWriteCode);
        set_data(0x96);
        const uint64_t began = now();
        EXPECT_EQ(program_byte(), 1);
        // Far below one BIOS tick of 54,925 us, so the return cannot have come from the timeout.
        EXPECT_LT(now() - began, 2'500u) << "the wait ends when RDY/BSY rises";
        socket_power(kSocketOffVcc);
    });
    EXPECT_EQ(code()[0], 0x96);
}

// The pull-up holds RDY/BSY high where nothing takes the write: that is no answer, and
// the byte fails at once, with the same port accesses as a write that ended at once.
TEST_F(Interface, ProgramByteWhereRdyBsyNeverWentLowReturnsZero) {
    struct Socket {
        const char* name;
        std::function<void()> setup;
    };
    const Socket sockets[] = {
        {"empty", [] {}},
        {"dead part", [this] { insert("AT89C2051").faults().dead = true; }},
        {"no 12 V on RST/VPP",
         [this] {
             insert("AT89C2051");
             // Opens the card's switch at socket pin 11, where RST/VPP sits, so the programming
             // voltage does not reach an otherwise working part.
             run.sim.card().set_faults({.switches_open = sim::pin_bit(11)});
         }},
    };
    // Set by hand because the empty socket has no part to take the type from.
    selected_type = 1;
    for (const Socket& socket : sockets) {
        // Runs before the session, so the part or fault is there when the power comes on.
        socket.setup();
        session([&] {
            socket_power(kOperatingVcc);
            reset_counter();
            set_mode(kModeWriteCode);
            set_data(0x96);
            const uint64_t began = now();
            EXPECT_EQ(program_byte(), 0) << socket.name;
            EXPECT_LT(now() - began, 200u) << socket.name << ": no wait for a ready line";
            socket_power(kSocketOffVcc);
        });
        // The empty case has nothing to remove. Part and card faults are both cleared so that one
        // case does not carry over into the next.
        if (run.sim.part()) run.sim.remove();
        run.sim.card().set_faults({});
    }
}

// Two BIOS tick boundaries at the most: from just after one, nearly two ticks; from just
// before one, a little over one tick.
TEST_F(Interface, AWriteThatNeverEndsFailsAfter55To110Milliseconds) {
    use("AT89C2051");
    run.sim.part()->faults().busy_stuck = true;
    session([&] {
        socket_power(kOperatingVcc);
        set_mode(kModeWriteCode);
        uint64_t shortest = UINT64_MAX, longest = 0;
        for (uint64_t phase = 0; phase < kTickUs; phase += kTickUs / 8) {
            // Waits for the next tick boundary and then phase microseconds more. With the clock
            // 4,925 us past a boundary and phase 0 the wait is 50,000 us. The nine phases from 0
            // to 54,920 cover the whole tick.
            delay_us(kTickUs - now() % kTickUs + phase);
            const uint64_t began = now();
            EXPECT_EQ(program_byte(), 0);
            shortest = std::min(shortest, now() - began);
            longest = std::max(longest, now() - began);
        }
        EXPECT_GE(shortest, kTickUs);
        // The 300 us allow for the port accesses around the wait. Started 6,865 us after a
        // boundary, the second boundary comes 102,985 us later.
        EXPECT_LE(longest, 2 * kTickUs + 300);
        // The spread shows that the wait counts tick boundaries; a fixed delay would take about
        // the same time from each phase.
        EXPECT_GT(longest - shortest, kTickUs / 2);
        socket_power(kSocketOffVcc);
    });
}

TEST_F(Interface, ChipEraseSetsEveryCellAndReturnsOne) {
    use("AT89C4051");
    // Every cell starts at 0x00, so none can pass without having been erased.
    code() = std::vector<uint8_t>(0x1000, 0x00);
    session([&] {
        socket_power(kOperatingVcc);
        EXPECT_EQ(chip_erase(), 1);
        socket_power(kSocketOffVcc);
    });
    EXPECT_EQ(code(), std::vector<uint8_t>(0x1000, 0xFF));
}

TEST_F(Interface, ProgrammingAnAT89C2051ShowsCounterAtEveryPageWithOnePulseEachPerByte) {
    use("AT89C2051");
    const std::vector<uint8_t> image = test_image(0x800, 5);
    std::vector<std::string> counter_seen;
    session([&] {
        // Has to be inside the session, because the buffer is allocated only when session_main
        // starts.
        std::copy(image.begin(), image.end(), buffer_base);
        socket_power(kOperatingVcc);
        CounterRecorder recorder(run.keys);
        console_set_backend(&recorder);
        // Tracing covers the programming loop alone, so edges from powering the socket up and down
        // do not enter the pulse counts.
        run.sim.set_tracing(true);
        EXPECT_EQ(program_bytes(), 1);
        run.sim.set_tracing(false);
        // The recorder is local to this body, so the console must be given its former backend
        // before the body ends.
        console_set_backend(&run.keys);
        counter_seen = recorder.seen;
        socket_power(kSocketOffVcc);
    });
    EXPECT_EQ(code(), image);
    EXPECT_EQ(current_address, 0x800u);
    // One entry per 0x100 bytes and one for the final address. The counter is not redrawn with
    // another value in between.
    EXPECT_EQ(counter_seen, (std::vector<std::string>{"0000", "0100", "0200", "0300", "0400",
                                                      "0500", "0600", "0700", "0800"}));
    const Edges prog = ttl_edges(run.sim.trace(), c051_pins.prog);
    const Edges xtal1 = ttl_edges(run.sim.trace(), c051_pins.xtal1);
    EXPECT_EQ(prog.falling, 0x800);
    // 2,048 pulses, one after each byte including the last, which is why current_address ends at
    // 0x800 and not at 0x7FF.
    EXPECT_EQ(xtal1.rising, 0x800);
}

TEST_F(Interface, ScansStopAtTheFirstMismatchWithTheAddressInCounter) {
    use("AT89C2051");
    code()[0x345] = 0x00;
    session([&] {
        socket_power(kOperatingVcc);
        EXPECT_EQ(scan_device(ScanKind::Blank), 0);
        EXPECT_EQ(current_address, 0x345u);
        EXPECT_EQ(screen_text(6, 74, 4), "0345");
        std::fill(buffer_base, buffer_base + 0x800, 0xFF);
        // Agrees with the 0x00 in the part, so the verify has to pass the cell that stopped the
        // blank check and go on to the real difference at 0x7FE.
        buffer_base[0x345] = 0x00;
        buffer_base[0x7FE] = 0x12;
        EXPECT_EQ(scan_device(ScanKind::Verify), 0);
        EXPECT_EQ(current_address, 0x7FEu);
        checksum = 0;
        EXPECT_EQ(scan_device(ScanKind::Read), 1);
        // 2,047 cells of 0xFF and one of 0x00 add up to 0x7F701, of which the low 16 bits, 0xF701,
        // remain.
        EXPECT_EQ(checksum, static_cast<uint16_t>(0x7FF * 0xFF));
        // The read has replaced the 0x12 placed there for the verify with the part's own byte.
        EXPECT_EQ(buffer_base[0x7FE], 0xFF);
        socket_power(kSocketOffVcc);
    });
}

TEST_F(Interface, WriteLockBitsWritesLockBit1ThenLockBit2) {
    sim::Part& part = insert("AT89C2051");
    selected_type = 1;
    session([&] {
        socket_power(kOperatingVcc);
        EXPECT_EQ(write_lock_bits(), 1);
        socket_power(kSocketOffVcc);
    });
    // The part stays in the socket after the session, so the reference can still be used to look
    // at its state.
    EXPECT_EQ(part.state()["lock_bit_1"], "1");
    EXPECT_EQ(part.state()["lock_bit_2"], "1");
}

// The socket power sequence starts by routing RST/VPP: the table's pin 11 has a VOP
// switch, any pin without one gives way to socket pin 1 after a notice.
TEST_F(Interface, ARstVppPinWithoutAVopSwitchAsksForAWireFromPin1) {
    const std::set<int> without_vop = {2, 3, 4, 6, 8, 33, 34, 35, 37, 38, 39, 40};
    session([&] {
        for (uint16_t pin = 1; pin <= 40; ++pin) {
            // The bell count runs on through the session, so each pin is judged by the difference.
            const int bells = run.keys.bells();
            // Blanks the notice line, so a notice left by the pin before cannot pass for this
            // one's.
            print_at(42, 24, "%-30s", "");
            const bool rerouted = without_vop.count(pin) != 0;
            // The result is the socket pin that the supply is really routed to: 1 after the
            // notice, otherwise the pin asked for.
            EXPECT_EQ(socket_power_begin(pin), rerouted ? 1 : pin) << "pin " << pin;
            EXPECT_EQ(run.keys.bells() - bells, rerouted ? 3 : 0) << "pin " << pin;
            if (!rerouted) continue;
            const std::string notice = "Connect pin 1 to " + std::to_string(pin);
            // One character more than the notice is compared, so that "to 3" does not also match
            // "to 33".
            EXPECT_EQ(screen_text(24, 42, static_cast<int>(notice.size() + 1)), notice + " ");
            EXPECT_EQ(screen_cell(42, 24).attr, 0x4F);
            // The notice has its own attribute, and the one for later output must be back at 0x3F
            // afterwards.
            EXPECT_EQ(current_attr(), 0x3F);
        }
    });
    EXPECT_EQ(run.sim.card().latch(sim::reg::OTHER), 0);
}

}  // namespace
}  // namespace lw::test
