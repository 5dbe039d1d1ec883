// The AT89S8253 part on a stand-in socket: the programming mode's entry conditions,
// page writes, erase, lock bits and fuses, the outputs and the faults it honours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "sim/parts/at89s8253.h"

namespace lw::sim {
namespace {

namespace pin = s8253_pin;
namespace sheet = s8253_datasheet;

constexpr double kHigh = 5.0;  // the card's TTL high
constexpr double kClockHz = 2e6;

// Every pin at the voltage the test set, from a supply or through a pull-up; the part's
// outputs win where it drives, and a part output against a pin the test forces is
// contention.
class StandIn final : public PartPins {
public:
    StandIn() {
        volts_.fill(kHigh);
        volts_[pin::gnd] = 0.0;
        supplied_[pin::gnd] = true;
        volts_[pin::vcc] = 0.0;
        drive_.fill(-1);
    }
    double voltage(int p) const override {
        if (drive_[p] >= 0) return drive_[p] ? kHigh : 0.0;
        return volts_[p];
    }
    bool level(int p) const override { return clock_hz(p) > 0 || voltage(p) > 1.4; }
    bool supplied(int p) const override { return drive_[p] < 0 && supplied_[p]; }
    double clock_hz(int p) const override { return p == pin::xtal1 ? xtal_hz : 0.0; }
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
    double xtal_hz = 0.0;
    std::vector<std::string> faults;
    std::set<int> contention;

private:
    std::array<double, 41> volts_{};
    std::array<int, 41> drive_{};
    std::array<bool, 41> forced_{};
    std::array<bool, 41> supplied_{};
};

// A part in the stand-in socket, brought into its programming mode as the programs do.
class Bench {
public:
    Bench() : part(make_at89s8253_part()) { part->attach(&pins); }
    ~Bench() { part->attach(nullptr); }

    void set(int p, double volts, bool supplied = false) {
        pins.set(p, volts, false, supplied);
        part->pins_changed(pin_bit(p));
    }
    void level(int p, bool high) { set(p, high ? kHigh : 0.0); }
    void clock(double hz) {
        pins.xtal_hz = hz;
        part->pins_changed(pin_bit(pin::xtal1));
    }
    void wait(uint64_t us) {
        pins.now += us;
        part->update();
    }

    // VCC, RST high, the clock, PSEN low, EA/VPP at vpp; then the power-up time.
    void enter(double vcc = 5.0, double vpp = 12.0, uint64_t settle_us = sheet::kPowerUpUs) {
        set(pin::vcc, vcc, true);
        level(pin::rst, true);
        clock(kClockHz);
        level(pin::psen, false);
        level(pin::prog, true);
        set(pin::ea, vpp, vpp > kHigh);
        wait(settle_us);
    }

    void mode(uint8_t code) {
        for (size_t i = 0; i < pin::mode.size(); ++i) level(pin::mode[i], (code >> i) & 1);
    }
    void address(uint32_t a) {
        for (size_t i = 0; i < pin::address.size(); ++i) level(pin::address[i], (a >> i) & 1);
    }
    void force_data(uint8_t d) {
        for (size_t i = 0; i < pin::data.size(); ++i) {
            pins.set(pin::data[i], (d >> i) & 1 ? kHigh : 0.0, true, false);
            part->pins_changed(pin_bit(pin::data[i]));
        }
    }
    void release_data() {
        for (int p : pin::data) {
            pins.set(p, kHigh, false, false);
            part->pins_changed(pin_bit(p));
        }
    }
    void pulse() {
        level(pin::prog, false);
        wait(2);
        level(pin::prog, true);
    }
    // One byte as the programs send it: address, data, PROG pulse, then the gap to the
    // next byte.
    void send(uint32_t a, uint8_t d) {
        address(a);
        force_data(d);
        pulse();
        wait(100);
    }
    // The bytes of a page from a in one burst, then the wait until RDY/BSY is high again
    // (bounded); returns how long the part was busy after the last byte.
    uint64_t write_page(uint8_t mode_code, uint32_t a, const std::vector<uint8_t>& bytes) {
        mode(mode_code);
        for (size_t i = 0; i < bytes.size(); ++i) send(a + static_cast<uint32_t>(i), bytes[i]);
        release_data();
        return wait_ready();
    }
    uint64_t wait_ready(uint64_t limit_us = 1'000'000) {
        uint64_t waited = 0;
        while (!rdy() && waited < limit_us) {
            wait(100);
            waited += 100;
        }
        return waited;
    }
    bool rdy() const { return !pins.driven(pin::rdy) || pins.level(pin::rdy); }

