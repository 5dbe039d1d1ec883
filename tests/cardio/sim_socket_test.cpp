// The socket's electrical model: pin resolution, the part's view of its pins, and the
// fault log.
#include "sim/socket.h"

#include <cmath>

#include "sim/card.h"
#include "tests/cardio/card_fixture.h"

namespace lw::test {
namespace {

class SocketTest : public ::testing::Test {
protected:
    SocketTest() {
        for (uint8_t i = 0; i < 5; ++i) write(static_cast<uint8_t>(sim::reg::TTL + i), 0xFF);
    }
    void write(uint8_t code, uint8_t value) {
        sim.out8(0x2E0, code);
        sim.out8(0x2E2, value);
    }
    uint8_t read_ttl(int latch) {
        sim.out8(0x2E0, static_cast<uint8_t>(sim::reg::TTL + latch));
        return sim.in8(0x2E2);
    }
    TestPart* insert(int pins) {
        auto part = std::make_unique<TestPart>(pins);
        TestPart* chip = part.get();
        sim.insert(std::move(part));
        return chip;
    }
    std::string faults() const {
        std::string text;
        for (const sim::FaultRecord& f : sim.fault_log()) {
            text += f.what + " @";
            for (int p : f.pins) text += " " + std::to_string(p);
            text += "; ";
        }
        return text;
    }

