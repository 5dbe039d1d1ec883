// The AT89Cx051 programming interface as a pure function: the mode table, RST/VPP
// levels, the address counter, the self-timed write with its 12 V setup and hold, chip
// erase, lock bit writes and what P1 shows. Sequences are scripts of pin events with
// the log of what the cells take on.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "sim/parts/at89cx051.h"

namespace lw::sim {
namespace {

// ---- the mode table ----

TEST(C051Modes, EveryCodeOfTheModePinsDecodesAsTheDatasheetTableSays) {
    // Bit 0 P3.3, bit 1 P3.4, bit 2 P3.5, bit 3 P3.7.
    struct Case {
        uint8_t lines;
        C051Op op;
    };
    const Case named[] = {
        {0b1110, C051Op::write_code},  {0b1100, C051Op::read_code},
        {0b1111, C051Op::write_lock1}, {0b0011, C051Op::write_lock2},
        {0b0001, C051Op::chip_erase},  {0b0000, C051Op::read_signature},
    };
    for (uint8_t lines = 0; lines < 16; ++lines) {
        C051Op expected = C051Op::none;
        for (const Case& c : named)
            if (c.lines == lines) expected = c.op;
        EXPECT_EQ(c051_decode(lines), expected) << "mode lines " << int(lines);
    }
}

TEST(C051Modes, WritingModesAreThoseThatTakeTwelveVolts) {
    for (const C051Mode& mode : kC051Modes) {
        const bool reads = mode.op == C051Op::read_code || mode.op == C051Op::read_signature;
        EXPECT_EQ(mode.writes, !reads) << mode.name;
    }
}

TEST(C051Modes, RstLevelIsGroundLogicHighOrTheProgrammingVoltage) {
    struct Case {
        bool logic_high;
        int mv;
        C051Rst rst;
    };
    const Case cases[] = {
        {false, 0, C051Rst::low},      {true, 5000, C051Rst::high},
        {true, 11499, C051Rst::high},  {true, 11500, C051Rst::vpp},
        {true, 12000, C051Rst::vpp},   {true, 12500, C051Rst::vpp},
        {true, 12600, C051Rst::high},
    };
    for (const Case& c : cases) EXPECT_EQ(c051_rst(c.logic_high, c.mv), c.rst) << c.mv << " mV";
}

// ---- scripted sequences ----

// Runs a script of pin events, one microsecond apart, from a fresh state with RST at
// ground, PROG high and XTAL1 low:
//   L H V   RST/VPP to ground, the logic high level, 12 V
//   x       a positive pulse on XTAL1 (high, then low a microsecond later)
//   mN      the mode lines as the decimal code N (bit 0 P3.3 ... bit 3 P3.7)
//   dXX     P1 as the programmer drives it, hex
//   pN      PROG low for N us (p alone: 1 us); p- and p+ the two edges alone
//   wN      N us pass
//   ?       logs the counter, and "busy" while a write runs
// What the cells take on is logged as it happens: "W005=5A", "LB1", "LB2", "ERASE".
class Script {
public:
    Script(C051Context context, uint64_t write_us) : context_(context), write_us_(write_us) {}