    uint8_t read(uint8_t mode_code, uint32_t a) {
        release_data();
        mode(mode_code);
        address(a);
        uint8_t d = 0;
        for (size_t i = 0; i < pin::data.size(); ++i)
            if (pins.level(pin::data[i])) d |= static_cast<uint8_t>(1u << i);
        return d;
    }
    bool drives_data() const {
        for (int p : pin::data)
            if (pins.driven(p)) return true;
        return false;
    }
    void command(uint8_t mode_code, uint8_t data) {
        mode(mode_code);
        force_data(data);
        pulse();
        release_data();
        wait_ready();
    }

    std::vector<uint8_t>& code() { return part->memories()[0].bytes; }
    std::vector<uint8_t>& eeprom() { return part->memories()[1].bytes; }
    std::string state(const char* name) { return part->state().at(name); }

    StandIn pins;
    std::unique_ptr<Part> part;
};

constexpr uint8_t kWriteCode = 0x1E, kWriteData = 0x1A, kReadCode = 0x1C, kReadData = 0x18,
                  kErase = 0x05, kWriteLock = 0x0D, kWriteFuse = 0x16, kReadLock = 0x07,
                  kReadFuse = 0x17, kReadId = 0x04;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37);
    return bytes;
}

TEST(At89s8253Part, Fresh_ErasedWithLockBitsUnprogrammedAndTheRegistryNamesIt) {
    Bench bench;
    EXPECT_EQ(bench.part->type_name(), "AT89S8253");
    EXPECT_EQ(bench.part->pin_count(), 40);
    ASSERT_EQ(bench.part->memories().size(), 2u);
    EXPECT_EQ(bench.part->memories()[0].name, "code");
    EXPECT_EQ(bench.code().size(), 0x3000u);
    EXPECT_EQ(bench.part->memories()[1].name, "eeprom");
    EXPECT_EQ(bench.eeprom().size(), 0x800u);
    EXPECT_EQ(bench.state("lock"), "111");
    EXPECT_EQ(bench.state("fuses"), "0000");
    EXPECT_FALSE(bench.part->dirty());
    const PartModel* model = find_part_model("at89s8253");
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->package, "DIP40");
}

TEST(At89s8253Part, Signature_ReadInTheIdMode) {
    Bench bench;
    bench.enter();
    EXPECT_EQ(bench.read(kReadId, 0x030), 0x1E);
    EXPECT_EQ(bench.read(kReadId, 0x031), 0x73);
    EXPECT_EQ(bench.read(kReadId, 0x7FF), 0x73);
}

