// The simulated interface card, driven through raw port cycles.
#include "sim/card.h"

#include <set>

#include "sim/socket.h"
#include "tests/cardio/card_fixture.h"

namespace lw::test {
namespace {

class SimCardTest : public ::testing::Test {
protected:
    void write(uint8_t code, uint8_t value, uint16_t base = 0x2E0) {
        sim.out8(base, code);
        sim.out8(static_cast<uint16_t>(base + 2), value);
    }
    uint8_t read(uint8_t code, uint16_t base = 0x2E0) {
        sim.out8(base, code);
        return sim.in8(static_cast<uint16_t>(base + 2));
    }
    // The identification exchange with n pulses, then the IDENT read.
    uint8_t exchange(int pulses) {
        for (uint8_t v : {0, 1, 0, 2}) write(sim::reg::VCC_LEVEL, v);
        for (int i = 0; i < pulses; ++i) {
            write(sim::reg::VCC_LEVEL, 3);
            write(sim::reg::VCC_LEVEL, 2);
        }
        write(sim::reg::VCC_LEVEL, 0);
        return read(sim::reg::IDENT);
    }
    void idle() {
        for (uint8_t i = 0; i < 5; ++i) write(static_cast<uint8_t>(sim::reg::TTL + i), 0xFF);
    }

