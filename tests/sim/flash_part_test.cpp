// The flash part on a stand-in socket: bus cycles from pin edges, embedded operations on
// the virtual clock, protection, supplies and injected faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/parts/chip.h"
#include "sim/parts/flash.h"

namespace lw::sim {
namespace {

constexpr double kHigh = 5.0;  // the card's TTL high

// The socket as a test drives it: every pin has the voltage the test set, from a supply
// or through a pull-up; the data pins are pulled up unless the test forces them, and the
// part's outputs win where it drives.
class TestPins final : public PartPins {
public:
    TestPins() {
        volts_.fill(kHigh);
        volts_[flash_pin::vss] = 0.0;
        volts_[flash_pin::vcc] = 0.0;
        supplied_[flash_pin::vss] = true;
        drive_.fill(-1);
    }
    double voltage(int pin) const override {
        if (drive_[pin] >= 0) return drive_[pin] ? volts_[flash_pin::vcc] : 0.0;
        return volts_[pin];
    }
    bool level(int pin) const override { return voltage(pin) > 1.4; }
    bool supplied(int pin) const override { return drive_[pin] < 0 && supplied_[pin]; }
    double clock_hz(int) const override { return 0.0; }
    uint64_t now_us() const override { return now; }
    void drive(int pin, int level) override {
        drive_[pin] = level;
        if (level >= 0 && forced_[pin]) contention.insert(pin);
    }
    void fault(const std::string& what) override { faults.push_back(what); }

    void set(int pin, double volts, bool forced, bool supplied) {
        volts_[pin] = volts;
        forced_[pin] = forced;
        supplied_[pin] = supplied;
        if (forced && drive_[pin] >= 0) contention.insert(pin);
    }
    bool driven(int pin) const { return drive_[pin] >= 0; }

    uint64_t now = 0;
    std::vector<std::string> faults;
    std::set<int> contention;  // data pins the part drove while the test forced them

private:
    std::array<double, 33> volts_{};
    std::array<int, 33> drive_{};
    std::array<bool, 33> forced_{};
    std::array<bool, 33> supplied_{};
};

// A part in the stand-in socket with the bus cycles of a programmer.
class Bench {
public:
    // Powered at vcc, or at the type's nominal supply when vcc is negative.
    explicit Bench(const char* type_name, double vcc = -1.0)
        : type(*find_flash_type(type_name)), part(make_flash_part(type_name)) {
        part->attach(&pins);
        power(vcc >= 0.0 ? vcc : type.vcc_min_mv >= 4500 ? 5.0 : 3.3);
    }
    ~Bench() { part->attach(nullptr); }

    // A pin pulled up or driven low by TTL, or held by a supply. Like the socket, a
    // supply beyond the pin's rating damages the part.
    void set(int pin, double volts, bool supplied = false) {
        pins.set(pin, volts, false, supplied);
        part->pins_changed(pin_bit(pin));
        if (supplied && volts > part->max_voltage(pin)) part->set_damaged(true);
    }
    void supply(int pin, double volts) { set(pin, volts, true); }
    void level(int pin, bool high) { set(pin, high ? kHigh : 0.0); }
    // VCC at vcc, and the part's VCC setup time passed.
    void power(double vcc) {
        supply(flash_pin::vcc, vcc);
        wait(kFlashVccSetupUs);
    }

    void address(uint32_t a) {
        for (size_t i = 0; i < flash_pin::address.size(); ++i)
            if (pins.level(flash_pin::address[i]) != (((a >> i) & 1) != 0))
                level(flash_pin::address[i], (a >> i) & 1);
    }
    void force_data(uint8_t d) {
        for (size_t i = 0; i < flash_pin::data.size(); ++i) {
            pins.set(flash_pin::data[i], (d >> i) & 1 ? kHigh : 0.0, true, false);
            part->pins_changed(pin_bit(flash_pin::data[i]));
        }
    }
    void release_data() {
        PinMask data = 0;
        for (int pin : flash_pin::data) {
            pins.set(pin, kHigh, false, false);
            data |= pin_bit(pin);
        }
        part->pins_changed(data);
    }
    uint8_t sample_data() const {
        uint8_t d = 0;
        for (size_t i = 0; i < flash_pin::data.size(); ++i)
            if (pins.level(flash_pin::data[i])) d |= static_cast<uint8_t>(1u << i);
        return d;
    }
    bool driving() const {
        for (int pin : flash_pin::data)
            if (pins.driven(pin)) return true;
        return false;
    }