// Each condition of the programming mode taken away in turn: the part neither reads
// out nor takes a page.
TEST(At89s8253Part, ProgrammingMode_NeedsVccRstClockPsenLowAndItsPowerUpTime) {
    struct Case {
        const char* name;
        uint64_t settle_us;
        void (*spoil)(Bench&);
    };
    constexpr uint64_t kUp = sheet::kPowerUpUs;
    const Case cases[] = {
        {"power-up time not over", kUp - 1, [](Bench&) {}},
        {"no clock on XTAL1", kUp, [](Bench& b) { b.clock(0); }},
        {"clock above 24 MHz", kUp, [](Bench& b) { b.clock(30e6); }},
        {"RST low", kUp, [](Bench& b) { b.level(pin::rst, false); }},
        {"PSEN high", kUp, [](Bench& b) { b.level(pin::psen, true); }},
        {"VCC below its range", kUp, [](Bench& b) { b.set(pin::vcc, 2.5, true); }},
        {"VCC through a pull-up only", kUp, [](Bench& b) { b.set(pin::vcc, 5.0, false); }},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.enter(5.0, 12.0, c.settle_us);
        c.spoil(bench);
        bench.code()[0x10] = 0x42;
        EXPECT_EQ(bench.read(kReadCode, 0x10), 0xFF) << c.name;
        EXPECT_FALSE(bench.drives_data()) << c.name;
        bench.write_page(kWriteCode, 0x40, {0x00});
        EXPECT_TRUE(bench.rdy()) << c.name;
        bench.wait(100'000);
        EXPECT_EQ(bench.code()[0x40], 0xFF) << c.name;
    }
}

TEST(At89s8253Part, PageWrite_BusyFromTheFirstByteAndWrittenWhenTheLoadWindowCloses) {
    Bench bench;
    bench.enter();
    const std::vector<uint8_t> bytes = pattern(64, 3);
    bench.mode(kWriteCode);
    bench.send(0x0FC0, bytes[0]);
    EXPECT_FALSE(bench.rdy()) << "busy from the first byte of the page";
    for (uint32_t i = 1; i < 64; ++i) bench.send(0x0FC0 + i, bytes[i]);
    bench.release_data();
    EXPECT_EQ(bench.code()[0x0FC0], 0xFF) << "nothing written while the page loads";
    const uint64_t busy = bench.wait_ready();
    EXPECT_GE(busy, sheet::kPageLoadWindowUs + sheet::kWriteTypUs - 200);
    EXPECT_LE(busy, sheet::kPageLoadWindowUs + sheet::kWriteMaxUs + 100);
    EXPECT_EQ(std::vector<uint8_t>(bench.code().begin() + 0x0FC0, bench.code().begin() + 0x1000), bytes);
    EXPECT_EQ(bench.code()[0x0FBF], 0xFF);
    EXPECT_EQ(bench.code()[0x1000], 0xFF);
    EXPECT_EQ(bench.read(kReadCode, 0x0FC5), bytes[5]);
    EXPECT_TRUE(bench.part->dirty());
}

TEST(At89s8253Part, PageWrite_APartPageWritesOnlyItsBytes) {
    Bench bench;
    bench.enter();
    bench.write_page(kWriteCode, 0x0040, pattern(36, 9));
    EXPECT_EQ(bench.code()[0x0040 + 35], pattern(36, 9)[35]);
    EXPECT_EQ(bench.code()[0x0040 + 36], 0xFF);
}

TEST(At89s8253Part, PageWrite_WithoutAnEraseOnlyClearsBits) {
    Bench bench;
    bench.enter();
    bench.write_page(kWriteCode, 0x0000, {0xF0});
    bench.write_page(kWriteCode, 0x0000, {0x0F});
    EXPECT_EQ(bench.code()[0], 0x00);
    bench.write_page(kWriteData, 0x3000, {0xA5});
    bench.write_page(kWriteData, 0x3000, {0x5A});
    EXPECT_EQ(bench.eeprom()[0], 0x00);
}

TEST(At89s8253Part, DataPage_ThirtyTwoBytesOfEepromOnTheLowElevenAddressBits) {
    Bench bench;
    bench.enter();
    const std::vector<uint8_t> bytes = pattern(32, 77);
    bench.write_page(kWriteData, 0x07E0, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bench.eeprom().begin() + 0x7E0, bench.eeprom().end()), bytes);
    EXPECT_EQ(bench.code()[0x07E0], 0xFF);
    EXPECT_EQ(bench.read(kReadData, 0x07E1), bytes[1]);
}

