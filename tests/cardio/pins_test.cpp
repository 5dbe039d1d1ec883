// Socket pin drivers: the order of latch writes, the wiring tables against the
// simulated card, and the rule that no sequence of requests ever shorts a supply.
#include <random>

#include "sim/card.h"
#include "sim/socket.h"
#include "tests/cardio/card_fixture.h"

namespace lw::test {
namespace {

class PinsTest : public CardFixture {
protected:
    PinsTest() {
        card_idle();
        accesses();
    }
};

TEST_F(PinsTest, PinSet_SupplyOnIdlePinRaisesTtlThenOpensOtherSwitchesThenCloses) {
    EXPECT_EQ(pin_set(36, VCC, 1), 1);
    // Pin 36 has no VHH or VHHC switch, so those latches are not written.
    EXPECT_EQ(accesses(), "TTL4=FF VOP4=00 VCC0=02");
}

TEST_F(PinsTest, PinSet_ConnectingASupplyKeepsTheOtherBitsOfEachLatch) {
    card_write(TTL, 3, 0x00);
    card_write(VOP, 3, 0x0F);
    card_write(VCC, 0, 0x01);
    accesses();
    EXPECT_EQ(pin_set(28, VHH, 1), 1);
    EXPECT_EQ(accesses(), "TTL3=08 VOP3=07 VHHC0=00 VCC0=01 VHH3=08");
}

TEST_F(PinsTest, PinSet_SupplyOnPinWithoutThatSwitchRaisesTtlOnly) {
    card_write(TTL, 0, 0x00);
    accesses();
    EXPECT_EQ(pin_set(2, VOP, 1), 0);
    EXPECT_EQ(accesses(), "TTL0=02");
}

TEST_F(PinsTest, PinSet_PullingLowOpensEverySwitchFirst) {
    EXPECT_EQ(pin_set(28, TTL, 0), 1);
    EXPECT_EQ(accesses(), "VOP3=00 VHH3=00 VHHC0=00 VCC0=00 TTL3=F7");
}

TEST_F(PinsTest, PinSet_DrivingHighAndDisconnectingAreSingleWrites) {
    EXPECT_EQ(pin_set(28, TTL, 1), 1);
    EXPECT_EQ(accesses(), "TTL3=FF");
    pin_set(31, VHHC, 1);
    accesses();
    EXPECT_EQ(pin_set(31, VHHC, 0), 1);
    EXPECT_EQ(accesses(), "VHHC0=00");
    EXPECT_EQ(pin_set(31, VCC, 0), 1);
    EXPECT_EQ(accesses(), "VCC0=00");
}

TEST_F(PinsTest, PinSet_DisconnectingASwitchThePinLacksWritesNothing) {
    EXPECT_EQ(pin_set(33, VOP, 0), 0);
    EXPECT_EQ(accesses(), "");
}

TEST_F(PinsTest, PinSetAndGet_PinsOutsideTheSocketDoNothing) {
    for (uint16_t pin : {0, 41, 0xFFFF}) {
        EXPECT_EQ(pin_set(pin, TTL, 1), 0);
        EXPECT_EQ(pin_set(pin, VCC, 1), 0);
        EXPECT_EQ(pin_get(pin), 0);
    }
    EXPECT_EQ(accesses(), "");
}

TEST_F(PinsTest, PinSet_UnknownKindConnectingRaisesTtlAndOpensAllSwitches) {
    EXPECT_EQ(pin_set(30, 0x55, 1), 1);
    EXPECT_EQ(accesses(), "TTL3=FF VOP3=00 VHH3=00 VHHC0=00 VCC0=00");
    EXPECT_EQ(pin_set(30, 0x55, 0), 1);
    EXPECT_EQ(accesses(), "");
}

TEST_F(PinsTest, PinGet_ReadsThePinLevelThatThePartDrives) {
    auto part = std::make_unique<TestPart>(32);
    TestPart* chip = part.get();
    sim.insert(std::move(part));
    // Part pin 13 sits in socket pin 17: TTL latch 2, bit 0.
    EXPECT_EQ(pin_get(17), 1);
    chip->pins().drive(13, 0);
    accesses();
    EXPECT_EQ(pin_get(17), 0);
    EXPECT_EQ(accesses(), "TTL2?F6");  // pin 20 (bit 3) is the ground pin
    EXPECT_EQ(card_shadow.ttl[2], 0xFF);
    EXPECT_TRUE(sim.fault_log().empty());
}

TEST(PinTables, TtlWiresEveryPinToItsLatchBit) {
    const PinDriver* ttl = pin_table(TTL);
    ASSERT_NE(ttl, nullptr);
    for (int pin = 1; pin <= 40; ++pin) {
        EXPECT_EQ(ttl[pin - 1].latch, (pin - 1) / 8);
        EXPECT_EQ(ttl[pin - 1].mask, 1 << ((pin - 1) % 8));
    }
    EXPECT_EQ(pin_table(0xE1), nullptr);
    EXPECT_EQ(pin_table(OTHER), nullptr);
}

TEST(PinTables, SupplyTablesStayInsideTheirLatchGroups) {
    struct Group {
        uint16_t kind;
        int latches;
        int wired;
    };
    for (const Group& g : {Group{VOP, 5, 28}, Group{VCC, 2, 14}, Group{VHH, 5, 24},
                           Group{VHHC, 2, 5}}) {
        const PinDriver* table = pin_table(g.kind);
        int wired = 0;
        for (int pin = 1; pin <= 40; ++pin) {
            const PinDriver& d = table[pin - 1];
            if (d.latch < 0) continue;
            ++wired;
            EXPECT_LT(d.latch, g.latches) << pin;
            EXPECT_EQ(d.mask & (d.mask - 1), 0) << "one bit per pin, pin " << pin;
            // No two pins share a switch.
            for (int other = pin + 1; other <= 40; ++other)
                EXPECT_FALSE(table[other - 1].latch == d.latch && table[other - 1].mask == d.mask)
                    << pin << " and " << other;
        }
        EXPECT_EQ(wired, g.wired) << g.kind;
    }
}

// Every switch of the tables closes onto exactly its own pin of the simulated card,
// and only there.
TEST_F(PinsTest, PinSet_EverySwitchReachesItsSocketPinOnTheCard) {
    supply_set(VOP_LEVEL, 120);
    supply_set(VHH_LEVEL, 90);
    supply_set(VCC_LEVEL, 50);
    settle_supplies(sim);
    struct Kind {
        uint16_t kind;
        double volts;
    };
    for (const Kind& k : {Kind{VOP, 12.0}, Kind{VHH, 9.0}, Kind{VHHC, 9.0}, Kind{VCC, 5.0}}) {
        for (int pin = 1; pin <= 40; ++pin) {
            card_idle();
            const bool wired = pin_table(k.kind)[pin - 1].latch >= 0;
            EXPECT_EQ(pin_set(pin, k.kind, 1), wired ? 1 : 0);
            for (int p = 1; p <= 40; ++p) {
                const double v = sim.pin_voltage(p);
                if (wired && p == pin) {
                    // On the ground pin the ground holds.
                    EXPECT_NEAR(v, pin == 20 ? 0.0 : k.volts, 0.05) << k.kind << " pin " << pin;
                } else {
                    EXPECT_LE(v, 5.0) << k.kind << " pin " << pin << " reached " << p;
                }
            }
        }
    }
    // Pin 20 is ground: a supply switched onto it is a short, and nothing else is.
    for (const sim::FaultRecord& f : sim.fault_log()) {
        ASSERT_EQ(f.pins, std::vector<int>{20}) << f.what;
        EXPECT_EQ(f.what.substr(0, 6), "short:");
    }
}

// The order of the latch writes is what keeps two drivers of a pin from ever meeting:
// whatever the programs ask for, in whatever order, the card never shorts a supply.
TEST_F(PinsTest, PinSet_NoRequestSequenceEverShortsASupply) {
    supply_set(VOP_LEVEL, 120);
    supply_set(VHH_LEVEL, 120);
    supply_set(VCC_LEVEL, 50);
    std::mt19937 random(20240611);
    const uint16_t kinds[] = {TTL, VOP, VCC, VHH, VHHC};
    // Pin 20 is left out: with OTHER at 0 it is the ground pin, and a supply on it is a
    // short by wiring, not by the order of writes.
    std::vector<uint16_t> pins;
    for (uint16_t p = 1; p <= 40; ++p)
        if (p != 20) pins.push_back(p);
    for (int step = 0; step < 20000; ++step) {
        const uint16_t pin = pins[random() % pins.size()];
        const uint16_t kind = kinds[random() % 5];
        pin_set(pin, kind, random() % 2);
        ASSERT_TRUE(sim.fault_log().empty())
            << "step " << step << ": pin_set(" << pin << ", " << kind << ") gave "
            << sim.fault_log().front().what;
    }
}

}  // namespace
}  // namespace lw::test
