// The AT89C1051, AT89C2051 and AT89C4051 on a stand-in socket: the registry rows, the
// programming sequence of the datasheet, the seeded write time on RDY/BSY, power-up,
// the supply ranges, NOR semantics, chip erase, the lock bits, the signature bytes,
// P1 driven only in the read modes, and the injected faults.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/parts/at89cx051.h"

namespace lw::sim {
namespace {

namespace pin = at89cx051_pin;
constexpr double kHigh = 5.0;  // the card's TTL high

// Every pin at the voltage the test set: forced (a supply, or the TTL driver low) or
// pulled up; the part's outputs win over a pull-up, a forced pin over the part, which
// is logged as contention.
class StandIn final : public PartPins {
public:
    StandIn() {
        volts_.fill(kHigh);
        drive_.fill(-1);
        set(pin::gnd, 0.0, true, true);
        set(pin::vcc, 0.0, true, true);
    }
    double voltage(int p) const override {
        if (!forced_[p] && drive_[p] >= 0) return drive_[p] ? kHigh : 0.0;
        return volts_[p];
    }
    bool level(int p) const override { return voltage(p) > 1.4; }
    bool supplied(int p) const override { return supplied_[p]; }
    double clock_hz(int) const override { return 0.0; }
    uint64_t now_us() const override { return now; }
    void drive(int p, int level) override {
        drive_[p] = level;
        if (level >= 0 && forced_[p]) contention.insert(p);
    }
    void fault(const std::string& what) override { faults.push_back(what); }

    void set(int p, double volts, bool forced, bool supplied) {
        volts_[p] = volts;
        forced_[p] = forced;
        supplied_[p] = supplied;
        if (forced && drive_[p] >= 0) contention.insert(p);
    }
    bool driven(int p) const { return drive_[p] >= 0; }

    uint64_t now = 0;
    std::vector<std::string> faults;
    std::set<int> contention;  // pins the part drove while the programmer forced them

private:
    std::array<double, 21> volts_{};
    std::array<int, 21> drive_{};
    std::array<bool, 21> forced_{};
    std::array<bool, 21> supplied_{};
};

// A part in the stand-in socket, driven as the datasheet's programming sequence asks;
// every pin change takes a microsecond, like a port access.
class Bench {
public:
    explicit Bench(const std::string& type) : part(make_at89cx051_part(type)) {
        part->attach(&pins);
        level(pin::rst_vpp, false);
        level(pin::xtal1, false);
    }
    ~Bench() { part->attach(nullptr); }