    void write(uint32_t a, uint8_t d) {
        level(flash_pin::oe, true);
        address(a);
        force_data(d);
        level(flash_pin::ce, false);
        level(flash_pin::we, false);
        level(flash_pin::we, true);
        level(flash_pin::ce, true);
        release_data();
    }
    uint8_t read(uint32_t a) {
        address(a);
        level(flash_pin::we, true);
        level(flash_pin::ce, false);
        level(flash_pin::oe, false);
        part->update();
        const uint8_t d = sample_data();
        level(flash_pin::oe, true);
        level(flash_pin::ce, true);
        return d;
    }
    void wait(uint64_t us) {
        pins.now += us;
        part->update();
    }
    // Long enough for any program to end: its maximum time.
    void wait_program() { wait(type.program_max_us); }
    // The time the part's operation number index of a kind takes.
    uint64_t duration(TimedOperation kind, uint64_t index, uint64_t typ_us, uint64_t max_us) {
        return operation_us(typ_us, max_us, kind, index, part->faults());
    }

    void program(uint32_t a, uint8_t d) {
        write(0x555, 0xAA);
        write(0x2AA, 0x55);
        write(0x555, 0xA0);
        write(a, d);
    }
    void erase_prefix() {
        write(0x555, 0xAA);
        write(0x2AA, 0x55);
        write(0x555, 0x80);
        write(0x555, 0xAA);
        write(0x2AA, 0x55);
    }
    void sector_erase(uint32_t a) {
        erase_prefix();
        write(a, 0x30);
    }
    void chip_erase() {
        erase_prefix();
        write(0x555, 0x10);
    }

    // Two reads at a: toggling DQ6 means an embedded operation is running.
    bool busy(uint32_t a = 0) {
        const uint8_t first = read(a);
        return ((first ^ read(a)) & 0x40) != 0;
    }
    uint8_t& cell(uint32_t a) { return part->memories()[0].bytes[a]; }

