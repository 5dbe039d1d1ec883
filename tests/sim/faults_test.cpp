// The table of fault kinds: every row is whole, and every kind is read, written back and
// shown through the one table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/faults.h"
#include "sim/part.h"
#include "sim/store/ini.h"

namespace lw::sim {
namespace {

// A value of each kind's type, as latchsim's option takes it.
const char* sample_value(FaultValue value) {
    switch (value) {
    case FaultValue::flag:
        return "";
    case FaultValue::cells:
        return "0x10,7";
    case FaultValue::rate:
        return "0.25";
    case FaultValue::sectors:
        return "2";
    }
    return "";
}

const FaultLimits kLimits{.part = "Am29F010", .memory = "flash", .cells = 0x20000, .sectors = 8};

TEST(FaultKinds, EveryRowNamesTheFieldOfItsValueAndKeysOfItsOwn) {
    std::set<std::string> keys, options;
    for (const FaultKind& kind : kFaultKinds) {
        SCOPED_TRACE(kind.ini_key);
        EXPECT_TRUE(keys.insert(kind.ini_key).second);
        EXPECT_TRUE(options.insert(kind.option).second);
        EXPECT_EQ(std::string(kind.option).rfind("--", 0), 0u);
        EXPECT_NE(std::string(kind.help), "");
        EXPECT_NE(std::string(kind.shown), "");
        EXPECT_EQ(*kind.argument == '\0', kind.value == FaultValue::flag);
        EXPECT_EQ(kind.flag != nullptr, kind.value == FaultValue::flag);
        EXPECT_EQ(kind.cells != nullptr, kind.value == FaultValue::cells);
        EXPECT_EQ(kind.rate != nullptr, kind.value == FaultValue::rate);
        EXPECT_EQ(kind.seed != nullptr, kind.value == FaultValue::rate);
        EXPECT_EQ(kind.seed_key != nullptr, kind.value == FaultValue::rate);
        if (kind.seed_key) {
            EXPECT_TRUE(keys.insert(kind.seed_key).second);
        }
        EXPECT_EQ(find_fault_option(kind.option), &kind);
        EXPECT_EQ(kind.sectors != nullptr, kind.value == FaultValue::sectors);
    }
    EXPECT_EQ(find_fault_option("--melt"), nullptr);
}

TEST(FaultKinds, EachKindGoesThroughTheStateFileAndIsShown) {
    for (const FaultKind& kind : kFaultKinds) {
        SCOPED_TRACE(kind.ini_key);
        PartFaults set;
        std::string why;
        ASSERT_TRUE(fault_read(kind, sample_value(kind.value), kLimits, true, set, why)) << why;
        if (kind.seed) {
            ASSERT_TRUE(fault_read_seed(kind, "9", set, why)) << why;
        }
        EXPECT_TRUE(set.any());
        EXPECT_NE(faults_text(set).find(kind.shown), std::string::npos) << faults_text(set);

        std::vector<IniSection> sections;
        ASSERT_TRUE(ini_parse(faults_ini(set), sections, why)) << why;
        ASSERT_EQ(sections.size(), 1u);
        PartFaults loaded;
        for (const IniEntry& entry : sections[0].entries)
            ASSERT_TRUE(faults_ini_entry(entry.key, entry.value, kLimits, loaded, why)) << why;
        EXPECT_EQ(faults_ini(loaded), faults_ini(set));
        EXPECT_EQ(faults_text(loaded), faults_text(set));
    }
    EXPECT_EQ(faults_text(PartFaults{}), "none");
}

TEST(FaultKinds, ValuesThePartCannotTakeAreRefusedWithTheReason) {
    struct Case {
        const char* option;
        const char* value;
        const char* says;
    };
    const Case cases[] = {
        {"--weak", "0x20000", "address 0x20000 is not inside flash (0..0x1FFFF)"},
        {"--weak", "1,,2", "not a list of addresses"},
        {"--weak-rate", "1.5", "--weak-rate takes a rate from 0 to 1"},
        {"--protect", "8", "sector 8 is not one of the 8 sectors of Am29F010 (0..7)"},
        {"--protect", "x", "--protect takes a sector number"},
    };
    for (const Case& c : cases) {
        PartFaults faults;
        std::string why;
        EXPECT_FALSE(fault_read(*find_fault_option(c.option), c.value, kLimits, true, faults, why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_FALSE(faults.any());
    }
    PartFaults faults;
    std::string why;
    const FaultLimits no_sectors{.part = "AT89S8253", .memory = "code", .cells = 0x3000, .sectors = 0};
    EXPECT_FALSE(fault_read(*find_fault_option("--protect"), "0", no_sectors, true, faults, why));
    EXPECT_EQ(why, "AT89S8253 has no sectors to protect");
    EXPECT_FALSE(faults_ini_entry("melted", "yes", kLimits, faults, why));
    EXPECT_EQ(why, "unknown fault melted");
}

// Card faults: a stuck driver is PIN=0|1 (a later level replaces the earlier), open
// switches name a pin; socket.ini keeps both and latchsim show names them.
TEST(CardFaults, StuckDriversAndOpenSwitchesAreReadWrittenAndShown) {
    CardFaults faults;
    std::string why;
    for (const char* stuck : {"12=1", "30=1", "12=0"})
        ASSERT_TRUE(card_fault_stuck_read(stuck, faults, why)) << why;
    ASSERT_TRUE(card_fault_open_read("7", faults, why)) << why;
    EXPECT_EQ(faults.stuck_low, pin_bit(12));
    EXPECT_EQ(faults.stuck_high, pin_bit(30));
    EXPECT_EQ(card_faults_text(faults), "pin 12 stuck at 0; pin 30 stuck at 1; supply switches of pin 7 open");
    ASSERT_TRUE(card_fault_open_read("40", faults, why)) << why;
    EXPECT_NE(card_faults_text(faults).find("supply switches of pins 7, 40 open"), std::string::npos);

    const std::string ini = card_faults_ini(faults);
    EXPECT_EQ(ini, "stuck_pins = 12=0,30=1\nopen_switches = 7,40\n");
    std::vector<IniSection> sections;
    ASSERT_TRUE(ini_parse("[card]\n" + ini, sections, why)) << why;
    CardFaults loaded{.stuck_high = pin_bit(1)};  // what the entries replace
    for (const IniEntry& entry : sections[0].entries)
        ASSERT_TRUE(card_faults_ini_entry(entry.key, entry.value, loaded, why)) << why;
    EXPECT_EQ(loaded, faults);
    EXPECT_EQ(card_faults_text(CardFaults{}), "none");
    EXPECT_EQ(card_faults_ini(CardFaults{}), "stuck_pins = none\nopen_switches = none\n");
}

TEST(CardFaults, PinsOutsideTheSocketAndLevelsOtherThanABitAreRefused) {
    for (const char* stuck : {"0=1", "41=0", "5=2", "5", "=1", "5=", "x=0", "5=01"}) {
        CardFaults faults;
        std::string why;
        EXPECT_FALSE(card_fault_stuck_read(stuck, faults, why)) << stuck;
        EXPECT_NE(why.find("PIN=0 or PIN=1"), std::string::npos) << why;
        EXPECT_FALSE(faults.any()) << stuck;
    }
    for (const char* pin : {"0", "41", "-3", "x"}) {
        CardFaults faults;
        std::string why;
        EXPECT_FALSE(card_fault_open_read(pin, faults, why)) << pin;
        EXPECT_NE(why.find("1..40"), std::string::npos) << why;
    }
    CardFaults faults;
    std::string why;
    EXPECT_FALSE(card_faults_ini_entry("stuck_pins", "3=0,44=1", faults, why));
    EXPECT_FALSE(faults.any()) << "a bad list leaves the faults as they were";
    EXPECT_FALSE(card_faults_ini_entry("melted", "yes", faults, why));
    EXPECT_EQ(why, "unknown key melted");
}

TEST(SeededHash, SameSeedSameValuesAnotherSeedOthers) {
    int differ = 0;
    for (uint64_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(seeded_hash(7, i), seeded_hash(7, i));
        differ += seeded_hash(7, i) != seeded_hash(8, i);
        const double unit = seeded_unit(7, i);
        EXPECT_GE(unit, 0.0);
        EXPECT_LT(unit, 1.0);
    }
    EXPECT_GT(differ, 990);
}

}  // namespace
}  // namespace lw::sim
