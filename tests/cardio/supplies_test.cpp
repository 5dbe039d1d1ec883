// Programmable supplies: DAC codes and the ports they are written to.
#include <cstring>

#include "sim/card.h"
#include "tests/cardio/card_fixture.h"

namespace lw::test {
namespace {

using SuppliesTest = CardFixture;

// One expected conversion. Levels are in tenths of a volt, and raw selects supply_set_raw, which
// leaves out the switch compensation.
struct CodeCase {
    uint16_t supply;
    int16_t level;
    bool raw;
    int code;
};

TEST_F(SuppliesTest, SupplySet_WritesTheDacCodeForTheLevelAtThePin) {
    const CodeCase cases[] = {
        {VCC_LEVEL, 50, false, 140},  {VCC_LEVEL, 33, false, 97},   {VHH_LEVEL, 120, false, 210},
        {VOP_LEVEL, 120, false, 126}, {VOP_LEVEL, 210, false, 216}, {VOP_LEVEL, 0, false, 6},
        {VHH_LEVEL, 0, false, 10},    {VCC_LEVEL, 0, false, 15},    {VHH_LEVEL, 50, false, 93},
        {VOP_LEVEL, 249, false, 255}, {VHH_LEVEL, 147, false, 255}, {VCC_LEVEL, 96, false, 255},
        // Beyond the DAC's range the code stays at full scale, never wraps.
        {VOP_LEVEL, 250, false, 255}, {VHH_LEVEL, 200, false, 255}, {VCC_LEVEL, 97, false, 255},
        {VCC_LEVEL, 5000, false, 255}, {VOP_LEVEL, -20, false, 0},
        // Without the switch compensation: the hardware test's full-scale points.
        {VOP_LEVEL, 255, true, 255},  {VHH_LEVEL, 153, true, 255},  {VCC_LEVEL, 80, true, 200},
        {VHH_LEVEL, 50, true, 83},    {VOP_LEVEL, 300, true, 255},
    };
    for (const CodeCase& c : cases) {
        sim.clear_trace();
        if (c.raw) {
            EXPECT_EQ(supply_set_raw(c.supply, c.level), c.code) << c.supply << " " << c.level;
        } else {
            supply_set(c.supply, c.level);
        }
        // Exactly one index write and one data write, in that order, since the index selects the
        // register that the data goes to.
        ASSERT_EQ(sim.trace().size(), 2u);
        EXPECT_EQ(sim.trace()[0].port, 0x2E0);
        EXPECT_EQ(sim.trace()[0].value, c.supply);
        EXPECT_EQ(sim.trace()[1].port, 0x2E2);
        EXPECT_EQ(sim.trace()[1].value, c.code) << c.supply << " " << c.level << (c.raw ? " raw" : "");
    }
}

TEST_F(SuppliesTest, SupplySet_KeepsTheRequestedLevelNotTheCode) {
    supply_set(VCC_LEVEL, 33);
    supply_set(VHH_LEVEL, 120);
    supply_set_raw(VOP_LEVEL, 255);
    // The DAC got code 97 for this level, but the shadow keeps the 33 that was asked for.
    EXPECT_EQ(card_shadow.vcc_level, 33);
    EXPECT_EQ(card_shadow.vhh_level, 120);
    EXPECT_EQ(card_shadow.vop_level, 255);
    const CardShadow zero{};
    // Supply writes must leave the shadow of the pin latches alone.
    EXPECT_EQ(std::memcmp(card_shadow.ttl, zero.ttl, sizeof zero.ttl), 0);
}

TEST_F(SuppliesTest, SupplySet_OtherCodeWritesOnlyTheIndexPort) {
    // 0xE4 is a latch register, not a supply. The index write still happens, but no data follows,
    // so the latch keeps its value.
    supply_set(0xE4, 10);
    EXPECT_EQ(supply_set_raw(TTL, 10), 0);
    EXPECT_EQ(accesses(), "TTL4 TTL0");
    EXPECT_EQ(card_shadow.ttl[4], 0);
}

TEST_F(SuppliesTest, SuppliesOff_LeavesEveryDacAtZeroVoltsInOrder) {
    supply_set(VOP_LEVEL, 210);
    supply_set(VHH_LEVEL, 120);
    supply_set(VCC_LEVEL, 50);
    // Reading the accesses also drops them, which keeps the three set-up writes out of the
    // comparison below.
    accesses();
    supplies_off();
    // Zero volts at the pin is not code 0: each DAC keeps the 0.6 V that the switch takes, which
    // is 6, 10 and 15 steps.
    EXPECT_EQ(accesses(), "VOP_LEVEL=06 VHH_LEVEL=0A VCC_LEVEL=0F");
    EXPECT_EQ(card_shadow.vop_level, 0);
    EXPECT_EQ(card_shadow.vhh_level, 0);
    EXPECT_EQ(card_shadow.vcc_level, 0);
    EXPECT_NEAR(sim.card().switched_volts(sim::Supply::Vop), 0.0, 1e-9);
    EXPECT_NEAR(sim.card().switched_volts(sim::Supply::Vhh), 0.0, 1e-9);
    EXPECT_NEAR(sim.card().switched_volts(sim::Supply::Vcc), 0.0, 1e-9);
}

// The level asked for is the level the pin gets once the switch is closed.
TEST_F(SuppliesTest, SupplySet_LevelAppearsAtTheSwitchedPin) {
    struct Case {
        uint16_t supply;
        uint16_t kind;
        int16_t level;
        uint16_t pin;
        double tolerance;  // one DAC step
    };
    // The tolerance covers the cut to a whole code: VCC at 3.3 V gets code 97, which is 3.88 V at
    // the DAC and 3.28 V at the pin.
    for (const Case& c : {Case{VCC_LEVEL, VCC, 50, 32, 0.04}, Case{VCC_LEVEL, VCC, 33, 1, 0.04},
                          Case{VHH_LEVEL, VHH, 120, 31, 0.06}, Case{VHH_LEVEL, VHHC, 125, 29, 0.06},
                          Case{VOP_LEVEL, VOP, 210, 1, 0.1}, Case{VOP_LEVEL, VOP, 120, 36, 0.1}}) {
        card_idle();
        supply_set(c.supply, c.level);
        // The supply has to reach its new level before the switch closes, or the pin would be
        // measured on the way there.
        settle_supplies(sim);
        ASSERT_EQ(pin_set(c.pin, c.kind, 1), 1);
        EXPECT_NEAR(sim.pin_voltage(c.pin), c.level / 10.0, c.tolerance) << c.pin;
    }
    // Checked once after the loop, so it covers the switching of all the cases.
    EXPECT_TRUE(sim.fault_log().empty());
}

}  // namespace
}  // namespace lw::test