    sim::SimProgrammer sim;
};

TEST_F(SocketTest, PartSitsAtTheBottomOfTheSocket) {
    for (int pins : {8, 18, 20, 28, 32, 40}) {
        TestPart* chip = insert(pins);
        for (int k = 1; k <= pins; ++k) EXPECT_EQ(sim.socket().socket_pin(k), k + (40 - pins) / 2);
        EXPECT_EQ(sim.socket().socket_pin(0), 0);
        EXPECT_EQ(sim.socket().socket_pin(pins + 1), 0);
        // The ground pin 20 is part pin 20 - (40 - n) / 2.
        EXPECT_FALSE(chip->pins().level(20 - (40 - pins) / 2));
    }
}

TEST_F(SocketTest, PartPullingAWeaklyHighPinLowReadsZero) {
    TestPart* chip = insert(32);
    EXPECT_EQ(read_ttl(1), 0xFF);
    chip->pins().drive(8, 0);  // socket pin 12
    EXPECT_EQ(read_ttl(1), 0xF7);
    EXPECT_NEAR(sim.pin_voltage(12), 0.0, 1e-9);
    chip->pins().drive(8, -1);
    EXPECT_EQ(read_ttl(1), 0xFF);
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
}

TEST_F(SocketTest, PartSeesTheCardsLevelsAndSupplies) {
    TestPart* chip = insert(32);
    write(sim::reg::TTL + 1, 0x0F);  // socket pins 13-16 low: part pins 9-12
    EXPECT_TRUE(chip->pins().level(8));
    EXPECT_FALSE(chip->pins().level(9));
    write(sim::reg::VCC_LEVEL, 140);
    settle_supplies(sim);
    write(sim::reg::VCC, 0x08);  // VCC onto socket pin 32: part pin 28
    EXPECT_NEAR(chip->pins().voltage(28), 5.0, 1e-9);
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
}

// VCC reaches a new level along a first-order curve; the part can forecast the curve,
// hears of a new level before its pin has moved, and a level set mid-way starts from
// where the supply stands.
TEST_F(SocketTest, ASupplySettlesAlongItsCurveFromWhereItStands) {
    TestPart* chip = insert(32);
    write(sim::reg::VCC, 0x08);  // VCC (at 0 V) onto socket pin 32: part pin 28
    const int changes = chip->changes;
    write(sim::reg::VCC_LEVEL, 140);  // 5.0 V at the pin
    const uint64_t set_at = sim.clock().now_us();
    EXPECT_EQ(chip->changes, changes + 1);
    EXPECT_EQ(chip->last_changed, sim::pin_bit(28));
    constexpr double tau = sim::Socket::kSupplyTimeConstantUs;
    const auto tau_us = static_cast<uint64_t>(tau);
    const double forecast = chip->pins().voltage_at(28, set_at + tau_us);
    EXPECT_NEAR(forecast, 5.0 * (1.0 - std::exp(-1.0)), 0.01);
    sim.clock().advance(set_at + tau_us - sim.clock().now_us());
    EXPECT_NEAR(sim.pin_voltage(32), forecast, 1e-9);
    EXPECT_NEAR(chip->pins().voltage(28), forecast, 1e-9);

    write(sim::reg::VCC_LEVEL, 15);  // 0 V: falls from where it stands
    const uint64_t fall_at = sim.clock().now_us();
    const double from = chip->pins().voltage_at(28, fall_at);
    EXPECT_GT(from, forecast);
    EXPECT_NEAR(chip->pins().voltage_at(28, fall_at + tau_us), from * std::exp(-1.0), 0.01);
    sim.clock().advance(sim::Socket::kSupplySettledUs);
    EXPECT_EQ(sim.pin_voltage(32), 0.0);
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
}

TEST_F(SocketTest, OnlyAClosedSupplySwitchCountsAsSupplyingAPin) {
    TestPart* chip = insert(32);
    EXPECT_FALSE(chip->pins().supplied(28));  // socket pin 32 only pulled up
    EXPECT_GT(chip->pins().voltage(28), 4.0);
    write(sim::reg::VCC_LEVEL, 140);
    write(sim::reg::VCC, 0x08);  // VCC onto socket pin 32
    EXPECT_TRUE(chip->pins().supplied(28));
    write(sim::reg::VCC, 0x00);
    EXPECT_FALSE(chip->pins().supplied(28));
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
}

TEST_F(SocketTest, SupplyOntoAPinDrivenLowIsAShort) {
    sim.clock().advance(500);
    write(sim::reg::TTL + 3, 0x7F);  // socket pin 32 low
    write(sim::reg::VCC, 0x08);      // VCC onto pin 32
    ASSERT_EQ(sim.fault_log().size(), 1u) << faults();
    EXPECT_EQ(sim.fault_log()[0].what, "short: VCC + TTL low");
    EXPECT_EQ(sim.fault_log()[0].pins, std::vector<int>{32});
    EXPECT_EQ(sim.fault_log()[0].time_us, 500u + 5 * 2 + 4);
    // A short is logged when it begins, not again while it lasts.
    write(sim::reg::VCC_LEVEL, 140);
    EXPECT_EQ(sim.fault_log().size(), 1u);
    write(sim::reg::VCC, 0x00);
    write(sim::reg::VCC, 0x08);
    EXPECT_EQ(sim.fault_log().size(), 2u);
}

TEST_F(SocketTest, SupplyOnGroundAndTwoSuppliesOnAPinAreShorts) {
    write(sim::reg::VOP + 2, 0x08);  // VOP onto pin 20, the ground
    write(sim::reg::VCC + 1, 0x20);  // VCC onto pin 1
    write(sim::reg::VOP, 0x01);      // and VOP onto pin 1
    write(sim::reg::VHH + 1, 0x04);  // VHH onto pin 11
    write(sim::reg::OTHER, 0x01);    // ground moves onto 11 and 30
    EXPECT_EQ(faults(),
              "short: VOP + ground @ 20; short: VOP + VCC @ 1; short: VHH + ground @ 11; ");
    sim.clear_fault_log();
    // VHH reaches a pin through two switch sets from one supply: no short.
    write(sim::reg::VHH + 3, 0x08);
    write(sim::reg::VHHC, 0x80);
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
}

TEST_F(SocketTest, PartOutputFightingAStrongLevelIsContention) {
    TestPart* chip = insert(32);
    write(sim::reg::TTL, 0xEF);  // socket pin 5 low: part pin 1
    chip->pins().drive(1, 1);
    chip->pins().drive(1, 0);    // agrees now
    write(sim::reg::TTL, 0xFF);
    write(sim::reg::VCC_LEVEL, 140);
    write(sim::reg::VCC + 1, 0x10);  // VCC onto socket pin 5 while the part drives it
    EXPECT_EQ(faults(), "contention: TTL low + part output high @ 5; "
                        "contention: VCC + part output low @ 5; ");
}

TEST_F(SocketTest, ForcedVoltageBeyondTheRatingDamagesThePartOnce) {
    TestPart* chip = insert(32);
    chip->max_volts[1] = 13.5;
    write(sim::reg::VOP_LEVEL, 126);  // 12.0 V
    settle_supplies(sim);
    write(sim::reg::VOP, 0x10);       // onto socket pin 5: part pin 1
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
    EXPECT_FALSE(chip->damaged());
    write(sim::reg::VOP_LEVEL, 216);  // 21.0 V
    settle_supplies(sim);
    EXPECT_NEAR(sim.pin_voltage(5), 21.0, 0.01);
    ASSERT_EQ(sim.fault_log().size(), 1u);
    EXPECT_EQ(sim.fault_log()[0].what, "over-voltage: 21.00 V on part pin 1 (maximum 13.50 V)");
    EXPECT_EQ(sim.fault_log()[0].pins, std::vector<int>{5});
    EXPECT_TRUE(chip->damaged());
    write(sim::reg::VOP_LEVEL, 220);
    EXPECT_EQ(sim.fault_log().size(), 1u);
}

TEST_F(SocketTest, PartInsertedIntoAPoweredSocketMeetsTheVoltageThere) {
    write(sim::reg::VOP_LEVEL, 216);
    settle_supplies(sim);
    write(sim::reg::VOP, 0x10);  // 21 V on socket pin 5
    auto part = std::make_unique<TestPart>(32);
    part->max_volts[1] = 13.5;
    TestPart* chip = part.get();
    sim.insert(std::move(part));
    EXPECT_EQ(faults(), "over-voltage: 21.00 V on part pin 1 (maximum 13.50 V) @ 5; ");
    EXPECT_TRUE(chip->damaged());
    // The next part meets it too.
    sim.remove();
    sim.clear_fault_log();
    sim.insert(std::make_unique<TestPart>(40));  // pin 5 rated 7 V
    EXPECT_EQ(sim.fault_log().size(), 1u) << faults();
}

TEST_F(SocketTest, PullUpAndPartOutputsNeverCountAsOverVoltage) {
    TestPart* chip = insert(32);
    for (int k = 1; k <= 32; ++k) chip->max_volts[k] = 3.6;
    write(sim::reg::TTL + 2, 0x00);
    write(sim::reg::TTL + 2, 0xFF);
    chip->pins().drive(3, 1);
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
    EXPECT_FALSE(chip->damaged());
}

TEST_F(SocketTest, PartIsToldOfChangesOnlyWhenAPinChanges) {
    TestPart* chip = insert(32);
    const int at_insert = chip->changes;
    EXPECT_GE(at_insert, 1);
    write(sim::reg::TTL + 1, 0xFE);
    EXPECT_EQ(chip->changes, at_insert + 1);
    write(sim::reg::TTL + 1, 0xFE);     // the same value again
    write(sim::reg::VOP_LEVEL, 100);    // a supply no switch connects
    write(sim::reg::USER, 0x08);
    EXPECT_EQ(chip->changes, at_insert + 1);
    const int updates = chip->updates;
    read_ttl(0);
    EXPECT_EQ(chip->updates, updates + 1);
}

TEST_F(SocketTest, PartIsToldWhichOfItsPinsChanged) {
    TestPart* chip = insert(32);  // part pin k in socket pin k + 4
    EXPECT_EQ(chip->last_changed, sim::first_pins(32)) << "at insertion, every pin";
    write(sim::reg::TTL + 1, 0xFE);  // socket pin 9 low
    EXPECT_EQ(chip->last_changed, sim::pin_bit(5));
    write(sim::reg::TTL + 1, 0xF9);  // 9 high again, 10 and 11 low
    EXPECT_EQ(chip->last_changed, sim::pin_bit(5) | sim::pin_bit(6) | sim::pin_bit(7));
    write(sim::reg::VCC_LEVEL, 140);
    settle_supplies(sim);
    write(sim::reg::VCC, 0x08);  // VCC onto socket pin 32
    EXPECT_EQ(chip->last_changed, sim::pin_bit(28));
    // The part's own output reaches it with the next change.
    chip->pins().drive(3, 0);  // socket pin 7
    write(sim::reg::TTL + 1, 0xFB);  // 10 high again
    EXPECT_EQ(chip->last_changed, sim::pin_bit(3) | sim::pin_bit(6));
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
}

TEST_F(SocketTest, PartDrivingFromItsNotificationSettlesBeforeFaultsAreJudged) {
    // A bus-like part: while its pin 2 is low it drives pin 3 high, else releases it.
    TestPart* chip = insert(8);  // pins at socket 17-24: pin 2 = 18, pin 3 = 19
    chip->on_change = [](TestPart& p) { p.pins().drive(3, p.pins().level(2) ? -1 : 1); };
    write(sim::reg::TTL + 2, 0xFD);  // pin 18 low: the part drives 19
    EXPECT_TRUE(sim.pin_level(19));
    EXPECT_EQ(read_ttl(2) & 0x04, 0x04);
    // One write raises pin 18 and pulls 19 low: the part lets go within the same write.
    write(sim::reg::TTL + 2, 0xFB);
    EXPECT_FALSE(sim.pin_level(19));
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
    // Pulling 19 low while the part still drives it is a fight.
    write(sim::reg::TTL + 2, 0xFD);
    write(sim::reg::TTL + 2, 0xF9);
    EXPECT_EQ(faults(), "contention: TTL low + part output high @ 19; ");
}

TEST_F(SocketTest, PartReadsBackWhatItDroveWithinItsNotification) {
    TestPart* chip = insert(8);
    bool seen_low = false;
    chip->on_change = [&seen_low](TestPart& p) {
        p.pins().drive(5, 0);
        seen_low = !p.pins().level(5);
    };
    write(sim::reg::TTL + 2, 0xFE);
    EXPECT_TRUE(seen_low);
    EXPECT_FALSE(sim.pin_level(21));
}

TEST_F(SocketTest, PartUpdateBeforeASampleCanChangeItsOutputs) {
    TestPart* chip = insert(40);
    chip->on_update = [](TestPart& p) { p.pins().drive(9, p.pins().now_us() >= 1000 ? 0 : -1); };
    EXPECT_EQ(read_ttl(1) & 0x01, 0x01);
    sim.clock().advance(1000);
    EXPECT_EQ(read_ttl(1) & 0x01, 0x00);
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
}

TEST_F(SocketTest, JumperJoinsSocketPinOneToAPartPin) {
    TestPart* chip = insert(18);  // at socket pins 12-29
    sim.socket().set_jumper(14);  // part pin 14 sits in socket pin 25
    EXPECT_EQ(sim.socket().jumper(), 14);
    write(sim::reg::VCC_LEVEL, 140);
    settle_supplies(sim);
    write(sim::reg::VCC + 1, 0x20);  // VCC onto socket pin 1
    EXPECT_NEAR(chip->pins().voltage(14), 5.0, 1e-9);
    EXPECT_NEAR(sim.pin_voltage(25), 5.0, 1e-9);
    write(sim::reg::VCC + 1, 0x00);
    chip->pins().drive(14, 0);
    EXPECT_EQ(read_ttl(0) & 0x01, 0x00);  // socket pin 1 follows the part's output
    EXPECT_TRUE(sim.fault_log().empty()) << faults();
    // Driving socket pin 1 low fights the part pin's output high through the wire.
    chip->pins().drive(14, 1);
    write(sim::reg::TTL, 0xFE);
    EXPECT_EQ(faults(), "contention: TTL low + part output high @ 1 25; ");
    sim.socket().set_jumper(0);
    EXPECT_TRUE(chip->pins().level(14));
}

TEST_F(SocketTest, PartEventsGoToTheFaultLogWithTheTime) {
    TestPart* chip = insert(32);
    sim.clock().advance(42);
    const uint64_t now = sim.clock().now_us();
    chip->pins().fault("TESTPART damaged");
    ASSERT_EQ(sim.fault_log().size(), 1u);
    EXPECT_EQ(sim.fault_log()[0].what, "TESTPART damaged");
    EXPECT_EQ(sim.fault_log()[0].time_us, now);
    EXPECT_TRUE(sim.fault_log()[0].pins.empty());
    sim.clear_fault_log();
    EXPECT_TRUE(sim.fault_log().empty());
}

TEST_F(SocketTest, RemovedPartIsDetachedAndItsOutputsLeaveTheSocket) {
    TestPart* chip = insert(32);
    chip->pins().drive(8, 0);
    EXPECT_FALSE(sim.pin_level(12));
    std::unique_ptr<sim::Part> part = sim.remove();
    ASSERT_EQ(part.get(), chip);
    EXPECT_FALSE(chip->attached());
    EXPECT_EQ(sim.part(), nullptr);
    EXPECT_TRUE(sim.pin_level(12));
}

}  // namespace
}  // namespace lw::test