    const FlashType& type;
    TestPins pins;
    std::unique_ptr<Part> part;
};

TEST(FlashTypes, EveryRowIsConsistentAndRegistered) {
    std::set<std::string> names;
    for (const FlashType& t : kFlashTypes) {
        SCOPED_TRACE(t.name);
        EXPECT_TRUE(names.insert(t.name).second);
        EXPECT_TRUE(t.size == 0x20000 || t.size == 0x40000 || t.size == 0x80000);
        EXPECT_EQ(1u << flash_sector_shift(t), t.size / 8);
        EXPECT_EQ(t.manufacturer_id, std::string(t.name).rfind("MX", 0) == 0 ? 0xC2 : 0x01);
        EXPECT_LT(t.vlko_mv, t.vcc_min_mv);
        EXPECT_LT(t.vcc_min_mv, t.vcc_max_mv);
        EXPECT_LT(t.vcc_max_mv, t.vcc_abs_max_mv);
        EXPECT_LE(t.vid_max_mv, t.high_voltage_abs_max_mv);
        EXPECT_LT(t.vcc_abs_max_mv, t.vid_min_mv);
        EXPECT_LT(t.program_typ_us, t.program_max_us);
        EXPECT_LT(t.sector_erase_typ_us, t.sector_erase_max_us);
        EXPECT_LT(t.chip_erase_typ_us, t.chip_erase_max_us);
    }
    const std::vector<PartModel> models = flash_part_models();
    ASSERT_EQ(models.size(), kFlashTypes.size());
    for (size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(kFlashTypes[i].name);
        EXPECT_STREQ(models[i].name, kFlashTypes[i].name);
        EXPECT_STREQ(models[i].package, "DIP32");
        EXPECT_EQ(models[i].pin_count, 32);
        std::unique_ptr<Part> part = models[i].create();
        EXPECT_EQ(part->type_name(), kFlashTypes[i].name);
        EXPECT_EQ(part->pin_count(), 32);
        ASSERT_EQ(part->memories().size(), 1u);
        const Memory& flash = part->memories()[0];
        EXPECT_EQ(flash.name, "flash");
        EXPECT_EQ(flash.erased, 0xFF);
        ASSERT_EQ(flash.bytes.size(), kFlashTypes[i].size);
        EXPECT_EQ(std::count(flash.bytes.begin(), flash.bytes.end(), 0xFF),
                  static_cast<long>(flash.bytes.size()));
        EXPECT_FALSE(part->dirty());
    }
    // The ratings the socket checks supplies against.
    const std::unique_ptr<Part> lv = make_flash_part("Am29LV040B");
    const std::unique_ptr<Part> f = make_flash_part("MX29F040");
    EXPECT_DOUBLE_EQ(lv->max_voltage(flash_pin::vcc), 4.0);
    EXPECT_DOUBLE_EQ(f->max_voltage(flash_pin::vcc), 7.0);
    EXPECT_DOUBLE_EQ(lv->max_voltage(flash_pin::ce), 4.1);
    EXPECT_DOUBLE_EQ(f->max_voltage(flash_pin::ce), 7.0);
    for (const Part* part : {lv.get(), f.get()}) {
        EXPECT_DOUBLE_EQ(part->max_voltage(flash_pin::a9), 12.5);
        EXPECT_DOUBLE_EQ(part->max_voltage(flash_pin::oe), 12.5);
    }
    EXPECT_NE(make_flash_part("am29lv040b"), nullptr);
    EXPECT_EQ(make_flash_part("Am29F080"), nullptr);
}

TEST(FlashBus, OutputsOnlyWhileChipAndOutputEnabledAndWriteHigh) {
    Bench bench("Am29F040");
    bench.cell(0) = 0x5A;
    bench.address(0);
    for (int code = 0; code < 8; ++code) {
        const bool ce = code & 1, oe = code & 2, we = code & 4;
        bench.level(flash_pin::ce, ce);
        bench.level(flash_pin::oe, oe);
        bench.level(flash_pin::we, we);
        EXPECT_EQ(bench.driving(), !ce && !oe && we) << "CE#=" << ce << " OE#=" << oe
                                                     << " WE#=" << we;
        if (bench.driving()) {
            EXPECT_EQ(bench.sample_data(), 0x5A);
        }
    }
    EXPECT_TRUE(bench.pins.contention.empty());
}

TEST(FlashBus, AddressLinesAboveThePartsSizeAreNotConnected) {
    Bench bench("Am29F010");
    bench.program(0x60100, 0x42);  // A17 and A18 high
    bench.wait_program();
    EXPECT_EQ(bench.cell(0x100), 0x42);
    EXPECT_EQ(bench.read(0x20100), 0x42);
}

TEST(FlashBus, WriteWhileOutputEnableLowIsIgnored) {
    Bench bench("Am29F040");
    bench.write(0x555, 0xAA);
    bench.write(0x2AA, 0x55);
    bench.write(0x555, 0xA0);
    // The fourth cycle with OE# held low: CE# and WE# pulse as usual.
    bench.address(0x1234);
    bench.level(flash_pin::oe, false);
    bench.force_data(0x00);
    bench.level(flash_pin::we, false);
    bench.level(flash_pin::ce, false);
    bench.level(flash_pin::ce, true);
    bench.level(flash_pin::we, true);
    bench.release_data();
    bench.level(flash_pin::oe, true);
    EXPECT_FALSE(bench.busy(0x1234));
    EXPECT_EQ(bench.cell(0x1234), 0xFF);
    EXPECT_TRUE(bench.pins.contention.empty());
}

TEST(FlashBus, AddressOnTheLaterFallingEdgeDataOnTheEarlierRisingEdge) {
    // WE# falls first, CE# later (a CE#-controlled write): CE#'s edge takes the
    // address; CE# rises first: its edge takes the data.
    Bench bench("Am29F040");
    bench.write(0x555, 0xAA);
    bench.write(0x2AA, 0x55);
    bench.write(0x555, 0xA0);
    bench.level(flash_pin::oe, true);
    bench.address(0x100);
    bench.level(flash_pin::we, false);
    bench.address(0x200);
    bench.level(flash_pin::ce, false);
    bench.address(0x300);
    bench.force_data(0x21);
    bench.level(flash_pin::ce, true);
    bench.force_data(0x43);
    bench.level(flash_pin::we, true);
    bench.release_data();
    bench.wait_program();
    EXPECT_EQ(bench.cell(0x200), 0x21);
    EXPECT_EQ(bench.cell(0x100), 0xFF);
    EXPECT_EQ(bench.cell(0x300), 0xFF);
}

// Each program takes a time of its own from the datasheet range (the chip base's
// operation times); with the slow fault at rate 1, every one takes the maximum.
TEST(FlashProgram, StatusWhileBusyThenTheDataAfterTheOperationsOwnTime) {
    struct Case {
        const char* type;
        double slow_rate;
    };
    for (const Case& c : {Case{"Am29F040", 0.0}, Case{"Am29LV010B", 0.0}, Case{"MX29F020", 0.0},
                          Case{"Am29F040", 1.0}}) {
        SCOPED_TRACE(std::string(c.type) + " slow rate " + std::to_string(c.slow_rate));
        Bench bench(c.type);
        bench.part->faults().slow_rate = c.slow_rate;
        for (uint64_t n = 0; n < 40; ++n) {
            const uint32_t a = 0x1234 + static_cast<uint32_t>(n);
            const uint64_t takes = bench.duration(TimedOperation::write, n,
                                                  bench.type.program_typ_us, bench.type.program_max_us);
            ASSERT_LE(takes, bench.type.program_max_us);
            if (c.slow_rate == 1.0) {
                ASSERT_EQ(takes, bench.type.program_max_us);
            }
            bench.program(a, 0x12);
            const uint8_t first = bench.read(a), second = bench.read(a);
            EXPECT_EQ(first & 0x80, 0x80) << "DQ7 is the complement of the datum's";
            EXPECT_EQ((first ^ second) & 0x40, 0x40) << "DQ6 toggles on each read";
            EXPECT_EQ(first & 0x20, 0) << "DQ5 stays 0";
            bench.wait(takes - 1);
            EXPECT_TRUE(bench.busy(a)) << "program " << n;
            bench.wait(1);
            EXPECT_EQ(bench.read(a), 0x12);
            EXPECT_EQ(bench.read(a), 0x12);
        }
        EXPECT_TRUE(bench.part->dirty());
    }
}

TEST(FlashPower, CommandsBeforeTheVccSetupTimeAreLost) {
    Bench bench("Am29F040", 0.0);
    bench.supply(flash_pin::vcc, 5.0);
    bench.wait(kFlashVccSetupUs - 1);
    bench.program(0x10, 0x00);
    bench.wait(1);
    EXPECT_FALSE(bench.busy(0x10));
    bench.wait_program();
    EXPECT_EQ(bench.cell(0x10), 0xFF);
    bench.program(0x10, 0x00);
    bench.wait_program();
    EXPECT_EQ(bench.cell(0x10), 0x00) << "the same command once the part has powered up";
}

TEST(FlashProgram, OneOverZeroRunsToTheLimitSetsDQ5AndWaitsForReset) {
    Bench bench("Am29F040");
    bench.cell(0x40) = 0x00;
    bench.program(0x40, 0xFF);
    bench.wait(299);
    EXPECT_EQ(bench.read(0x40) & 0x20, 0);
    bench.wait(1);
    const uint8_t first = bench.read(0x40), second = bench.read(0x40);
    EXPECT_EQ(first & 0x20, 0x20) << "DQ5 past the 300 us limit";
    EXPECT_EQ((first ^ second) & 0x40, 0x40) << "DQ6 still toggles";
    bench.wait(10'000'000);
    EXPECT_TRUE(bench.busy(0x40)) << "status until the reset command";
    bench.write(0x0, 0xF0);
    EXPECT_EQ(bench.read(0x40), 0x00);
    EXPECT_EQ(bench.read(0x40), 0x00);

    // Bits asked to go 0 do; a 1 over a 0 stays 0.
    bench.cell(0x41) = 0xF0;
    bench.program(0x41, 0x0F);
    bench.wait(300);
    bench.write(0x0, 0xF0);
    EXPECT_EQ(bench.read(0x41), 0x00);
}

TEST(FlashSectorErase, WindowCollectsSectorsAndDQ3ShowsWhenItClosed) {
    Bench bench("Am29F040");  // 64 KB sectors, 1 s typical each
    for (uint32_t sector : {1u, 2u, 3u}) bench.cell(sector << 16) = 0x00;
    bench.sector_erase(0x10000);
    EXPECT_EQ(bench.read(0x10000) & 0x08, 0) << "DQ3 0: more sectors may follow";
    bench.wait(30);
    bench.write(0x3ABCD, 0x30);
    bench.wait(49);
    EXPECT_EQ(bench.read(0x10000) & 0x88, 0x00) << "DQ7 0 while erasing, window open";
    bench.wait(1);
    EXPECT_EQ(bench.read(0x10000) & 0x08, 0x08) << "window closed 50 us after the last";
    bench.write(0x50000, 0x30);  // too late: ignored
    const uint64_t takes = bench.duration(TimedOperation::sector_erase, 0, 1'000'000, 8'000'000) +
                           bench.duration(TimedOperation::sector_erase, 1, 1'000'000, 8'000'000);
    bench.wait(takes - 1);
    EXPECT_TRUE(bench.busy(0x10000));
    bench.wait(1);
    EXPECT_FALSE(bench.busy(0x10000));
    EXPECT_EQ(bench.cell(0x10000), 0xFF);
    EXPECT_EQ(bench.cell(0x30000), 0xFF);
    EXPECT_EQ(bench.cell(0x20000), 0x00);
    bench.cell(0x50000) = 0x00;
    bench.wait(10'000'000);
    EXPECT_EQ(bench.cell(0x50000), 0x00);
}

TEST(FlashSectorErase, AnotherCommandInsideTheWindowAbandonsTheErase) {
    Bench bench("Am29LV020B");
    bench.cell(0x8000) = 0x00;
    bench.sector_erase(0x8000);
    bench.write(0x555, 0xAA);
    bench.wait(20'000'000);
    EXPECT_EQ(bench.read(0x8000), 0x00);
    EXPECT_FALSE(bench.busy(0x8000));
}

TEST(FlashChipErase, ErasesEverySectorInItsOwnTime) {
    Bench bench("Am29LV040B");  // chip erase 11 s typical
    for (uint32_t a : {0x00000u, 0x3FFFFu, 0x7FFFFu}) bench.cell(a) = 0x00;
    bench.chip_erase();
    EXPECT_EQ(bench.read(0) & 0x88, 0x08) << "DQ7 0, DQ3 1: the erase has begun";
    bench.wait(bench.duration(TimedOperation::chip_erase, 0, 11'000'000, 120'000'000) - 1);
    EXPECT_TRUE(bench.busy());
    bench.wait(1);
    for (uint32_t a : {0x00000u, 0x3FFFFu, 0x7FFFFu}) EXPECT_EQ(bench.read(a), 0xFF);
}

TEST(FlashProtection, ProtectedSectorsAreNeitherProgrammedNorErased) {
    Bench bench("Am29F040");
    bench.cell(0x10000) = 0x00;
    bench.cell(0x20000) = 0x00;
    ASSERT_TRUE(bench.part->set_state("protect", "00000010"));

    bench.program(0x10001, 0x00);
    EXPECT_TRUE(bench.busy(0x10001)) << "status for ~2 us";
    bench.wait(2);
    EXPECT_EQ(bench.read(0x10001), 0xFF);

    bench.sector_erase(0x10000);
    bench.wait(kSectorEraseWindowUs + 99);
    EXPECT_TRUE(bench.busy(0x10000)) << "status for ~100 us once the erase begins";
    bench.wait(1);
    EXPECT_EQ(bench.read(0x10000), 0x00);

    bench.chip_erase();
    bench.wait(bench.type.chip_erase_max_us);
    EXPECT_EQ(bench.read(0x10000), 0x00);
    EXPECT_EQ(bench.read(0x20000), 0xFF);
}

TEST(FlashProtection, HardwareAutoselectWithA9AtVid) {
    Bench bench("Am29F040");
    bench.cell(0) = 0x77;
    ASSERT_TRUE(bench.part->set_state("protect", "0x08"));  // sector 3
    // The addresses keep A9 high so that its line stays at VID; A6 stays low.
    bench.supply(flash_pin::a9, 12.0);
    EXPECT_EQ(bench.read(0x00200), 0x01) << "manufacturer";
    EXPECT_EQ(bench.read(0x00201), 0xA4) << "device";
    EXPECT_EQ(bench.read(0x30202), 0x01) << "sector 3 protected";
    EXPECT_EQ(bench.read(0x20202), 0x00);
    EXPECT_EQ(bench.read(0x20242), 0xFF) << "A6 high: no autoselect code";
    bench.supply(flash_pin::a9, 0.0);
    EXPECT_EQ(bench.read(0x00000), 0x77);
    EXPECT_TRUE(bench.pins.faults.empty());
}

TEST(FlashProtection, AutoselectCommandUntilReset) {
    Bench bench("Am29LV040B");
    ASSERT_TRUE(bench.part->set_state("protect", "10000000"));
    bench.write(0x555, 0xAA);
    bench.write(0x2AA, 0x55);
    bench.write(0x555, 0x90);
    EXPECT_EQ(bench.read(0x00000), 0x01);
    EXPECT_EQ(bench.read(0x00001), 0x4F);
    EXPECT_EQ(bench.read(0x70002), 0x01);
    EXPECT_EQ(bench.read(0x60002), 0x00);
    bench.write(0x0, 0xF0);
    EXPECT_EQ(bench.read(0x00001), 0xFF);
}

TEST(FlashPower, AnswersOnlyInsideTheOperatingRange) {
    struct Case {
        const char* type;
        double vcc;
        bool answers;
    };
    const std::vector<Case> cases = {
        {"Am29F040", 0.0, false},  {"Am29F040", 4.4, false},   {"Am29F040", 4.5, true},
        {"Am29F040", 5.5, true},   {"Am29F040", 5.6, false},   {"Am29LV010B", 2.6, false},
        {"Am29LV010B", 2.7, true}, {"Am29LV010B", 3.6, true},  {"Am29LV010B", 3.7, false},
    };
    for (const Case& c : cases) {
        Bench bench(c.type, c.vcc);
        bench.address(0);
        bench.level(flash_pin::ce, false);
        bench.level(flash_pin::oe, false);
        EXPECT_EQ(bench.driving(), c.answers) << c.type << " at " << c.vcc << " V";
        EXPECT_FALSE(bench.part->damaged()) << c.type << " at " << c.vcc << " V";
    }
    Bench pulled_up("Am29F040", 0.0);
    pulled_up.level(flash_pin::vcc, true);
    pulled_up.level(flash_pin::ce, false);
    pulled_up.level(flash_pin::oe, false);
    EXPECT_FALSE(pulled_up.driving()) << "a pull-up on VCC does not power the part";

    Bench floating_ground("Am29F040");
    floating_ground.set(flash_pin::vss, 1.0);
    floating_ground.level(flash_pin::ce, false);
    floating_ground.level(flash_pin::oe, false);
    EXPECT_FALSE(floating_ground.driving()) << "VSS not at 0 V";
}

TEST(FlashPower, WritesBelowTheLockoutVoltageAreIgnored) {
    Bench bench("Am29F010", 3.1);  // VLKO 3.2 V
    bench.program(0x10, 0x00);
    bench.power(5.0);
    EXPECT_FALSE(bench.busy(0x10));
    EXPECT_EQ(bench.cell(0x10), 0xFF);
}

TEST(FlashPower, PowerLossStopsAnOperationAndTheCommandRegister) {
    Bench bench("MX29F040");
    bench.sector_erase(0x0);
    bench.power(0.0);
    bench.power(5.0);
    EXPECT_FALSE(bench.busy(0x0));
    bench.wait(10'000'000);
    EXPECT_FALSE(bench.busy(0x0));
}

TEST(FlashPower, BeyondAbsoluteMaximumDamagesThePartForGood) {
    struct Case {
        const char* type;
        int pin;
        double volts;
        const char* fault;
    };
    const std::vector<Case> cases = {
        {"Am29LV040B", flash_pin::vcc, 5.0,
         "Am29LV040B damaged: VCC at 5.0 V above its absolute maximum 4.0 V"},
        {"Am29F020", flash_pin::vcc, 7.5,
         "Am29F020 damaged: VCC at 7.5 V above its absolute maximum 7.0 V"},
        {"Am29F040", flash_pin::a9, 12.6,
         "Am29F040 damaged: A9 at 12.6 V above its absolute maximum 12.5 V"},
        {"MX29F010", flash_pin::oe, 13.0,
         "MX29F010 damaged: OE# at 13.0 V above its absolute maximum 12.5 V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bench bench(c.type);
        bench.supply(c.pin, c.volts);
        ASSERT_EQ(bench.pins.faults, std::vector<std::string>{c.fault});
        EXPECT_TRUE(bench.part->damaged());
        EXPECT_TRUE(bench.part->dirty());
        if (c.pin == flash_pin::vcc) {
            bench.power(c.volts > 6 ? 5.0 : 3.3);
        } else {
            bench.level(c.pin, true);
        }
        bench.program(0x10, 0x00);
        bench.wait(1000);
        EXPECT_EQ(bench.cell(0x10), 0xFF) << "a damaged part no longer programs";
        EXPECT_EQ(bench.pins.faults.size(), 1u) << "damage is recorded once";
    }
}

TEST(FlashFaults, DeadPartNeverAnswersNorPrograms) {
    Bench bench("Am29F040");
    bench.part->faults().dead = true;
    bench.program(0x10, 0x00);
    bench.wait(1000);
    bench.level(flash_pin::ce, false);
    bench.level(flash_pin::oe, false);
    EXPECT_FALSE(bench.driving());
    EXPECT_EQ(bench.cell(0x10), 0xFF);
}

TEST(FlashFaults, StuckBusyTogglesForeverWithoutDQ5) {
    Bench bench("Am29F040");
    bench.part->faults().busy_stuck = true;
    bench.program(0x10, 0x00);
    bench.wait(100'000'000);
    EXPECT_TRUE(bench.busy(0x10));
    EXPECT_EQ(bench.read(0x10) & 0x20, 0);
    bench.write(0x0, 0xF0);
    EXPECT_TRUE(bench.busy(0x10)) << "the reset command is ignored while busy";
    bench.part->faults().busy_stuck = false;
    bench.power(0.0);
    bench.power(5.0);
    EXPECT_FALSE(bench.busy(0x10)) << "a power cycle resets the part";
}

TEST(FlashFaults, WeakCellsNeitherProgramNorErase) {
    Bench bench("Am29F010");
    bench.part->faults().weak_cells = {0x4000};
    bench.program(0x4000, 0x00);
    bench.wait(300);
    EXPECT_EQ(bench.read(0x4000) & 0x20, 0x20);
    bench.write(0x0, 0xF0);
    EXPECT_EQ(bench.read(0x4000), 0xFF);

    bench.program(0x4000, 0xFF);  // nothing to change: verifies at once
    bench.wait_program();
    EXPECT_EQ(bench.read(0x4000), 0xFF);

    bench.cell(0x4000) = 0x00;
    bench.cell(0x4001) = 0x00;
    bench.sector_erase(0x4000);
    bench.wait(kSectorEraseWindowUs + 8'000'000);
    EXPECT_EQ(bench.read(0x4000) & 0x20, 0x20) << "erase runs to its 8 s limit";
    bench.write(0x0, 0xF0);
    EXPECT_EQ(bench.read(0x4000), 0x00);
    EXPECT_EQ(bench.read(0x4001), 0xFF);
}

TEST(FlashFaults, SeededBitFlipsOnArrayReads) {
    auto reads = [](double rate, uint32_t seed) {
        Bench bench("Am29F040");
        bench.part->faults().flip_rate = rate;
        bench.part->faults().flip_seed = seed;
        std::vector<uint8_t> values;
        for (uint32_t a = 0; a < 200; ++a) values.push_back(bench.read(a));
        return values;
    };
    for (uint8_t v : reads(1.0, 7)) EXPECT_EQ(std::popcount(static_cast<uint8_t>(~v)), 1);
    const std::vector<uint8_t> some = reads(0.25, 7);
    const long flipped = std::count_if(some.begin(), some.end(), [](uint8_t v) { return v != 0xFF; });
    EXPECT_GT(flipped, 20);
    EXPECT_LT(flipped, 100);
    EXPECT_EQ(reads(0.25, 7), some) << "the same seed flips the same reads";
    EXPECT_NE(reads(0.25, 8), some);
}

TEST(FlashFaults, InjectedProtectedSectorIsNotTheStoredState) {
    Bench bench("Am29F020");  // 32 KB sectors
    bench.part->faults().protected_sectors = 1u << 2;
    bench.program(0x10000, 0x00);
    bench.wait_program();
    EXPECT_EQ(bench.read(0x10000), 0xFF);
    bench.program(0x18000, 0x00);
    bench.wait_program();
    EXPECT_EQ(bench.read(0x18000), 0x00);
    EXPECT_EQ(bench.part->state().at("protect"), "00000000");
}

TEST(FlashState, ProtectBitsAndDirtyTracking) {
    std::unique_ptr<Part> part = make_flash_part("Am29LV040B");
    EXPECT_EQ(part->state(), (std::map<std::string, std::string>{{"protect", "00000000"}}));
    EXPECT_TRUE(part->set_state("protect", "0x81"));
    EXPECT_EQ(part->state().at("protect"), "10000001");
    EXPECT_TRUE(part->dirty());
    part->clear_dirty();
    EXPECT_TRUE(part->set_state("protect", "10000001"));
    EXPECT_FALSE(part->dirty()) << "an unchanged value";
    EXPECT_TRUE(part->set_state("protect", "4"));
    EXPECT_EQ(part->state().at("protect"), "00000100");
    for (const char* bad : {"", "0x", "0x1FF", "1000000", "x1", "ff0"})
        EXPECT_FALSE(part->set_state("protect", bad)) << bad;
    EXPECT_FALSE(part->set_state("lock", "1"));
    EXPECT_EQ(part->state().at("protect"), "00000100");
    part->clear_dirty();
    part->set_damaged(true);
    EXPECT_TRUE(part->damaged());
    EXPECT_TRUE(part->dirty());
}

TEST(FlashState, ProgrammingAnErasedValueLeavesThePartClean) {
    Bench bench("Am29F040");
    bench.program(0x10, 0xFF);
    bench.wait_program();
    EXPECT_FALSE(bench.part->dirty());
}

}  // namespace
}  // namespace lw::sim