    std::string run(const std::string& script) {
        std::istringstream words(script);
        std::string word;
        while (words >> word) event(word);
        return log_;
    }
    const C051State& state() const { return state_; }

private:
    void event(const std::string& word) {
        const char kind = word[0];
        const std::string arg = word.substr(1);
        if (kind == 'w') {
            pass(std::stoull(arg));
            return;
        }
        pass(1);
        C051Inputs next = inputs_;
        switch (kind) {
        case 'L': next.rst = C051Rst::low; break;
        case 'H': next.rst = C051Rst::high; break;
        case 'V': next.rst = C051Rst::vpp; break;
        case 'm': next.mode_lines = static_cast<uint8_t>(std::stoi(arg)); break;
        case 'd': next.data = static_cast<uint8_t>(std::stoi(arg, nullptr, 16)); break;
        case 'x':
            next.xtal1 = true;
            set(next);
            pass(1);
            next.xtal1 = false;
            break;
        case 'p':
            if (arg == "-" || arg == "+") {
                next.prog = arg == "+";
                break;
            }
            next.prog = false;
            set(next);
            pass(arg.empty() ? 1 : std::stoull(arg));
            next.prog = true;
            break;
        case '?': {
            char text[24];
            std::snprintf(text, sizeof text, "c=%03X%s", state_.counter,
                          state_.busy != C051Op::none ? " busy" : "");
            note(text);
            return;
        }
        default: ADD_FAILURE() << "unknown script word " << word; return;
        }
        set(next);
    }
    void pass(uint64_t us) {
        now_ += us;
        take(c051_advance(state_, now_));
    }
    void set(const C051Inputs& next) {
        take(c051_inputs(state_, inputs_, next, now_, context_));
        inputs_ = next;
    }
    void take(C051Step step) {
        if (step.write_begun) c051_time_write(step.state, write_us_);
        char text[24];
        switch (step.effect) {
        case C051Effect::none: break;
        case C051Effect::write_code:
            std::snprintf(text, sizeof text, "W%03X=%02X", step.address, step.data);
            note(text);
            break;
        case C051Effect::write_lock1: note("LB1"); break;
        case C051Effect::write_lock2: note("LB2"); break;
        case C051Effect::chip_erase: note("ERASE"); break;
        }
        state_ = step.state;
    }
    void note(const std::string& text) { log_ += (log_.empty() ? "" : " ") + text; }