namespace lw::test {
namespace {

TEST(PartFaults, AnyIsTrueForEveryInjectedFault) {
    EXPECT_FALSE(sim::PartFaults{}.any());
    std::vector<sim::PartFaults> each(6);
    each[0].dead = true;
    each[1].busy_stuck = true;
    each[2].weak_cells = {7};
    each[3].weak_rate = 0.01;
    each[4].flip_rate = 0.01;
    each[5].protected_sectors = 1u << 0;
    for (const sim::PartFaults& f : each) EXPECT_TRUE(f.any());
}

TEST(PartFaults, WeakCellsAreTheListedOnesOrASeededShare) {
    sim::PartFaults f;
    f.weak_cells = {3, 0x7FFFF};
    EXPECT_TRUE(f.weak(3));
    EXPECT_TRUE(f.weak(0x7FFFF));
    EXPECT_FALSE(f.weak(4));

    sim::PartFaults rate;
    rate.weak_rate = 0.25;
    rate.weak_seed = 11;
    sim::PartFaults same = rate, other_seed = rate;
    other_seed.weak_seed = 12;
    int weak = 0, differ = 0;
    for (uint32_t a = 0; a < 20000; ++a) {
        weak += rate.weak(a);
        EXPECT_EQ(rate.weak(a), same.weak(a));
        differ += rate.weak(a) != other_seed.weak(a);
    }
    EXPECT_NEAR(weak, 5000, 300);
    EXPECT_GT(differ, 1000);
    rate.weak_rate = 1.0;
    EXPECT_TRUE(rate.weak(12345));
    rate.weak_rate = 0.0;
    EXPECT_FALSE(rate.weak(12345));
}

}  // namespace
}  // namespace lw::test