    sim::SimProgrammer sim;
};

TEST_F(SimCardTest, LatchesTakeTheDataAfterTheIndex) {
    write(sim::reg::VOP + 2, 0x81);
    write(sim::reg::OTHER, 0x09);
    write(sim::reg::USER, 0x08);
    EXPECT_EQ(sim.card().latch(sim::reg::VOP + 2), 0x81);
    EXPECT_EQ(sim.card().latch(sim::reg::OTHER), 0x09);
    EXPECT_TRUE(sim.card().ok_lamp());
    write(sim::reg::USER, 0x00);
    EXPECT_FALSE(sim.card().ok_lamp());
}

TEST_F(SimCardTest, OtherBasesAndPortsAreAnEmptyBus) {
    idle();
    write(sim::reg::TTL, 0x00, 0x2F0);
    write(sim::reg::TTL, 0x00, 0x2E1);
    EXPECT_EQ(sim.card().latch(sim::reg::TTL), 0xFF);
    EXPECT_EQ(read(sim::reg::TTL, 0x2F0), 0xFF);
    EXPECT_EQ(read(sim::reg::IDENT, 0x200), 0xFF);
    EXPECT_EQ(sim.in8(0x2E0), 0xFF);
    EXPECT_EQ(sim.in8(0x2E1), 0xFF);
    EXPECT_EQ(sim.in8(0x2E3), 0xFF);
    EXPECT_EQ(read(sim::reg::VOP), 0xFF);  // write-only latches do not drive the bus
}

TEST_F(SimCardTest, CardSitsAtTheBaseItsSwitchesSet) {
    sim::SimProgrammer other({.base = 0x240});
    other.out8(0x240, sim::reg::TTL + 1);
    other.out8(0x242, 0x5A);
    EXPECT_EQ(other.card().latch(sim::reg::TTL + 1), 0x5A);
    other.out8(0x2E0, sim::reg::TTL + 1);
    other.out8(0x2E2, 0x00);
    EXPECT_EQ(other.card().latch(sim::reg::TTL + 1), 0x5A);
}

TEST_F(SimCardTest, EveryPortAccessTakesOneMicrosecond) {
    const uint64_t start = sim.clock().now_us();
    write(sim::reg::TTL, 0);
    read(sim::reg::TTL);
    sim.in8(0x378);
    EXPECT_EQ(sim.clock().now_us() - start, 5u);
}

TEST_F(SimCardTest, IdentificationAnswersItsTableAndOneOtherValue) {
    const struct {
        int pulses;
        int answer;
    } table[] = {{31, 7}, {23, 2}, {3, 11}, {22, 9}, {11, 8}};
    for (const auto& row : table) EXPECT_EQ(exchange(row.pulses) & 0x0F, row.answer) << row.pulses;
    std::set<int> others;
    for (int pulses : {0, 1, 2, 4, 10, 12, 21, 24, 30, 32, 100}) others.insert(exchange(pulses) & 0x0F);
    ASSERT_EQ(others.size(), 1u);
    for (const auto& row : table) EXPECT_NE(*others.begin(), row.answer);
}

TEST_F(SimCardTest, IdentificationOutOfSequenceLatchesNoAnswer) {
    ASSERT_EQ(exchange(3) & 0x0F, 11);
    // 0 1 0 2, a pulse, then a stray value: the exchange is over without a new answer.
    for (uint8_t v : {0, 1, 0, 2, 3, 2, 5, 0}) write(sim::reg::VCC_LEVEL, v);
    EXPECT_EQ(read(sim::reg::IDENT) & 0x0F, 11);
    // A supply setting between two exchanges does not disturb the next one.
    write(sim::reg::VCC_LEVEL, 140);
    EXPECT_EQ(exchange(22) & 0x0F, 9);
}

TEST_F(SimCardTest, DacsGiveTheirStepTimesTheCodeLessTheSwitchDrop) {
    write(sim::reg::VOP_LEVEL, 216);
    write(sim::reg::VHH_LEVEL, 210);
    write(sim::reg::VCC_LEVEL, 140);
    EXPECT_NEAR(sim.card().supply_volts(sim::Supply::Vop), 21.6, 1e-9);
    EXPECT_NEAR(sim.card().switched_volts(sim::Supply::Vop), 21.0, 1e-9);
    EXPECT_NEAR(sim.card().switched_volts(sim::Supply::Vhh), 12.0, 1e-9);
    EXPECT_NEAR(sim.card().switched_volts(sim::Supply::Vcc), 5.0, 1e-9);
    write(sim::reg::VCC_LEVEL, 10);  // 0.4 V at the DAC: nothing through the switch
    EXPECT_EQ(sim.card().switched_volts(sim::Supply::Vcc), 0.0);
}

TEST_F(SimCardTest, OtherBitZeroMovesTheGround) {
    idle();
    EXPECT_EQ(sim.pin_voltage(20), 0.0);
    EXPECT_GT(sim.pin_voltage(11), 4.0);
    write(sim::reg::OTHER, 0x01);
    EXPECT_GT(sim.pin_voltage(20), 4.0);
    EXPECT_EQ(sim.pin_voltage(11), 0.0);
    EXPECT_EQ(sim.pin_voltage(30), 0.0);
    EXPECT_EQ(read(sim::reg::TTL + 1) & 0x04, 0);
}

TEST_F(SimCardTest, OtherBitsOneAndTwoPutTheHighLevelOnPins7And25) {
    idle();
    write(sim::reg::VOP_LEVEL, 216);
    settle_supplies(sim);
    write(sim::reg::OTHER, 0x02);
    EXPECT_NEAR(sim.pin_voltage(7), 17.5, 0.5);
    EXPECT_LE(sim.pin_voltage(25), 5.0);
    write(sim::reg::OTHER, 0x04);
    EXPECT_LE(sim.pin_voltage(7), 5.0);
    EXPECT_NEAR(sim.pin_voltage(25), 17.5, 0.5);
    EXPECT_TRUE(sim.fault_log().empty());
}

TEST(SimCardOscillator, BitsThreeAndFiveClockPins2And19PerBoardModel) {
    struct Case {
        sim::Board board;
        double pin2_hz, pin19_hz;
    };
    for (const Case& c : {Case{sim::Board::Kavro7, 2.00e6, 2.00e6},
                          Case{sim::Board::PcBased, 2.21e6, 4.43e6}}) {
        sim::SimProgrammer sim({.board = c.board});
        sim.out8(0x2E0, sim::reg::OTHER);
        sim.out8(0x2E2, 0x08);
        EXPECT_EQ(sim.socket().clock_hz(2), c.pin2_hz);
        EXPECT_EQ(sim.socket().clock_hz(19), 0.0);
        sim.out8(0x2E2, 0x30);
        EXPECT_EQ(sim.socket().clock_hz(2), 0.0);
        EXPECT_EQ(sim.socket().clock_hz(19), c.pin19_hz);
    }
}

TEST(SimCardOscillator, TheNeighbourPinIsReleasedForThePartsOwnOutput) {
    sim::SimProgrammer sim;
    auto part = std::make_unique<TestPart>(40);
    TestPart* chip = part.get();
    sim.insert(std::move(part));
    sim.out8(0x2E0, sim::reg::TTL);  // pins 1-8 low
    sim.out8(0x2E2, 0x00);
    sim.out8(0x2E0, sim::reg::OTHER);
    sim.out8(0x2E2, 0x08);
    // Pin 3 has no driver of the card now: the part's output decides it.
    chip->pins().drive(3, 1);
    EXPECT_TRUE(sim.pin_level(3));
    chip->pins().drive(3, 0);
    EXPECT_FALSE(sim.pin_level(3));
    EXPECT_EQ(chip->pins().clock_hz(2), 2.00e6);
    EXPECT_TRUE(sim.fault_log().empty());
}

}  // namespace
}  // namespace lw::test
