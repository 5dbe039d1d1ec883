// The chip base, under a small model of its own on a stand-in socket: the supply and
// ground range, the power-up time along a settling supply, damage and its record, the
// state bits, several memories, the outputs where the dead and flip faults apply, and
// the operation times.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <span>
#include <string>
#include <vector>

#include "sim/parts/chip.h"

namespace lw::sim {
namespace {

// A 20-pin chip with two supply pins, two ground pins and a programming-voltage pin.
constexpr int kVcc = 20, kAvcc = 16, kGnd = 10, kAgnd = 11, kVpp = 1;
constexpr std::array<int, 8> kData = {12, 13, 14, 15, 17, 18, 19, 9};

ChipRatings test_ratings() {
    return {.supplies = {{kVcc, "VCC", 6600}, {kAvcc, "AVCC", 6600}},
            .grounds = {kGnd, kAgnd},
            .run_min_mv = 2000,
            .answer_min_mv = 2700,
            .answer_max_mv = 5500,
            .high_voltage = {{kVpp, "RST/VPP", 13000}},
            .input_abs_max_mv = 6000};
}

class TestChip final : public Chip {
public:
    TestChip() : Chip("TESTCHIP", 20, test_ratings()) {
        add_memory("code", 16, 0xFF);
        add_memory("eeprom", 8, 0x00);
        lock_ = add_state_bits("lock", 3);
        fuse_ = add_state_bits("fuse", 4);
    }
    using Chip::answering;
    using Chip::drive;
    using Chip::drive_word;
    using Chip::next_operation_us;
    using Chip::running;
    using Chip::start_read;
    using Chip::state_bits;

    size_t lock_ = 0, fuse_ = 0;
    std::vector<PinMask> changes;
    std::vector<uint64_t> times;  // on_time calls
    int power_downs = 0;
    int damages = 0;

private:
    void on_pins(PinMask changed, uint64_t) override { changes.push_back(changed); }
    void on_time(uint64_t now_us) override { times.push_back(now_us); }
    void on_power_down() override { ++power_downs; }
    void on_damage() override { ++damages; }
};

// Every pin at the voltage the test sets, supplied or pulled up, or moving along a
// straight ramp to it; the chip's outputs as it drives them.
class StandIn final : public PartPins {
public:
    StandIn() {
        driven.fill(-1);
        set(kGnd, 0.0, true);
        set(kAgnd, 0.0, true);
    }
    double voltage(int pin) const override { return voltage_at(pin, now); }
    double voltage_at(int pin, uint64_t t) const override {
        const Ramp& r = ramps_[pin];
        if (t >= r.since + r.length) return r.to;
        const double done = static_cast<double>(t - r.since) / static_cast<double>(r.length);
        return r.from + (r.to - r.from) * done;
    }
    bool level(int pin) const override { return voltage(pin) > 1.4; }
    double clock_hz(int) const override { return 0.0; }
    bool supplied(int pin) const override { return supplied_[pin]; }
    uint64_t now_us() const override { return now; }
    void drive(int pin, int level) override { driven[pin] = level; }
    void fault(const std::string& what) override { faults.push_back(what); }

    // The pin moves from where it stands to volts over length_us (0: at once).
    void set(int pin, double volts, bool supplied, uint64_t length_us = 0) {
        ramps_[pin] = {.from = voltage(pin), .to = volts, .since = now, .length = length_us};
        supplied_[pin] = supplied;
    }

    uint64_t now = 0;
    std::array<int, 21> driven{};
    std::vector<std::string> faults;

private:
    struct Ramp {
        double from = 0.0, to = 0.0;
        uint64_t since = 0, length = 0;
    };
    std::array<Ramp, 21> ramps_{};
    std::array<bool, 21> supplied_{};
};

class ChipBase : public ::testing::Test {
protected:
    ChipBase() { chip.attach(&pins); }
    ~ChipBase() override { chip.attach(nullptr); }
    void set(int pin, double volts, bool supplied = true, uint64_t ramp_us = 0) {
        pins.set(pin, volts, supplied, ramp_us);
        chip.pins_changed(pin_bit(pin));
    }
    // Both supplies at volts, and the power-up time passed.
    void power(double volts) {
        set(kVcc, volts);
        set(kAvcc, volts);
        wait(kDefaultPowerUpUs);
    }
    void wait(uint64_t us) {
        pins.now += us;
        chip.update();
    }
    // The word on the data pins, or -1 while any of them is released.
    int data() const {
        int word = 0;
        for (size_t i = 0; i < kData.size(); ++i) {
            if (pins.driven[kData[i]] < 0) return -1;
            word |= pins.driven[kData[i]] << i;
        }
        return word;
    }