    C051Context context_;
    uint64_t write_us_;
    C051State state_;
    C051Inputs inputs_;
    uint64_t now_ = 0;
    std::string log_;
};

constexpr C051Context k2051{.size = 0x800, .write_supply = true};

struct ScriptCase {
    const char* rule;
    const char* script;
    const char* log;
    C051Context context = k2051;
    uint64_t write_us = 1200;  // how long each write takes
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.rule; }

class C051Script : public testing::TestWithParam<ScriptCase> {};

TEST_P(C051Script, LogsWhatTheCellsTakeOn) {
    const ScriptCase& c = GetParam();
    Script script(c.context, c.write_us);
    EXPECT_EQ(script.run(c.script), c.log) << c.script;
}

INSTANTIATE_TEST_SUITE_P(
    Counter, C051Script,
    testing::Values(
        ScriptCase{"RstRisingFromGroundClearsTheCounter", "H x x ? L H ?", "c=002 c=000"},
        ScriptCase{"EachXtal1PulseAdvancesTheCounter", "H x x x ? x ?", "c=003 c=004"},
        ScriptCase{"Xtal1DoesNotCountWithRstAtGround", "x x H x ?", "c=001"},
        ScriptCase{"RstBackFromTwelveVoltsKeepsTheCounter", "H x V H x V x ?", "c=003"},
        ScriptCase{"TheCounterWrapsAtTheCodeSize", "H x x x x ?", "c=000",
                   {.size = 4, .write_supply = true}}),
    [](const auto& info) { return std::string(info.param.rule); });

// A write at counter 001 of 5A: RST/VPP at 12 V 20 us before the PROG pulse, as the
// programmer does it.
#define WRITE_5A_AT_1 "H x m14 d5A V w20 p"

INSTANTIATE_TEST_SUITE_P(
    Write, C051Script,
    testing::Values(
        ScriptCase{"TheWriteIsSelfTimedFromTheRisingEdgeOfProg", WRITE_5A_AT_1 " w1198 ? ?",
                   "c=001 busy W001=5A c=001"},
        ScriptCase{"TheWriteKeepsTheAddressAndDatumOfItsPulse",
                   WRITE_5A_AT_1 " x d00 w2000 ?", "W001=5A c=002"},
        ScriptCase{"AVppSetupOfNineMicrosecondsWritesNothing", "H m14 d00 V w8 p w2000 ?", "c=000"},
        ScriptCase{"AVppSetupOfTenMicrosecondsWrites", "H m14 d00 V w9 p w2000 ?", "W000=00 c=000"},
        ScriptCase{"VppDroppedWithinTheHoldTimeLosesTheWrite", WRITE_5A_AT_1 " w5 H w2000 ?", "c=001"},
        ScriptCase{"VppDroppedAfterTheHoldTimeKeepsTheWrite", WRITE_5A_AT_1 " w9 H w2000 ?",
                   "W001=5A c=001"},
        ScriptCase{"AWriteNeedsTwelveVoltsOnRst", "H m14 d00 w20 p w2000 ?", "c=000"},
        ScriptCase{"AModeChangeDuringThePulseVoidsIt", "H m14 d00 V w20 p- m12 m14 p+ w2000 ?", "c=000"},
        ScriptCase{"APulseWhileBusyIsIgnored", WRITE_5A_AT_1 " w10 d00 p w3000 ?", "W001=5A c=001"},
        ScriptCase{"RstToGroundLosesTheWriteAndLeavesTheMode", WRITE_5A_AT_1 " w100 L w2000 x ?", "c=001"},
        ScriptCase{"NoWriteOutsideTheWriteSupply", "H m14 d00 V w20 p w2000 ?", "c=000",
                   {.size = 0x800, .write_supply = false}},
        ScriptCase{"AWriteThatNeverEndsStaysBusy", WRITE_5A_AT_1 " w100000 ?", "c=001 busy", k2051,
                   kC051Never},
        ScriptCase{"LockBitsAreWrittenLikeBytes", "H m15 V w20 p w2000 m3 p w2000 ?",
                   "LB1 LB2 c=000"}),
    [](const auto& info) { return std::string(info.param.rule); });

INSTANTIATE_TEST_SUITE_P(
    Erase, C051Script,
    testing::Values(
        ScriptCase{"ChipEraseIsPROGHeldLowAtTwelveVolts", "H m1 V w10 p9000 ?", "ERASE c=000"},
        ScriptCase{"AShorterEraseLowErasesNothing", "H m1 V w10 p8999 ?", "c=000"},
        ScriptCase{"ChipEraseNeedsTwelveVolts", "H m1 w10 p10000 ?", "c=000"},
        ScriptCase{"ChipEraseNeedsTheWriteSupply", "H m1 V w10 p10000 ?", "c=000",
                   {.size = 0x800, .write_supply = false}}),
    [](const auto& info) { return std::string(info.param.rule); });

// ---- what P1 shows ----

TEST(C051P1, ShowsCodeOrSignatureOnlyInTheReadModesAtTheLogicHighLevel) {
    C051State programming;
    programming.programming = true;
    programming.counter = 1;
    const C051Inputs read{.rst = C051Rst::high, .prog = true, .mode_lines = 0b1100};
    struct Case {
        const char* rule;
        C051State state;
        C051Inputs inputs;
        uint8_t lock_bits;
        int shown;
    };
    C051State fresh;
    C051State writing = programming;
    writing.busy = C051Op::write_code;
    writing.busy_address = 1;
    writing.busy_data = 0xA5;
    C051State at_zero = programming;
    at_zero.counter = 0;
    C051State at_two = programming;
    at_two.counter = 2;
    auto with = [&](uint8_t lines, C051Rst rst = C051Rst::high, bool prog = true) {
        return C051Inputs{.rst = rst, .prog = prog, .mode_lines = lines};
    };
    const Case cases[] = {
        {"read code shows the cell", programming, read, 0, 0xC3},
        {"outside the programming mode nothing", fresh, read, 0, -1},
        {"at 12 V nothing", programming, with(0b1100, C051Rst::vpp), 0, -1},
        {"with PROG low nothing", programming, with(0b1100, C051Rst::high, false), 0, -1},
        {"a write mode leaves P1 to the programmer", programming, with(0b1110), 0, -1},
        {"an unnamed mode leaves P1 released", programming, with(0b0101), 0, -1},
        {"lock bit 1 alone still verifies", programming, read, 1, 0xC3},
        {"lock bit 2 lets P1 float", programming, read, 2, -1},
        {"data polling complements the datum's P1.7", writing, read, 0, 0x43},
        {"signature 000H is the maker", at_zero, with(0b0000), 0, 0x1E},
        {"signature 001H is the type", programming, with(0b0000), 0, 0x21},
        {"signature beyond 001H reads FF", at_two, with(0b0000), 0, 0xFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c051_p1(c.state, c.inputs, 0xC3, c.lock_bits, 0x21), c.shown) << c.rule;
}

}  // namespace
}  // namespace lw::sim