TEST(At89s8253Part, Writes_NeedTwelveVoltsOnEaVpp) {
    for (double vpp : {5.0, 11.0, 13.0}) {
        Bench bench;
        bench.enter(5.0, vpp);
        bench.mode(kWriteCode);
        bench.send(0, 0x00);
        EXPECT_TRUE(bench.rdy()) << vpp << " V";
        bench.wait(100'000);
        EXPECT_EQ(bench.code()[0], 0xFF) << vpp << " V";
    }
    Bench bench;
    bench.enter(5.0, 11.6);
    bench.write_page(kWriteCode, 0, {0x12});
    EXPECT_EQ(bench.code()[0], 0x12);
}

TEST(At89s8253Part, Pulses_WhileBusyAreIgnored) {
    Bench bench;
    bench.enter();
    bench.mode(kWriteCode);
    bench.send(0x0000, 0x11);
    bench.wait(sheet::kPageLoadWindowUs);  // the first page is being written now
    bench.send(0x0040, 0x22);             // a program that did not wait for ready
    bench.release_data();
    bench.wait_ready();
    EXPECT_EQ(bench.code()[0x0000], 0x11);
    EXPECT_EQ(bench.code()[0x0040], 0xFF);
}

TEST(At89s8253Part, ChipErase_SetsCodeDataAndLockBitsBackAndKeepsTheFuses) {
    Bench bench;
    bench.enter();
    bench.write_page(kWriteCode, 0x2FC0, pattern(64, 1));
    bench.write_page(kWriteData, 0x0000, pattern(32, 2));
    bench.command(kWriteFuse, 0x0A);
    bench.command(kWriteLock, 0x04);
    EXPECT_EQ(bench.state("lock"), "100");
    bench.mode(kErase);
    bench.pulse();
    EXPECT_FALSE(bench.rdy());
    const uint64_t busy = bench.wait_ready();
    EXPECT_GE(busy, sheet::kEraseTypUs - 200);
    EXPECT_LE(busy, sheet::kEraseMaxUs + 100);
    EXPECT_EQ(std::count(bench.code().begin(), bench.code().end(), 0xFF), 0x3000);
    EXPECT_EQ(std::count(bench.eeprom().begin(), bench.eeprom().end(), 0xFF), 0x800);
    EXPECT_EQ(bench.state("lock"), "111");
    EXPECT_EQ(bench.state("fuses"), "1010");
}

TEST(At89s8253Part, LockAndFuses_WrittenAndReadBack) {
    Bench bench;
    bench.enter();
    bench.command(kWriteFuse, 0xF5);
    EXPECT_EQ(bench.read(kReadFuse, 0) & 0x0F, 0x05);
    bench.command(kWriteFuse, 0x02);  // fuses go both ways
    EXPECT_EQ(bench.read(kReadFuse, 0) & 0x0F, 0x02);
    bench.command(kWriteLock, 0xFE);
    EXPECT_EQ(bench.read(kReadLock, 0) & 0x07, 0x06);
    bench.command(kWriteLock, 0xFF);  // a lock bit stays programmed
    EXPECT_EQ(bench.read(kReadLock, 0) & 0x07, 0x06);
    EXPECT_EQ(bench.state("lock"), "110");
    EXPECT_EQ(bench.state("fuses"), "0010");
}

TEST(At89s8253Part, LockBit1_StopsFurtherProgrammingButNotReading) {
    Bench bench;
    bench.enter();
    bench.write_page(kWriteCode, 0, {0x5A});
    bench.command(kWriteLock, 0x06);  // MOVC protection
    bench.write_page(kWriteCode, 0, {0x00});
    bench.write_page(kWriteData, 0x3000, {0x00});
    EXPECT_EQ(bench.code()[0], 0x5A);
    EXPECT_EQ(bench.eeprom()[0], 0xFF);
    EXPECT_EQ(bench.read(kReadCode, 0), 0x5A);
}

TEST(At89s8253Part, VerifyLock_HidesTheMemoriesAndSignatureButShowsLockAndFuses) {
    Bench bench;
    bench.enter();
    bench.write_page(kWriteCode, 0, {0x00});
    bench.write_page(kWriteData, 0x3000, {0x00});
    bench.command(kWriteFuse, 0x03);
    bench.command(kWriteLock, 0x04);  // MOVC & VERIFY
    for (uint8_t mode : {kReadCode, kReadData, kReadId}) {
        EXPECT_EQ(bench.read(mode, 0), 0xFF) << "mode " << int{mode};
        EXPECT_FALSE(bench.drives_data()) << "mode " << int{mode};
    }
    EXPECT_EQ(bench.read(kReadLock, 0) & 0x07, 0x04);
    EXPECT_EQ(bench.read(kReadFuse, 0) & 0x0F, 0x03);
}

TEST(At89s8253Part, DataPins_DrivenOnlyInReadModesSoAProgrammerDrivingThemIsContention) {
    Bench bench;
    bench.enter();
    bench.mode(kWriteCode);
    bench.force_data(0x00);
    EXPECT_FALSE(bench.drives_data());
    EXPECT_TRUE(bench.pins.contention.empty());
    bench.mode(kReadCode);  // the programmer still drives P0
    EXPECT_FALSE(bench.pins.contention.empty());
}

TEST(At89s8253Part, RdyBsy_ReleasedOutsideTheProgrammingReset) {
    Bench bench;
    bench.enter();
    bench.mode(kWriteCode);
    bench.send(0, 0x00);
    EXPECT_TRUE(bench.pins.driven(pin::rdy));
    bench.level(pin::rst, false);
    EXPECT_FALSE(bench.pins.driven(pin::rdy));
}

TEST(At89s8253Part, PowerLost_DuringAWriteLeavesTheCellsAsTheyWere) {
    Bench bench;
    bench.enter();
    bench.mode(kWriteCode);
    bench.send(0x100, 0x00);
    bench.wait(sheet::kPageLoadWindowUs + 1000);
    bench.set(pin::vcc, 0.0, true);
    bench.wait(100'000);
    EXPECT_EQ(bench.code()[0x100], 0xFF);
    EXPECT_FALSE(bench.pins.driven(pin::rdy));
}

TEST(At89s8253Part, BusyStuck_RdyStaysLowAndNothingIsWritten) {
    Bench bench;
    bench.part->faults().busy_stuck = true;
    bench.enter();
    bench.mode(kWriteCode);
    bench.send(0, 0x00);
    bench.release_data();
    EXPECT_EQ(bench.wait_ready(2'000'000), 2'000'000u);
    EXPECT_FALSE(bench.rdy());
    EXPECT_EQ(bench.code()[0], 0xFF);
}

TEST(At89s8253Part, WeakCells_KeepTheirValue) {
    Bench bench;
    bench.part->faults().weak_cells = {0x21};
    bench.enter();
    bench.write_page(kWriteCode, 0x20, {0x00, 0x00, 0x00});
    EXPECT_EQ(bench.code()[0x20], 0x00);
    EXPECT_EQ(bench.code()[0x21], 0xFF);
    EXPECT_EQ(bench.code()[0x22], 0x00);
}

TEST(At89s8253Part, DeadPart_NeverAnswers) {
    Bench bench;
    bench.part->faults().dead = true;
    bench.enter();
    bench.code()[0] = 0x00;
    EXPECT_EQ(bench.read(kReadCode, 0), 0xFF);
    EXPECT_FALSE(bench.drives_data());
}

// Most writes take the typical time and some more, up to the maximum; the same
// operations take the same times in every run.
TEST(At89s8253Part, WriteTimes_SeededMostlyTypicalWithATailToTheMaximum) {
    auto busy_times = [] {
        Bench bench;
        bench.enter();
        std::vector<uint64_t> times;
        for (uint32_t page = 0; page < 60; ++page)
            times.push_back(bench.write_page(kWriteCode, page * 64, {0x00}));
        return times;
    };
    const std::vector<uint64_t> times = busy_times();
    const uint64_t floor = sheet::kPageLoadWindowUs + sheet::kWriteTypUs;
    size_t longer = 0;
    for (uint64_t t : times) {
        EXPECT_GE(t + 200, floor);
        EXPECT_LE(t, sheet::kPageLoadWindowUs + sheet::kWriteMaxUs + 100);
        longer += t > floor + 100;
    }
    EXPECT_GT(longer, 0u);
    EXPECT_LT(longer, times.size() / 2);
    EXPECT_EQ(busy_times(), times);
}

}  // namespace
}  // namespace lw::sim