    StandIn pins;
    TestChip chip;
};

TEST_F(ChipBase, RunsAndAnswersOnlyWithEverySupplyInRangeAndEveryGroundAtZero) {
    struct Case {
        const char* what;
        double vcc, avcc, agnd;
        bool vcc_supplied;
        bool running, answering;
    };
    const Case cases[] = {
        {"both supplies at 5 V", 5.0, 5.0, 0.0, true, true, true},
        {"AVCC below the operating range", 5.0, 2.5, 0.0, true, true, false},
        {"AVCC below the running minimum", 5.0, 1.9, 0.0, true, false, false},
        {"VCC above the operating range", 5.6, 5.0, 0.0, true, true, false},
        {"VCC only pulled up", 5.0, 5.0, 0.0, false, false, false},
        {"a ground off 0 V", 5.0, 5.0, 0.5, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power(5.0);
        set(kAgnd, c.agnd);
        set(kAvcc, c.avcc);
        set(kVcc, c.vcc, c.vcc_supplied);
        EXPECT_EQ(chip.running(), c.running);
        EXPECT_EQ(chip.answering(), c.answering);
    }
    EXPECT_FALSE(chip.damaged());
    EXPECT_TRUE(pins.faults.empty());
}

TEST_F(ChipBase, NothingRunsUntilThePowerUpTimeAfterEverySupplyIsInRange) {
    set(kVcc, 5.0);
    wait(kDefaultPowerUpUs - 1);
    EXPECT_FALSE(chip.running()) << "AVCC is still off";
    set(kAvcc, 5.0);
    wait(kDefaultPowerUpUs - 1);
    EXPECT_FALSE(chip.running());
    EXPECT_FALSE(chip.answering());
    const size_t looks = chip.changes.size();
    wait(1);
    EXPECT_TRUE(chip.running());
    EXPECT_TRUE(chip.answering());
    ASSERT_EQ(chip.changes.size(), looks + 1);
    EXPECT_EQ(chip.changes.back(), first_pins(20)) << "at power-up the model takes every pin";
}

// Both supplies rise from 0 to 5 V over 100 us: they reach the 2.7 V of the operating
// range 54 us in, wherever the looks fall.
TEST_F(ChipBase, ThePowerUpTimeCountsFromWhereTheRisingSupplyEntersTheRange) {
    pins.set(kAvcc, 5.0, true, 100);
    set(kVcc, 5.0, true, 100);
    wait(54 + kDefaultPowerUpUs - 1);
    EXPECT_FALSE(chip.running());
    wait(1);
    EXPECT_TRUE(chip.running());

    // Falling again over 100 us: below the 2.0 V running minimum 60 us in. A look long
    // after sees the model told of the time first, then of the loss.
    set(kVcc, 0.0, true, 100);
    set(kAvcc, 0.0, true, 100);
    const uint64_t fell = pins.now + 61;
    chip.times.clear();
    wait(5000);
    EXPECT_FALSE(chip.running());
    EXPECT_EQ(chip.power_downs, 2) << "once at attach, once now";
    ASSERT_FALSE(chip.times.empty());
    EXPECT_EQ(chip.times.front(), fell);
}

TEST_F(ChipBase, ASupplyPassingThroughTheRangeTooFastNeverPowersTheChip) {
    // 5 V to 0 V within 20 us: inside 2.7..5.5 V for 9 us only.
    pins.set(kAvcc, 5.0, true);
    set(kVcc, 5.0, true);
    set(kVcc, 0.0, true, 20);
    wait(kDefaultPowerUpUs * 2);
    EXPECT_FALSE(chip.running());
}

TEST_F(ChipBase, PowerLossReleasesTheOutputsAndTellsTheModel) {
    power(5.0);
    chip.drive(kData[0], 0);
    ASSERT_EQ(pins.driven[kData[0]], 0);
    const int before = chip.power_downs;
    set(kVcc, 1.0);
    EXPECT_EQ(chip.power_downs, before + 1);
    EXPECT_EQ(pins.driven[kData[0]], -1);
    set(kVcc, 0.5);
    EXPECT_EQ(chip.power_downs, before + 1) << "once per loss";
}

TEST(OperationTimes, MostNearTypicalATailUpToTheMaximumTheSlowShareAtIt) {
    struct Case {
        const char* what;
        double slow_rate;
        double typical_share;  // the typical time
        double max_share;      // exactly the maximum
    };
    const Case cases[] = {
        {"no slow fault", 0.0, 1.0 - kOperationTailShare, 0.0},
        {"a quarter slow", 0.25, 0.75 * (1.0 - kOperationTailShare), 0.25},
        {"all slow", 1.0, 0.0, 1.0},
    };
    constexpr uint64_t kTyp = 700'000, kMax = 15'000'000;  // a sector erase
    constexpr int kCount = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PartFaults faults;
        faults.slow_rate = c.slow_rate;
        int typical = 0, at_max = 0, above = 0;
        for (int i = 0; i < kCount; ++i) {
            const uint64_t us = operation_us(kTyp, kMax, TimedOperation::sector_erase, i, faults);
            ASSERT_GE(us, kTyp);
            ASSERT_LE(us, kMax);
            typical += us == kTyp;
            at_max += us == kMax;
            above += us > kTyp && us < kMax;
        }
        EXPECT_NEAR(typical, c.typical_share * kCount, 0.02 * kCount);
        EXPECT_NEAR(at_max, c.max_share * kCount, 0.02 * kCount);
        if (c.slow_rate < 1.0) {
            EXPECT_GT(above, 0) << "a tail between typical and maximum";
        }
    }
}

TEST(OperationTimes, TheSeedPicksTheTimesEachKindCountsItsOwn) {
    PartFaults seven, eight;
    seven.slow_seed = 7;
    eight.slow_seed = 8;
    seven.slow_rate = eight.slow_rate = 0.1;
    int differ = 0, kinds_differ = 0;
    for (uint64_t i = 0; i < 1000; ++i) {
        const uint64_t us = operation_us(7, 300, TimedOperation::write, i, seven);
        EXPECT_EQ(us, operation_us(7, 300, TimedOperation::write, i, seven));
        differ += us != operation_us(7, 300, TimedOperation::write, i, eight);
        kinds_differ += us != operation_us(7, 300, TimedOperation::chip_erase, i, seven);
    }
    // About a third of the operations of two streams differ: 19 % of each are slow or
    // in the tail, the rest take the typical time.
    EXPECT_GT(differ, 200);
    EXPECT_GT(kinds_differ, 200);
    EXPECT_EQ(operation_us(300, 300, TimedOperation::write, 0, seven), 300u)
        << "a fixed time stays fixed";
}

TEST_F(ChipBase, NextOperationTimesFollowTheFunctionKindByKind) {
    chip.faults().slow_seed = 3;
    std::vector<uint64_t> writes;
    for (uint64_t i = 0; i < 5; ++i) {
        writes.push_back(chip.next_operation_us(7, 300, TimedOperation::write));
        EXPECT_EQ(chip.next_operation_us(8'000'000, 64'000'000, TimedOperation::chip_erase),
                  operation_us(8'000'000, 64'000'000, TimedOperation::chip_erase, i, chip.faults()));
    }
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(writes[i], operation_us(7, 300, TimedOperation::write, i, chip.faults()));
}

TEST_F(ChipBase, TheModelHearsWhichPinsChanged) {
    ASSERT_FALSE(chip.changes.empty());
    EXPECT_EQ(chip.changes.front(), first_pins(20)) << "at attach, every pin";
    chip.pins_changed(pin_bit(3) | pin_bit(7));
    EXPECT_EQ(chip.changes.back(), pin_bit(3) | pin_bit(7));
}

TEST_F(ChipBase, DamageNamesThePinBeyondItsRatingOnceAndStopsTheModel) {
    struct Case {
        int pin;
        double volts;
        const char* record;
    };
    const Case cases[] = {
        {kVcc, 7.0, "TESTCHIP damaged: VCC at 7.0 V above its absolute maximum 6.6 V"},
        {kVpp, 13.5, "TESTCHIP damaged: RST/VPP at 13.5 V above its absolute maximum 13.0 V"},
        {3, 6.5, "TESTCHIP damaged: pin 3 at 6.5 V above its absolute maximum 6.0 V"},
    };
    for (const Case& c : cases) {
        TestChip part;
        StandIn socket;
        part.attach(&socket);
        socket.set(c.pin, c.volts, true);
        part.pins_changed(pin_bit(c.pin));
        EXPECT_GT(c.volts, part.max_voltage(c.pin));
        part.set_damaged(true);
        part.set_damaged(true);
        EXPECT_EQ(socket.faults, std::vector<std::string>{c.record});
        EXPECT_EQ(part.damages, 1);
        EXPECT_TRUE(part.dirty());
        part.attach(nullptr);
    }
    EXPECT_DOUBLE_EQ(chip.max_voltage(kAvcc), 6.6);
    EXPECT_DOUBLE_EQ(chip.max_voltage(kVpp), 13.0);
    EXPECT_DOUBLE_EQ(chip.max_voltage(2), 6.0);
}

TEST_F(ChipBase, StateBitsAreKeptAsBinaryDigitsAndTakenBackAsBinaryOrHex) {
    struct Case {
        const char* name;
        const char* value;
        bool taken;
        const char* kept;
    };
    const Case cases[] = {
        {"lock", "101", true, "101"},   {"lock", "0x3", true, "011"}, {"lock", "7", true, "111"},
        {"lock", "8", false, "111"},    {"lock", "0101", false, "111"}, {"fuse", "1001", true, "1001"},
        {"fuse", "0xA", true, "1010"},  {"fuse", "10", false, "1010"}, {"fuse", "", false, "1010"},
        {"protect", "1", false, "1010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        EXPECT_EQ(chip.set_state(c.name, c.value), c.taken);
        if (std::string(c.name) != "protect") {
            EXPECT_EQ(chip.state().at(c.name), c.kept);
        }
    }
    EXPECT_EQ(chip.state_bits(chip.fuse_), 0xAu);
    chip.clear_dirty();
    EXPECT_TRUE(chip.set_state("lock", "111"));
    EXPECT_FALSE(chip.dirty()) << "an unchanged value";
}

TEST_F(ChipBase, SeveralMemoriesEachErasedAndNothingToSaveYet) {
    ASSERT_EQ(chip.memories().size(), 2u);
    EXPECT_EQ(chip.memories()[0].name, "code");
    EXPECT_EQ(chip.memories()[0].bytes, std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(chip.memories()[1].name, "eeprom");
    EXPECT_EQ(chip.memories()[1].bytes, std::vector<uint8_t>(8, 0x00));
    EXPECT_EQ(chip.memories()[1].erased, 0x00);
    EXPECT_FALSE(chip.dirty());
}

TEST_F(ChipBase, ADeadChipNeitherRunsNorDrives) {
    chip.faults().dead = true;
    power(5.0);
    EXPECT_FALSE(chip.running());
    EXPECT_FALSE(chip.answering());
    chip.start_read(8);
    chip.drive_word(kData, 0x5A, true);
    EXPECT_EQ(data(), -1);
}

TEST_F(ChipBase, TheFlipFaultFlipsOneBitOfAMemoryWordPerRead) {
    power(5.0);
    chip.faults().flip_rate = 1.0;
    for (int read = 0; read < 20; ++read) {
        chip.start_read(8);
        chip.drive_word(kData, 0xFF, false);
        EXPECT_EQ(data(), 0xFF) << "status and codes are not memory";
        chip.drive_word(kData, 0xFF, true);
        EXPECT_EQ(std::popcount(static_cast<unsigned>(~data() & 0xFF)), 1) << "read " << read;
    }
    // A serial line shows the word a bit at a time, with the same flipped bit.
    chip.start_read(14);
    int zeros = 0;
    for (int bit = 0; bit < 14; ++bit) {
        chip.drive_word(std::span<const int>(&kData[0], 1), 0x3FFF, true, bit);
        zeros += pins.driven[kData[0]] == 0;
    }
    EXPECT_EQ(zeros, 1);

    chip.faults().flip_rate = 0.0;
    chip.start_read(8);
    chip.drive_word(kData, 0xA5, true);
    EXPECT_EQ(data(), 0xA5);
}

}  // namespace
}  // namespace lw::sim