    void set(int p, double volts, bool forced, bool supplied) {
        pins.now += 1;
        pins.set(p, volts, forced, supplied);
        part->pins_changed(pin_bit(p));
        if (supplied && volts > part->max_voltage(p)) part->set_damaged(true);
    }
    // A logic level as the card's TTL driver gives it: low forced, high pulled up.
    void level(int p, bool high) { set(p, high ? kHigh : 0.0, !high, false); }
    void power(double vcc) { set(pin::vcc, vcc, true, true); }
    void vpp(bool on) {
        if (on) set(pin::rst_vpp, 12.0, true, true);
        else level(pin::rst_vpp, true);
    }
    void wait(uint64_t us) {
        pins.now += us;
        part->update();
    }
    // Powered, past the power-up time, RST raised: the counter is at 0.
    void enter(double vcc = 5.0) {
        power(vcc);
        wait(at89cx051_timing::kPowerUpUs);
        level(pin::prog, true);
        level(pin::rst_vpp, true);
    }
    void reset_counter() {
        level(pin::rst_vpp, false);
        level(pin::rst_vpp, true);
    }
    void next_address(uint32_t n = 1) {
        for (uint32_t i = 0; i < n; ++i) {
            level(pin::xtal1, true);
            level(pin::xtal1, false);
        }
    }
    void mode(uint8_t code) {
        for (size_t i = 0; i < pin::mode.size(); ++i) level(pin::mode[i], (code >> i) & 1);
    }
    void data(uint8_t byte) {
        for (size_t i = 0; i < pin::p1.size(); ++i) level(pin::p1[i], (byte >> i) & 1);
    }
    bool ready() {
        part->update();
        return pins.level(pin::rdy);
    }
    // The datasheet's write: data on P1, RST/VPP to 12 V, one PROG pulse, wait for
    // RDY/BSY, RST/VPP back to the logic high level. Returns how long RDY/BSY was low.
    uint64_t write(uint8_t code, uint8_t byte) {
        mode(code);
        data(byte);
        vpp(true);
        wait(20);
        level(pin::prog, false);
        level(pin::prog, true);
        const uint64_t rose = pins.now;
        uint64_t busy_until = rose;
        for (int poll = 0; poll < 100 && !ready(); ++poll) {
            wait(100);
            busy_until = pins.now;
        }
        wait(20);
        vpp(false);
        data(0xFF);
        return busy_until - rose;
    }
    void chip_erase() {
        mode(1);
        vpp(true);
        wait(10);
        level(pin::prog, false);
        wait(10'000);
        level(pin::prog, true);
        wait(10);
        vpp(false);
    }
    // P1 in a read mode, as the pull-ups show it where the part lets it float.
    uint8_t read(uint8_t code = 12) {
        data(0xFF);
        mode(code);
        part->update();
        uint8_t byte = 0;
        for (size_t i = 0; i < pin::p1.size(); ++i)
            if (pins.level(pin::p1[i])) byte |= static_cast<uint8_t>(1u << i);
        mode(1);
        return byte;
    }
    bool drives_p1() const {
        for (int p : pin::p1)
            if (pins.driven(p)) return true;
        return false;
    }
    std::vector<uint8_t>& code() { return part->memories().front().bytes; }

    StandIn pins;
    std::unique_ptr<Part> part;
};

class At89cx051Part : public testing::TestWithParam<At89cx051Type> {};

std::string type_name(const testing::TestParamInfo<At89cx051Type>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryType, At89cx051Part, testing::ValuesIn(kAt89cx051Types), type_name);

TEST_P(At89cx051Part, IsRegisteredAsADip20WithItsCodeMemoryErasedAndNoLockBits) {
    const PartModel* model = find_part_model(GetParam().name);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->package, "DIP20");
    EXPECT_EQ(model->pin_count, 20);
    std::unique_ptr<Part> part = model->create();
    ASSERT_EQ(part->memories().size(), 1u);
    EXPECT_EQ(part->memories()[0].name, "code");
    EXPECT_EQ(part->memories()[0].bytes, std::vector<uint8_t>(GetParam().size, 0xFF));
    EXPECT_EQ(part->state(),
              (std::map<std::string, std::string>{{"lock_bit_1", "0"}, {"lock_bit_2", "0"}}));
}

TEST_P(At89cx051Part, ProgramsAndVerifiesEveryAddressTheCounterReaches) {
    Bench bench(GetParam().name);
    bench.enter();
    const uint32_t last = GetParam().size - 1;
    // Bytes at 000H, 001H and the last address; the counter then wraps to 000H.
    bench.write(14, 0x12);
    bench.next_address();
    bench.write(14, 0x34);
    bench.next_address(last - 1);
    bench.write(14, 0x56);
    EXPECT_EQ(bench.code()[0], 0x12);
    EXPECT_EQ(bench.code()[1], 0x34);
    EXPECT_EQ(bench.code()[last], 0x56);
    EXPECT_EQ(bench.code()[2], 0xFF);

    bench.reset_counter();
    EXPECT_EQ(bench.read(), 0x12);
    bench.next_address();
    EXPECT_EQ(bench.read(), 0x34);
    bench.next_address(last - 1);
    EXPECT_EQ(bench.read(), 0x56);
    bench.next_address();
    EXPECT_EQ(bench.read(), 0x12);
    EXPECT_TRUE(bench.pins.contention.empty());
}

TEST_P(At89cx051Part, SignatureBytesNameAtmelAndTheType) {
    Bench bench(GetParam().name);
    bench.enter();
    EXPECT_EQ(bench.read(0), 0x1E);
    bench.next_address();
    EXPECT_EQ(bench.read(0), GetParam().signature);
}

TEST(At89cx051, SelfTimedWritesTakeASeededTimeFromTypicalToMaximum) {
    Bench bench("AT89C2051"), again("AT89C2051");
    bench.enter();
    again.enter();
    int typical = 0, longer = 0;
    for (int i = 0; i < 200; ++i) {
        const uint64_t busy = bench.write(14, 0x00);
        EXPECT_EQ(again.write(14, 0x00), busy) << "write " << i << " is not reproducible";
        // Polled every 100 us: the time rounds up to the next poll.
        EXPECT_GE(busy, at89cx051_timing::kWriteTypUs);
        EXPECT_LE(busy, at89cx051_timing::kWriteMaxUs + 100);
        (busy <= at89cx051_timing::kWriteTypUs + 100 ? typical : longer) += 1;
        bench.next_address();
        again.next_address();
    }
    EXPECT_GT(typical, 100);
    EXPECT_GT(longer, 10);
}

TEST(At89cx051, RdyBsyIsLowOnlyWhileAWriteRuns) {
    Bench bench("AT89C2051");
    bench.enter();
    EXPECT_TRUE(bench.ready());
    bench.mode(14);
    bench.data(0x00);
    bench.vpp(true);
    bench.wait(20);
    bench.level(pin::prog, false);
    EXPECT_TRUE(bench.ready()) << "busy before PROG rose";
    bench.level(pin::prog, true);
    EXPECT_FALSE(bench.ready());
    bench.wait(at89cx051_timing::kWriteMaxUs);
    EXPECT_TRUE(bench.ready());
}

TEST(At89cx051, TakesNothingInUntilItsPowerUpTimeHasPassed) {
    Bench early("AT89C2051");
    early.code()[0] = 0x00;
    early.power(5.0);
    early.wait(at89cx051_timing::kPowerUpUs / 2);
    early.level(pin::prog, true);
    early.level(pin::rst_vpp, true);  // RST rises too soon: no programming mode
    early.wait(at89cx051_timing::kPowerUpUs);
    EXPECT_EQ(early.read(), 0xFF);
    EXPECT_FALSE(early.drives_p1());

    Bench in_time("AT89C2051");
    in_time.code()[0] = 0x00;
    in_time.enter();
    EXPECT_EQ(in_time.read(), 0x00);
}

// Reads answer across the operating range; writes and erase need 5 V +-10%.
TEST(At89cx051, AnswersFrom2Point7To6VoltsAndWritesFrom4Point5To5Point5Volts) {
    struct Case {
        double vcc;
        bool answers;
        bool writes;
    };
    const Case cases[] = {
        {2.6, false, false}, {2.7, true, false}, {3.0, true, false}, {4.4, true, false},
        {4.5, true, true},   {5.5, true, true},  {5.6, true, false}, {6.0, true, false},
        {6.1, false, false},
    };
    for (const Case& c : cases) {
        Bench bench("AT89C4051");
        bench.enter(c.vcc);
        EXPECT_EQ(bench.read(0) == 0x1E, c.answers) << c.vcc << " V";
        bench.write(14, 0x00);
        EXPECT_EQ(bench.code()[0] == 0x00, c.writes) << c.vcc << " V";
        bench.code()[1] = 0x00;
        bench.chip_erase();
        EXPECT_EQ(bench.code()[1] == 0xFF, c.writes) << c.vcc << " V";
    }
}

TEST(At89cx051, VccAbove7VoltsAndRstVppAbove13VoltsDamageThePart) {
    struct Case {
        int p;
        double volts;
        bool damaged;
        const char* record;
    };
    const Case cases[] = {
        {pin::vcc, 7.0, false, ""},
        {pin::vcc, 7.1, true, "AT89C2051 damaged: VCC at 7.1 V above its absolute maximum 7.0 V"},
        {pin::rst_vpp, 13.0, false, ""},
        {pin::rst_vpp, 13.1, true,
         "AT89C2051 damaged: RST/VPP at 13.1 V above its absolute maximum 13.0 V"},
        {pin::prog, 7.1, true, "AT89C2051 damaged: pin 6 at 7.1 V above its absolute maximum 7.0 V"},
    };
    for (const Case& c : cases) {
        Bench bench("AT89C2051");
        bench.enter();
        bench.set(c.p, c.volts, true, true);
        EXPECT_EQ(bench.part->damaged(), c.damaged) << c.p << " at " << c.volts;
        EXPECT_EQ(bench.pins.faults, c.damaged ? std::vector<std::string>{c.record}
                                               : std::vector<std::string>{});
    }
}

TEST(At89cx051, WritesOnlyClearBitsAndChipEraseSetsThemAgain) {
    Bench bench("AT89C1051");
    bench.enter();
    bench.write(14, 0xF0);
    bench.write(14, 0x3C);
    EXPECT_EQ(bench.read(), 0x30);
    bench.chip_erase();
    EXPECT_EQ(bench.code(), std::vector<uint8_t>(0x400, 0xFF));
    bench.write(14, 0x3C);
    EXPECT_EQ(bench.read(), 0x3C);
}

TEST(At89cx051, LockBit1StopsProgrammingLockBit2AlsoVerifyAndChipEraseClearsBoth) {
    Bench bench("AT89C2051");
    bench.enter();
    bench.write(14, 0x5A);
    bench.write(15, 0xFF);  // lock bit 1
    EXPECT_EQ(bench.part->state()["lock_bit_1"], "1");
    bench.next_address();
    bench.write(14, 0x00);
    EXPECT_EQ(bench.code()[1], 0xFF) << "programmed with lock bit 1 set";
    bench.reset_counter();
    EXPECT_EQ(bench.read(), 0x5A) << "lock bit 1 alone keeps verify";

    bench.write(3, 0xFF);  // lock bit 2
    EXPECT_EQ(bench.part->state()["lock_bit_2"], "1");
    EXPECT_EQ(bench.read(), 0xFF) << "P1 floats and reads as the pull-ups make it";
    EXPECT_FALSE(bench.drives_p1());

    bench.chip_erase();
    EXPECT_EQ(bench.part->state(),
              (std::map<std::string, std::string>{{"lock_bit_1", "0"}, {"lock_bit_2", "0"}}));
    bench.write(14, 0xA5);
    EXPECT_EQ(bench.read(), 0xA5);
}

TEST(At89cx051, DrivesP1OnlyInTheReadModes) {
    Bench bench("AT89C2051");
    bench.enter();
    for (uint8_t code = 0; code < 16; ++code) {
        bench.data(0xFF);
        bench.mode(code);
        const C051Op op = c051_decode(code);
        EXPECT_EQ(bench.drives_p1(), op == C051Op::read_code || op == C051Op::read_signature)
            << "mode code " << int(code);
    }
    // The programmer's data in a write mode meets no output of the part.
    bench.write(14, 0x00);
    EXPECT_TRUE(bench.pins.contention.empty());
}

TEST(At89cx051, ABusyLineStuckLowNeverEndsTheWrite) {
    Bench bench("AT89C2051");
    bench.part->faults().busy_stuck = true;
    bench.enter();
    EXPECT_GT(bench.write(14, 0x00), 9000u);
    bench.wait(1'000'000);
    EXPECT_FALSE(bench.ready());
    EXPECT_EQ(bench.code()[0], 0xFF);
}

TEST(At89cx051, AWeakCellKeepsItsBitsAndADeadPartDrivesNothing) {
    Bench weak("AT89C2051");
    weak.part->faults().weak_cells = {1};
    weak.enter();
    weak.next_address();
    weak.write(14, 0x00);
    EXPECT_EQ(weak.read(), 0xFF);

    Bench dead("AT89C2051");
    dead.part->faults().dead = true;
    dead.code()[0] = 0x00;
    dead.enter();
    EXPECT_EQ(dead.read(), 0xFF);
    EXPECT_FALSE(dead.drives_p1());
}

}  // namespace
}  // namespace lw::sim
