// The card's pin drivers as a meter finds them: the TTL high level that follows the VCC
// supply, what holds each pin, and the broken drivers of a bad board.
#include "sim/card.h"
#include "sim/socket.h"
#include "tests/cardio/card_fixture.h"

namespace lw::test {
namespace {

class CardDrivers : public ::testing::Test {
protected:
    CardDrivers() {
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
    std::string holder(int pin) { return sim.socket().holder(pin); }
    static sim::CardFaults stuck_low(int pin) { return {.stuck_low = sim::pin_bit(pin)}; }

    sim::SimProgrammer sim;
};

// The pins' logic level follows the VCC supply, so that a part's inputs see its own
// supply and the I/O pin test finds its 1 within 95 to 105 % of VCC; with the supply
// off the drivers run from the card's 5 V and an unpowered socket still reads 1.
TEST_F(CardDrivers, TtlHigh_SitsAtTheVccSupplyOnceItIsUpAndAtFiveVoltsWhileItIsOff) {
    struct Case {
        uint8_t vcc_code;
        double volts;
    };
    const Case cases[] = {
        {0, 5.0},     // never set
        {15, 5.0},    // supplies_off: 0.0 V behind the switches
        {64, 5.0},    // 1.96 V: too low for the drivers
        {65, 2.0},    // the least the drivers run from
        {77, 2.48},   // supply_set(VCC_LEVEL, 25)
        {97, 3.28},   // 33
        {140, 5.0},   // 50
        {177, 6.48},  // 65
        {200, 7.4},   // the voltage adjustment's full-scale code
    };
    for (const Case& c : cases) {
        write(sim::reg::VCC_LEVEL, c.vcc_code);
        EXPECT_DOUBLE_EQ(sim.pin_voltage(12), c.volts) << "VCC code " << int(c.vcc_code);
        EXPECT_EQ(read_ttl(1), 0xFF) << "VCC code " << int(c.vcc_code);
        EXPECT_EQ(holder(12), "pull-up");
    }
    write(sim::reg::TTL + 1, 0xF7);  // pin 12 low
    EXPECT_EQ(sim.pin_voltage(12), 0.0);
    EXPECT_EQ(holder(12), "TTL");
    EXPECT_TRUE(sim.fault_log().empty());
}

TEST_F(CardDrivers, TtlHigh_APartIsToldWhenTheVccSupplyMovesItsHighInputs) {
    auto part = std::make_unique<TestPart>(40);
    TestPart* chip = part.get();
    sim.insert(std::move(part));
    write(sim::reg::TTL + 1, 0xFE);  // pin 9 low: it does not move
    write(sim::reg::VCC_LEVEL, 97);  // 3.28 V
    EXPECT_EQ(chip->last_changed, sim::first_pins(40) & ~sim::pin_bit(9) & ~sim::pin_bit(20))
        << "every pin held high, not the low one or the ground";
    EXPECT_DOUBLE_EQ(chip->pins().voltage(13), 3.28);
    const int changes = chip->changes;
    write(sim::reg::VCC_LEVEL, 15);  // off: the card's 5 V
    write(sim::reg::VCC_LEVEL, 14);  // still off: no pin moves
    EXPECT_EQ(chip->changes, changes + 1);
    EXPECT_DOUBLE_EQ(chip->pins().voltage(13), 5.0);
}

// What a meter's user would name as holding each pin, strongest first as the pins
// resolve: ground, the supplies, the TTL driver low, the oscillator, the part, the
// driver high.
TEST_F(CardDrivers, Holder_NamesWhatHoldsEachPin) {
    auto part = std::make_unique<TestPart>(8);  // socket pins 17-24
    TestPart* chip = part.get();
    sim.insert(std::move(part));
    write(sim::reg::VCC_LEVEL, 140);
    write(sim::reg::VHH_LEVEL, 210);
    write(sim::reg::VOP_LEVEL, 216);
    write(sim::reg::VCC, 0x02);      // VCC onto 36
    write(sim::reg::VOP, 0x10);      // VOP onto 5
    write(sim::reg::VHH + 1, 0x01);  // VHH onto 9
    write(sim::reg::VHHC, 0x80);     // VHHC onto 28
    write(sim::reg::TTL + 1, 0xF7);  // 12 low
    write(sim::reg::OTHER, 0x0A);    // 17.5 V onto 7, the oscillator onto 2 (3 released)
    chip->pins().drive(2, 0);        // socket pin 18
    const std::pair<int, const char*> cases[] = {
        {36, "VCC switch"}, {5, "VOP switch"}, {9, "VHH switch"}, {28, "VHHC switch"},
        {7, "17.5 V level"}, {20, "ground"}, {12, "TTL"}, {2, "oscillator"},
        {3, "open"}, {18, "TESTPART"}, {13, "pull-up"},
    };
    for (auto [pin, name] : cases) EXPECT_EQ(holder(pin), name) << "pin " << pin;
    EXPECT_TRUE(sim.fault_log().empty());
    // Two supplies on one pin fight: both are named.
    write(sim::reg::VCC + 1, 0x10);  // VCC onto 5 as well
    EXPECT_EQ(holder(5), "VCC switch + VOP switch");
    EXPECT_EQ(sim.fault_log().size(), 1u);
}

// A stuck TTL driver holds its level whatever the latch says: the readback shows it.
TEST_F(CardDrivers, StuckDriver_HoldsItsLevelWhateverTheLatchSays) {
    sim.card().set_faults({.stuck_low = sim::pin_bit(12), .stuck_high = sim::pin_bit(33)});
    EXPECT_EQ(read_ttl(1), 0xF7);  // 12 reads 0 under a latch of 1s
    write(sim::reg::TTL + 4, 0x00);
    EXPECT_EQ(read_ttl(4), 0x01);  // 33 reads 1 under a latch of 0s
    EXPECT_EQ(holder(33), "pull-up");
    EXPECT_EQ(holder(12), "TTL");
    EXPECT_TRUE(sim.fault_log().empty());
    // Mended, the pins follow their latches again.
    sim.card().set_faults({});
    EXPECT_EQ(read_ttl(1), 0xFF);
    EXPECT_EQ(read_ttl(4), 0x00);
}

TEST_F(CardDrivers, StuckLowDriver_UnderASupplySwitchIsAShort) {
    sim.card().set_faults(stuck_low(36));
    write(sim::reg::VCC_LEVEL, 140);
    write(sim::reg::VCC, 0x02);  // VCC onto 36
    ASSERT_EQ(sim.fault_log().size(), 1u);
    EXPECT_EQ(sim.fault_log()[0].what, "short: VCC + TTL low");
    EXPECT_EQ(sim.fault_log()[0].pins, std::vector<int>{36});
}

// A pin whose switches never close keeps only its TTL driver, whatever is switched on.
TEST_F(CardDrivers, OpenSwitches_NeverCloseOntoTheirPinAndOnlyThere) {
    sim.card().set_faults({.switches_open = sim::pin_bit(30)});
    write(sim::reg::VCC_LEVEL, 140);
    write(sim::reg::VHH_LEVEL, 210);
    write(sim::reg::VOP_LEVEL, 216);
    struct Group {
        int code;
        const char* name;
        int neighbour;  // the pin of bit 4, beside pin 30's bit 5
    };
    const Group groups[] = {{sim::reg::VCC, "VCC switch", 31},
                            {sim::reg::VOP + 3, "VOP switch", 29},
                            {sim::reg::VHH + 3, "VHH switch", 29},
                            {sim::reg::VHHC, "VHHC switch", 31}};
    for (const Group& group : groups) {
        const uint8_t code = static_cast<uint8_t>(group.code);
        write(code, 0x30);
        EXPECT_EQ(holder(30), "pull-up") << group.name;
        EXPECT_DOUBLE_EQ(sim.pin_voltage(30), 5.0) << group.name;
        EXPECT_EQ(holder(group.neighbour), group.name);
        write(code, 0);
    }
    EXPECT_TRUE(sim.fault_log().empty());
}

}  // namespace
}  // namespace lw::test
