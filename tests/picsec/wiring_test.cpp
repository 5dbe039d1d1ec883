// The wiring of every type, the notices for pins the card cannot reach, and the
// programming mode as the simulated parts take it: entry order, low-voltage entry, the
// VDD ranges and the absolute maxima.
#include <algorithm>

#include "cardio/card.h"
#include "platform/clock.h"
#include "picsec/ops.h"
#include "sim/card.h"
#include "tests/picsec/picsec_fixture.h"

namespace lw::test {
namespace {

using Wiring = PicsecTest;

// Every type with a part the card can power: no notice, ground on socket pin 20, a
// high-voltage entry, and its blank part checks blank.
TEST_F(Wiring, EveryTypeBlankChecksItsBlankPartWithoutANotice) {
    for (uint16_t type = 0; type < kPicTypeCount; ++type) {
        const char* name = pic_manufacturers[0].types[type].name;
        if (std::string(name) == "PARBURNC557") continue;  // its VDD pin has no supply switch
        SCOPED_TRACE(name);
        insert(name);
        std::string line, mode, notice;
        uint8_t other = 0xFF;
        session(type, "Y\r", [&] {
            other = card_shadow.other;
            notice = trimmed(42, 24);
            op_blank_check();
            line = trimmed(42, 16);
            mode = text(76, 3, 3);
        });
        EXPECT_EQ(line, " OK !");
        EXPECT_EQ(mode, "HVP");
        EXPECT_EQ(other, 0x00);
        EXPECT_EQ(notice, "");
    }
}

TEST_F(Wiring, AMclrPinWithoutVopSwitchMovesToSocketPinOneWithANotice) {
    insert("PARBURNC557");
    uint16_t mclr = 0;
    std::string last_notice;
    EXPECT_EQ(session(1, "ab", [&] {
                  mclr = mclr_pin;
                  last_notice = trimmed(42, 24);
              }),
              0);
    EXPECT_EQ(mclr, 1);
    // Both notices waited for their key; the later one is on the screen, in red.
    EXPECT_EQ(run.keys.keys_left(), 0u);
    EXPECT_EQ(last_notice, "No VDD switch on socket pin 8");
    EXPECT_EQ(run.attr(42, 24), 0x4F);
    EXPECT_EQ(run.keys.bells(), 6) << "two error beeps";
}

TEST_F(Wiring, LeavingTheModeSwitchesEveryPinAndSupplyOff) {
    insert(kF877.part);
    session(kF877.type, "", [&] {
        prog_mode(vdd_nominal, vpp_level);
        prog_mode(0, 0);
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(card_shadow.ttl[i], 0) << i;
        EXPECT_EQ(card_shadow.vop[i], 0) << i;
        EXPECT_EQ(card_shadow.vhh[i], 0) << i;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(card_shadow.vcc[i], 0);
        EXPECT_EQ(card_shadow.vhhc[i], 0);
    }
    EXPECT_EQ(card_shadow.vcc_level, 0);
    EXPECT_EQ(card_shadow.vop_level, 0);
    EXPECT_EQ(card_shadow.vhh_level, 0);
    for (int pin = 1; pin <= 40; ++pin) EXPECT_EQ(run.sim.pin_voltage(pin), 0.0) << pin;
}

// The 16F62x run their own code when VDD comes first and the configuration word selects
// the internal oscillator with MCLR off: only VPP first enters then. An 18-pin type that
// applies VDD first (PARBURNF84A) has the same wiring.
TEST_F(Wiring, VppFirstEntersAPartThatRunsItsOwnCodeWhenVddComesFirst) {
    constexpr uint16_t kIntOscNoMclr = 0x3FDC;
    insert(kF628.part);
    set_word_of("program", 0, 0x1234);
    set_word_of("config", 7, kIntOscNoMclr);
    uint16_t vdd_first = 0, vpp_first = 0;
    session(kF84A.type, "", [&] {
        prog_mode(vdd_nominal, vpp_level);
        vdd_first = read_word(0);
        prog_mode(0, 0);
    });
    session(kF628.type, "", [&] {
        prog_mode(vdd_nominal, vpp_level);
        vpp_first = read_word(0);
        prog_mode(0, 0);
    });
    EXPECT_EQ(vdd_first, 0x3FFF) << "no answer: the line stays high";
    EXPECT_EQ(vpp_first, 0x1234);
}

TEST_F(Wiring, LowVoltageEntryNeedsTheLvpBit) {
    for (const bool lvp : {true, false}) {
        SCOPED_TRACE(lvp ? "LVP set" : "LVP clear");
        insert(kF628.part);
        set_word_of("program", 0, 0x1234);
        if (!lvp) set_word_of("config", 7, 0x3F7F);
        uint16_t read = 0;
        std::string mode;
        session(kF628.type, "", [&] {
            prog_mode(vdd_nominal, 0);
            mode = text(76, 3, 3);
            read = read_word(0);
            prog_mode(0, 0);
        });
        EXPECT_EQ(mode, "LVP");
        EXPECT_EQ(read, lvp ? 0x1234 : 0x3FFF);
    }
}

TEST_F(Wiring, ReadsOutsideTheVddRangeComeOutWrong) {
    insert(kF877.part);
    set_word_of("program", 0, 0x1234);
    uint16_t low = 0, back = 0;
    session(kF877.type, "", [&] {
        prog_mode(vdd_nominal, vpp_level);
        supply_set(VCC_LEVEL, 17);  // 1.7 V: the logic runs, the cells do not read right
        supply_set(VHH_LEVEL, 17);
        low = read_word(0);
        supply_set(VCC_LEVEL, static_cast<int16_t>(vdd_nominal));
        supply_set(VHH_LEVEL, static_cast<int16_t>(vdd_nominal));
        back = read_word(0);
        prog_mode(0, 0);
    });
    EXPECT_NE(low, 0x1234);
    EXPECT_EQ(back, 0x1234);
}

TEST_F(Wiring, ProgrammingOutsideTheProgrammingRangeFails) {
    insert(kF877.part);
    uint16_t held = 1;
    session(kF877.type, "", [&] {
        prog_mode(40, vpp_level);  // 4.0 V: reads right, below the 4.5 V programming VDD
        pic_address = 0;
        load_word(pic_cmd::load_program, 0x0AAA);
        held = program_cycle(0x0AAA);
        prog_mode(0, 0);
    });
    EXPECT_EQ(held, 0);
    EXPECT_EQ(word_of("program", 0), 0x3FFF);
}

TEST_F(Wiring, BeyondTheAbsoluteMaximaThePartIsDamagedAndTheSocketSaysSo) {
    struct Case {
        const char* rule;
        PicCase type;
        uint16_t vdd, vpp;
        const char* pin;  // in the damage record
    };
    const Case cases[] = {
        {"VPP 14.5 V", kF84A, 50, 145, "MCLR/VPP"},
        {"VDD 8.0 V", kF877, 80, 120, "VDD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        insert(c.type.part);
        run.sim.clear_fault_log();
        session(c.type.type, "", [&] {
            vpp_level = c.vpp;  // a part without PGM always enters at vpp_level
            prog_mode(c.vdd, c.vpp);
            prog_mode(0, 0);
        });
        EXPECT_TRUE(part->damaged());
        bool over = false, named = false;
        for (const sim::FaultRecord& f : run.sim.fault_log()) {
            over = over || f.what.find("over-voltage") != std::string::npos;
            named = named || f.what.find(c.pin) != std::string::npos;
        }
        EXPECT_TRUE(over);
        EXPECT_TRUE(named);
        run.sim.clear_fault_log();
    }
}

// MCLR must rise from low to VDD + 3.5 V or more while the clock and data lines are low.
TEST_F(Wiring, EntryNeedsVihhWithTheClockAndDataLow) {
    struct Case {
        const char* rule;
        uint16_t vpp;
        bool clock_high;
        bool enters;
    };
    const Case cases[] = {
        {"VPP 12.0 V", 120, false, true},
        {"VPP 9.0 V is VDD + 4 V", 90, false, true},
        {"VPP 8.0 V is below VDD + 3.5 V", 80, false, false},
        {"clock high while MCLR rises", 120, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        insert(kF84A.part);
        set_word_of("program", 0, 0x1234);
        uint16_t read = 0;
        session(kF84A.type, "", [&] {
            supply_set(VCC_LEVEL, 50);
            supply_set(VHH_LEVEL, 50);  // socket pin 25 gets VDD through its VHH switch
            supply_set(VOP_LEVEL, static_cast<int16_t>(c.vpp));
            delay_ms(100);
            pin_set(vdd_pin, VHH, 1);
            timer_delay(10);
            if (c.clock_high) pin_set(clock_pin, TTL, 1);
            pin_set(mclr_pin, TTL, 1);
            pin_set(mclr_pin, VOP, 1);
            delay_ms(100);
            pin_set(clock_pin, TTL, 0);
            read = read_word(0);
            prog_mode(0, 0);
        });
        EXPECT_EQ(read, c.enters ? 0x1234 : 0x3FFF);
    }
}

// While the part shows a word, a programmer holding the data line low fights it.
TEST_F(Wiring, DrivingTheDataLineDuringAReadIsContention) {
    insert(kF84A.part);
    session(kF84A.type, "", [&] {
        prog_mode(vdd_nominal, vpp_level);
        send_command(pic_cmd::read_program);
        for (int i = 0; i < 16; ++i) {  // the data line stays low: not released
            pin_set(clock_pin, TTL, 1);
            timer_delay(10);
            pin_set(clock_pin, TTL, 0);
            timer_delay(10);
        }
        prog_mode(0, 0);
    });
    bool contention = false;
    for (const sim::FaultRecord& f : run.sim.fault_log())
        contention = contention || f.what.find("contention") != std::string::npos;
    EXPECT_TRUE(contention);
    run.sim.clear_fault_log();
}

}  // namespace
}  // namespace lw::test
