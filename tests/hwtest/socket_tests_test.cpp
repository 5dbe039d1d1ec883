// The socket pin tests: their screens, step orders and keys, and what a meter finds on
// the socket at every step, on a healthy card and on a broken one.
#include <algorithm>
#include <map>

#include "tests/hwtest/hwtest_fixture.h"

namespace lw::test {
namespace {

constexpr int kPanel = 0x1F, kDialog = 0x3F;

std::string repeat(char key, int times) { return std::string(static_cast<size_t>(times), key); }

// held_apart's text for the pins named (holder by pin), the ground pins added.
std::string held(std::map<int, std::string> pins, bool ground_moved = false) {
    if (ground_moved) {
        pins.emplace(11, "ground");
        pins.emplace(30, "ground");
    } else {
        pins.emplace(20, "ground");
    }
    std::string text;
    for (const auto& [pin, holder] : pins) text += (text.empty() ? "" : ", ") + std::to_string(pin) + " " + holder;
    return text;
}

// Every pin the step does not name sits at the TTL high of a 5.0 V VCC.
void expect_others_at_5v(const Moment& m, std::initializer_list<int> named) {
    for (int pin = 1; pin <= sim::kSocketPins; ++pin) {
        if (m.pin(pin).held_by != "pull-up" || std::find(named.begin(), named.end(), pin) != named.end())
            continue;
        EXPECT_DOUBLE_EQ(m.pin(pin).volts, 5.0) << "pin " << pin;
    }
}

using GndPinTest = HwtestTest;

TEST_F(GndPinTest, TwoStepsAnyKeySwitchesAndTheGroundIsWhereTheLabelSays) {
    run.keys.type("GSx");
    run.keys.press_extended(key::Left);
    run.keys.type("\rQ");
    start_scripted();
    ASSERT_EQ(waits.size(), 7u);
    const Moment& first = waits[1];
    expect_row(first, 44, 11, " GND PIN TEST ");
    expect_row(first, 42, 12, "There are 3 GND pins on test-socket   ");
    expect_row(first, 42, 15, "limits.     Ground point is P10 of CN4");
    expect_row(first, 42, 17, "    Test-socket    MIN.   TYP.   MAX. ");
    expect_row(first, 42, 18, " STEP 1: P20       0.0V   0.1V   0.2V ");
    expect_row(first, 42, 19, " all other pins    4.9V   5.0V   5.1V ");
    expect_row(first, 42, 21, "Press 'S' key to change testing step  ");
    expect_row(first, 42, 22, "Press <CR> back to main menu          ");
    expect_row(first, 41, 1, "*VCC : 5.0V");
    EXPECT_EQ(first.cursor_col, 71);
    EXPECT_EQ(first.cursor_row, 22);
    EXPECT_EQ(first.held_apart(), held({}));
    expect_others_at_5v(first, {});

    expect_row(waits[2], 48, 18, "2: P11,P30");
    EXPECT_EQ(waits[2].held_apart(), held({}, true));
    EXPECT_DOUBLE_EQ(waits[2].pin(20).volts, 5.0);
    expect_row(waits[2], 63, 1, "*GND PIN:P20");  // the panel is drawn once, at the start
    // Any other key switches back; an extended key is skipped.
    for (int i : {3, 4, 5}) {
        expect_row(waits[i], 48, 18, "1: P20    ");
        EXPECT_EQ(waits[i].held_apart(), held({}));
    }
}

TEST_F(GndPinTest, PcBased_GroundPointOnJ2) {
    start("TG");
    expect_text(42, 15, "limits.      Ground point is P20 of J2", kDialog);
}

// One stepped supply test on one board model: the pins of its steps in order, and
// what holds the stepped pin.
struct SupplySteps {
    const char* name;
    const char* keys;  // from the main menu
    std::vector<int> pins;
    const char* holder;
    double volts;
    int cursor_row;
    const char* count_line;  // row 12
};

void PrintTo(const SupplySteps& steps, std::ostream* out) { *out << steps.name; }

std::vector<int> pins_from(std::initializer_list<int> first, int from, int to, std::initializer_list<int> last) {
    std::vector<int> pins(first);
    for (int pin = from; pin <= to; ++pin) pins.push_back(pin);
    pins.insert(pins.end(), last);
    return pins;
}

const SupplySteps kSupplySteps[] = {
    {"Vcc", "C", {1, 5, 7, 9, 26, 27, 28, 29, 30, 31, 32, 34, 36, 40}, "VCC switch", 5.0, 22,
     "There are 14 VCC pins on testsocket"},
    {"Vhh", "H", pins_from({}, 9, 32, {}), "VHH switch", 12.0, 23,
     "There are 23 VHH pins on test-socket"},
    {"Vop_Kavro7", "O", pins_from({1, 5, 6, 7}, 9, 32, {36}), "VOP switch", 21.0, 23,
     "There are 29 VOP pins on test-socket"},
    {"Vop_PcBased", "TO", pins_from({1, 5, 7}, 9, 32, {36}), "VOP switch", 21.0, 23,
     "There are 28 VOP pins on test-socket"},
};

class SupplyPinTest : public HwtestTest, public ::testing::WithParamInterface<SupplySteps> {};

// S walks the pins in their order and wraps to the first; at every step the pin sits
// at the supply's level behind its switch, the ground where the screen says, and every
// other pin at the 5.0 V of a TTL high.
TEST_P(SupplyPinTest, StepsThroughItsPinsInOrderAndWraps) {
    const SupplySteps& steps = GetParam();
    const int count = static_cast<int>(steps.pins.size());
    start(steps.keys + repeat('S', count) + "\rQ");
    const std::vector<const Moment*> shown = waits_showing(42, 18, "    Test-socket   MIN.   TYP.   MAX.");
    ASSERT_EQ(static_cast<int>(shown.size()), count + 1);
    expect_row(*shown[0], 42, 12, steps.count_line);
    for (int step = 0; step <= count; ++step) {
        const Moment& m = *shown[step];
        const int number = step % count + 1;
        const int pin = steps.pins[step % count];
        char label[16];
        std::snprintf(label, sizeof label, "%2d: P%d ", number, pin);
        expect_row(m, 48, 19, label);
        EXPECT_EQ(m.cursor_col, 71);
        EXPECT_EQ(m.cursor_row, steps.cursor_row);
        // The card has no VOP switch on pin 6, which the KAVRO-7 list steps through.
        if (std::string(steps.holder) == "VOP switch" && pin == 6) {
            EXPECT_EQ(m.held_apart(), held({})) << "pin 6";
            continue;
        }
        EXPECT_EQ(m.held_apart(), held({{pin, steps.holder}}, pin == 20)) << "step " << number;
        EXPECT_DOUBLE_EQ(m.pin(pin).volts, steps.volts) << "pin " << pin;
        expect_others_at_5v(m, {pin});
    }
}

INSTANTIATE_TEST_SUITE_P(Tests, SupplyPinTest, ::testing::ValuesIn(kSupplySteps),
                         [](const auto& info) { return std::string(info.param.name); });

using SupplyPinScreen = HwtestTest;

// The step label is written over the start of the row-19 line.
TEST_F(SupplyPinScreen, LabelsReadAsStepNumberColonAndPin) {
    start("H" + repeat('S', 11));
    const Moment& m = waits.back();
    expect_text(44, 11, " VHH PIN TEST ", kPanel);
    expect_row(m, 42, 13, "that must be tested by DVM, the values");
    expect_row(m, 42, 16, "(except for P20: Ground is P11,P30)");
    expect_row(m, 42, 19, " STEP 12: P20    11.7V  12.0V  12.3V");
    expect_row(m, 42, 20, " all other Pins   4.9V   5.0V   5.1V");
    expect_row(m, 42, 22, "Press 'S' key to change testing step");
    // OTHER bit 0 moved the ground; the panel, drawn at the start, still says P20.
    expect_row(m, 63, 1, "*GND PIN:P20");
    expect_row(m, 41, 1, "*VCC : 5.0V");
    expect_row(m, 41, 2, "*VHH :12.0V");
}

// Any key other than S sets the same step again, after the card has gone idle.
TEST_F(SupplyPinScreen, OtherKey_IdlesTheCardAndSwitchesTheSamePinOnAgain) {
    start("Cx");
    const Moment& again = waits.back();
    expect_row(again, 48, 19, " 1: P1 ");
    const std::string idle_then_pin_1 = "VHHC1=00 OTHER=00 TTL0=FF TTL0=FF VOP0=00 VCC1=20";
    EXPECT_EQ(again.accesses.substr(again.accesses.size() - idle_then_pin_1.size()), idle_then_pin_1)
        << again.accesses;
    EXPECT_EQ(again.held_apart(), held({{1, "VCC switch"}}));
}

using IoPinTest = HwtestTest;

TEST_F(IoPinTest, ScreenWithTheSocketDrawing) {
    start("I");
    expect_text(4, 1, " I/O PIN TEST ", kPanel);
    expect_text(2, 3, "Measure all 40 I/O pins on test-socket.", kDialog);
    expect_text(2, 9, "Measure test-socket pin for", kDialog);
    expect_text(2, 10, "           1 : 2.3V  to  2.6V", kDialog);
    expect_text(2, 11, "           0 : 0.0V  to  0.2V", kDialog);
    expect_text(2, 16, "   OUTPUT and INPUT, the test fails !", kDialog);
    expect_text(2, 19, "Press 'V' key to change test voltage", kDialog);
    expect_text(53, 2, "I O            O I", kDialog);
    expect_text(57, 3, "\xDA\xC4\xC4\xC4\xC2\xC2\xC4\xC4\xC4\xBF", kDialog);  // the notch
    expect_text(57, 24, "\xC0", kDialog);
    expect_text(58, 4, "1", kDialog);
    expect_text(58, 23, "20", kDialog);
    expect_text(64, 23, "21", kDialog);
    expect_text(64, 4, "40", kDialog);
    expect_text(53, 4, "1 1", kDialog);   // pin 1: readback 1, output 1
    expect_text(53, 5, "0 0", kDialog);
    expect_text(68, 4, "0 0", kDialog);   // pin 40: output, readback
    EXPECT_EQ(waits.back().cursor_col, 58);
    EXPECT_EQ(waits.back().cursor_row, 4);
}

// V walks the test voltages 2.5, 3.3, 5.0, 6.5 V and back; the window line follows the
// integer formula, and the driven pin's TTL high lies inside the window it shows.
TEST_F(IoPinTest, TestVoltageKey_WalksTheVoltagesWithTheWindowLine) {
    start("IVVVV\rQ");
    const char* windows[] = {" 2.3V  to  2.6V", " 3.1V  to  3.4V", " 4.7V  to  5.2V",
                             " 6.1V  to  6.8V", " 2.3V  to  2.6V"};
    ASSERT_EQ(waits.size(), 7u);
    for (int i = 0; i < 5; ++i) {
        const Moment& m = waits[1 + i];
        expect_row(m, 16, 10, windows[i]);
        const double low = std::stod(m.rows[10].substr(16, 3));
        const double high = std::stod(m.rows[10].substr(26, 3));
        EXPECT_GE(m.pin(1).volts, low) << windows[i];
        EXPECT_LE(m.pin(1).volts, high) << windows[i];
        EXPECT_EQ(m.pin(1).held_by, "pull-up");
        EXPECT_DOUBLE_EQ(m.pin(2).volts, 0.0);
        EXPECT_EQ(m.pin(2).held_by, "TTL");
    }
}

// S drives the next pin: the output column holds one 1, at the tested pin, the readback
// column agrees on a healthy card, and the previous pin is back at 0 first.
TEST_F(IoPinTest, StepKey_DrivesEachPinInTurnAndTheReadbackAgrees) {
    start("I" + repeat('S', 40) + "\rQ");
    ASSERT_EQ(waits.size(), 43u);
    for (int step = 0; step <= 40; ++step) {
        const Moment& m = waits[1 + step];
        const int tested = step % 40 + 1;
        for (int pin = 1; pin <= 40; ++pin) {
            const int out = pin == tested;
            const std::string columns = pin <= 20 ? m.rows[pin + 3].substr(52, 3) : m.rows[44 - pin].substr(67, 3);
            EXPECT_EQ(columns, std::to_string(out) + " " + std::to_string(out))
                << "pin " << pin << " while " << tested << " is tested";
            EXPECT_EQ(m.pin(pin).level, pin == tested) << pin;
        }
        EXPECT_EQ(m.cursor_col, tested <= 20 ? 58 : 65);
        EXPECT_EQ(m.cursor_row, tested <= 20 ? tested + 3 : 44 - tested);
        // The tested pin on its pull-up, the others driven low, the ground where it is.
        for (int pin = 1; pin <= 40; ++pin) {
            const bool ground = tested == 20 ? pin == 11 || pin == 30 : pin == 20;
            EXPECT_EQ(m.pin(pin).held_by, pin == tested ? "pull-up" : ground ? "ground" : "TTL") << pin;
        }
    }
    // Pin 1 goes back to 0 before pin 2 is driven.
    EXPECT_EQ(waits[2].accesses.rfind("VOP0=00 VCC1=00 TTL0=00 VCC_LEVEL=4D OTHER=00 TTL0=02", 0), 0u)
        << waits[2].accesses;
}

// A driver stuck at a level shows where the readback differs from the output.
TEST_F(IoPinTest, StuckDriver_ShowsReadbackUnlikeOutput) {
    run.sim.card().set_faults({.stuck_low = sim::pin_bit(12), .stuck_high = sim::pin_bit(25)});
    start("I" + repeat('S', 11));
    const Moment& m = waits.back();
    expect_row(m, 53, 15, "0 1");  // pin 12: readback 0 under output 1
    expect_row(m, 68, 19, "0 1");  // pin 25: output 0, readback 1
    expect_row(m, 53, 14, "0 0");
    EXPECT_DOUBLE_EQ(m.pin(12).volts, 0.0);
    EXPECT_EQ(m.pin(12).held_by, "TTL");
    EXPECT_EQ(m.pin(25).held_by, "pull-up");
}

// Supply switches that never close leave the pin on its TTL high: the meter finds the
// pull-up at 5.0 V where the VHH test expects 12.0 V.
TEST_F(SupplyPinScreen, OpenSwitches_TheStepMeasuresThePullUp) {
    run.sim.card().set_faults({.switches_open = sim::pin_bit(13)});
    start("H" + repeat('S', 4) + "\rC" + repeat('S', 3));
    const Moment& vhh = *waits_showing(48, 19, " 5: P13 ").at(0);
    EXPECT_EQ(vhh.held_apart(), held({}));
    EXPECT_DOUBLE_EQ(vhh.pin(13).volts, 5.0);
    const Moment& vcc = waits.back();  // the VCC test's pin 9 is sound
    EXPECT_EQ(vcc.held_apart(), held({{9, "VCC switch"}}));
}

using ExtraPinTest = HwtestTest;

struct ExtraStep {
    std::map<int, std::string> holders;
    int pin;  // the pin to measure
    double volts;
    double hz;
};

TEST_F(ExtraPinTest, TwelveStepsEachAtItsLevelThenBackToTheFirst) {
    start("X" + repeat('S', 12) + "\rQ");
    const ExtraStep steps[] = {
        {{{32, "VHHC switch"}}, 32, 12.0, 0},       {{{31, "VHHC switch"}}, 31, 12.0, 0},
        {{{30, "VHHC switch"}}, 30, 12.0, 0},       {{{29, "VHHC switch"}}, 29, 12.0, 0},
        {{{28, "VHHC switch"}}, 28, 12.0, 0},       {{{1, "VOP switch"}}, 1, 21.0, 0},
        {{{5, "VOP switch"}}, 5, 21.0, 0},          {{{7, "VOP switch"}}, 7, 21.0, 0},
        {{{7, "17.5 V level"}}, 7, 17.5, 0},        {{{25, "17.5 V level"}}, 25, 17.5, 0},
        {{{2, "oscillator"}, {3, "open"}}, 2, 2.5, 2e6},
        {{{19, "oscillator"}, {18, "open"}}, 19, 2.5, 2e6},
    };
    ASSERT_EQ(waits.size(), 15u);
    for (int i = 0; i <= 12; ++i) {
        const ExtraStep& step = steps[i % 12];
        const Moment& m = waits[1 + i];
        SCOPED_TRACE("step " + std::to_string(i % 12 + 1));
        EXPECT_EQ(m.held_apart(), held(step.holders));
        EXPECT_DOUBLE_EQ(m.pin(step.pin).volts, step.volts);
        EXPECT_EQ(m.pin(step.pin).clock_hz, step.hz);
        expect_others_at_5v(m, {});
        EXPECT_EQ(m.cursor_col, 2);
        EXPECT_EQ(m.cursor_row, 6 + i % 12);
        expect_row(m, 41, 1, "*VCC : 5.0V");
        expect_row(m, 41, 2, "*VHH :12.0V");
        expect_row(m, 41, 3, "*VOP :21.0V");
        expect_row(m, 63, 1, "*GND PIN:P20");
    }
}

TEST_F(ExtraPinTest, Screen_Kavro7) {
    start("X");
    expect_text(4, 1, " EXTRA PIN TEST ", kPanel);
    expect_text(2, 2, "Check values being within limits.      ", kDialog);
    expect_text(2, 3, "Ground point is P20 of test-socket     ", kDialog);
    expect_text(2, 5, "        Test-socket  MIN.   TYP.   MAX.", kDialog);
    expect_text(2, 6, " STEP 1    P32      11.7V  12.0V  12.3V", kDialog);
    expect_text(2, 14, " STEP 9    P7       17.0V  17.5V  18.0V", kDialog);
    expect_text(2, 15, " STEP 10   P25      17.0V  17.5V  18.0V", kDialog);
    expect_text(2, 16, " STEP 11   P2          2.00 MHz OSC   ", kDialog);
    expect_text(2, 17, " STEP 12   P19         2.00 MHz OSC   ", kDialog);
    expect_text(2, 19, "all other pins are VCC (4.9V - 5.1V)", kDialog);
    expect_text(2, 20, "P3,P18 are HiZ in step 11,12 resp.     ", kDialog);
    expect_text(2, 22, "Press 'S' key to change testing step", kDialog);
    expect_text(2, 23, "Press <CR> back to main menu", kDialog);
}

TEST_F(ExtraPinTest, Screen_PcBasedOscillators) {
    start("TX");
    expect_text(2, 15, " STEP 10   P25      17.0V  17.5V  18.0V", kDialog);
    expect_text(2, 16, " STEP 11   P2          2.21 MHz OSC   ", kDialog);
    expect_text(2, 17, " STEP 12   P19         4.43 MHz OSC   ", kDialog);
}

}  // namespace
}  // namespace lw::test
