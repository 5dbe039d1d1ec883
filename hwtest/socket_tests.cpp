// The socket pin tests: each step switches one driver on (a ground, a supply onto a
// pin, a TTL level, the 17.5 V level or the oscillator) and names the pin to measure;
// the I/O pin test also shows what the card reads back from every pin.
#include <iterator>
#include <vector>

#include "cardio/card.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "hwtest/frame.h"
#include "hwtest/hwtest.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr int kGroundPin = 20;
constexpr uint16_t kGroundMovedBit = 0;  // OTHER bit 0: ground on pins 11 and 30

// Rows 13 to 16 of the VCC, VHH and VOP pin tests.
constexpr TextLine kSupplyPinGround[] = {
    {13, "that must be tested by DVM, the values"},
    {14, "have to be within the specified limits"},
    {15, "Ground point is P20 of test-socket"},
    {16, "(except for P20: Ground is P11,P30)"},
};

// The tests that switch one supply onto one pin per step. After every key the card goes
// idle and the (next or same) step's pin is switched on again; S steps on, after the last
// pin back to the first. The step label is written over the start of the row-19 line.
void supply_pin_steps(const std::vector<int>& pins, void (*switch_on)(int pin), int cursor_row) {
    size_t step = 0;
    for (;;) {
        const int pin = pins[step];
        switch_on(pin);
        print_at(48, 19, "%2d: P%d ", static_cast<int>(step + 1), pin);
        goto_xy(71, cursor_row);
        const int key = read_step_key();
        card_idle();
        if (ends_test(key)) return;
        if (key == 'S') step = (step + 1) % pins.size();
    }
}

}  // namespace

void gnd_pin_test() {
    static constexpr TextLine kText[] = {
        {12, "There are 3 GND pins on test-socket   "},
        {13, "that have to be tested by DVM, the    "},
        {14, "values have to be within the specified"},
        {17, "    Test-socket    MIN.   TYP.   MAX. "},
        {18, " STEP              0.0V   0.1V   0.2V "},
        {19, " all other pins    4.9V   5.0V   5.1V "},
        {21, "Press 'S' key to change testing step  "},
        {22, "Press <CR> back to main menu          "},
    };
    work_area_open();
    print_lines(42, kText);
    print_at(42, 15, "%s",
             board_model == kKavro7 ? "limits.     Ground point is P10 of CN4"
                                    : "limits.      Ground point is P20 of J2");
    work_area_title(" GND PIN TEST ");
    supply_set(VCC_LEVEL, 50);
    show_parameters();
    // Two steps, the ground on pin 20 or on pins 11 and 30; any key but the ending ones
    // switches to the other. The card is not set idle between them.
    bool moved = false;
    for (;;) {
        other_bit_set(kGroundMovedBit, moved);
        print_at(48, 18, "%s", moved ? "2: P11,P30" : "1: P20    ");
        goto_xy(71, 22);
        if (ends_test(read_step_key())) return;
        moved = !moved;
    }
}

void vcc_pin_test() {
    static constexpr TextLine kText[] = {
        {12, "There are 14 VCC pins on testsocket"},
        {18, "    Test-socket   MIN.   TYP.   MAX."},
        {19, " STEP             4.9V   5.0V   5.1V"},
        {21, "Press 'S' key to change testing step"},
        {22, "Press <CR> back to main menu"},
    };
    work_area_open();
    print_lines(42, kText);
    print_lines(42, kSupplyPinGround);
    work_area_title(" VCC PIN TEST ");
    supply_set(VCC_LEVEL, 50);
    show_parameters();
    // The pins of the two VCC latches.
    supply_pin_steps({1, 5, 7, 9, 26, 27, 28, 29, 30, 31, 32, 34, 36, 40},
                     [](int pin) {
                         pin_set(pin, TTL, 1);
                         pin_set(pin, VCC, 1);
                     },
                     22);
}

void vhh_pin_test() {
    static constexpr TextLine kText[] = {
        {12, "There are 23 VHH pins on test-socket"},
        {18, "    Test-socket   MIN.   TYP.   MAX."},
        {19, " STEP 1:         11.7V  12.0V  12.3V"},
        {20, " all other Pins   4.9V   5.0V   5.1V"},
        {22, "Press 'S' key to change testing step"},
        {23, "Press <CR> back to main menu"},
    };
    work_area_open();
    print_lines(42, kText);
    print_lines(42, kSupplyPinGround);
    work_area_title(" VHH PIN TEST ");
    supply_set(VCC_LEVEL, 50);
    supply_set(VHH_LEVEL, 120);
    show_parameters();
    // The pins of VHH latches 1 to 3, 24 of them though the text says 23; while pin 20
    // is tested the ground moves to pins 11 and 30.
    std::vector<int> pins;
    for (int pin = 9; pin <= 32; ++pin) pins.push_back(pin);
    supply_pin_steps(pins,
                     [](int pin) {
                         other_bit_set(kGroundMovedBit, pin == kGroundPin);
                         pin_set(pin, VHH, 1);
                     },
                     23);
}

void vop_pin_test() {
    static constexpr TextLine kText[] = {
        {18, "    Test-socket   MIN.   TYP.   MAX."},
        {19, " STEP 1:         20.5V  21.0V  21.5V"},
        {20, " all other Pins   4.9V   5.0V   5.1V"},
        {22, "Press 'S' key to change testing step"},
        {23, "Press <CR> back to main menu"},
    };
    // 1, 5, 6, 7, 9 to 32 and 36; the PC Based board has no pin 6 step.
    std::vector<int> pins = {1, 5, 6, 7};
    if (board_model != kKavro7) pins.erase(pins.begin() + 2);
    for (int pin = 9; pin <= 32; ++pin) pins.push_back(pin);
    pins.push_back(36);

    work_area_open();
    print_at(42, 12, "There are %d VOP pins on test-socket", static_cast<int>(pins.size()));
    print_lines(42, kText);
    print_lines(42, kSupplyPinGround);
    work_area_title(" VOP PIN TEST ");
    supply_set(VCC_LEVEL, 50);
    supply_set(VOP_LEVEL, 210);
    show_parameters();
    supply_pin_steps(pins,
                     [](int pin) {
                         other_bit_set(kGroundMovedBit, pin == kGroundPin);
                         pin_set(pin, VOP, 1);
                     },
                     23);
}

void io_pin_test() {
    static constexpr TextLine kText[] = {
        {3, "Measure all 40 I/O pins on test-socket."},
        {4, "The values have to be within the specified"},
        {5, "limits. Ground point is P20 of test-socket."},
        {6, "(except for P20: Ground is P11,P30)"},
        {9, "Measure test-socket pin for"},
        {10, "           1 : 4.9V  to  5.1V"},
        {11, "           0 : 0.0V  to  0.2V"},
        {13, "O: software output to test-socket."},
        {14, "I: readback from test-socket pin."},
        {15, "   If there is a difference between"},
        {16, "   OUTPUT and INPUT, the test fails !"},
        {18, "Press 'S' key to change testing step"},
        {19, "Press 'V' key to change test voltage"},
        {20, "Press <CR> back to main menu"},
    };
    for (uint16_t latch = 0; latch < 5; ++latch) card_write(TTL, latch, 0);  // every pin 0
    whole_screen_open(" I/O PIN TEST ");
    print_lines(2, kText);
    // The socket as seen from above: pins 1-20 down the left side, 21-40 up the right,
    // the notch on the box's top edge.
    window_open(2, 56, 23, 65);
    for (int pin = 1; pin <= 20; ++pin) print_at(58, pin + 3, "%d", pin);
    for (int pin = 21; pin <= 40; ++pin) print_at(64, 44 - pin, "%d", pin);
    print_at(53, 2, "I O            O I");
    print_at(61, 3, "\xC2\xC2");

    // The test voltages 2.5, 3.3, 5.0 and 6.5 V, and the pin driven to 1.
    static constexpr int16_t kVoltages[] = {25, 33, 50, 65};
    size_t voltage = 0;
    int tested = 1;
    for (;;) {
        const int16_t v = kVoltages[voltage];
        supply_set(VCC_LEVEL, v);
        // The window of a 1 level, 95 to 105 % of VCC cut to tenths.
        print_at(16, 10, " %d.%dV  to  %d.%dV", 95 * v / 1000, 95 * v / 100 % 10, 105 * v / 1000,
                 105 * v / 100 % 10);
        other_bit_set(kGroundMovedBit, tested == kGroundPin);
        pin_set(static_cast<uint16_t>(tested), TTL, 1);
        for (int pin = 1; pin <= 40; ++pin) {
            const int in = pin_get(static_cast<uint16_t>(pin));
            const int out = pin == tested ? 1 : 0;
            if (pin <= 20)
                print_at(53, pin + 3, "%d %d", in, out);
            else
                print_at(68, 44 - pin, "%d %d", out, in);
        }
        if (tested <= 20)
            goto_xy(58, tested + 3);
        else
            goto_xy(65, 44 - tested);
        const int key = read_step_key();
        pin_set(static_cast<uint16_t>(tested), TTL, 0);
        if (ends_test(key)) return;
        if (key == 'S') tested = tested % 40 + 1;
        if (key == 'V') voltage = (voltage + 1) % std::size(kVoltages);
    }
}

void extra_pin_test() {
    static constexpr TextLine kText[] = {
        {2, "Check values being within limits.      "},
        {3, "Ground point is P20 of test-socket     "},
        {5, "        Test-socket  MIN.   TYP.   MAX."},
        {19, "all other pins are VCC (4.9V - 5.1V)"},
        {20, "P3,P18 are HiZ in step 11,12 resp.     "},
        {22, "Press 'S' key to change testing step"},
        {23, "Press <CR> back to main menu"},
    };
    enum class Setting { Vhhc, Vop, Other };
    struct Step {
        Setting setting;
        int value;  // the pin, or the OTHER byte
        const char* kavro7;
        const char* pc_based;  // nullptr: as on the KAVRO-7
    };
    static constexpr Step kSteps[] = {
        {Setting::Vhhc, 32, " STEP 1    P32      11.7V  12.0V  12.3V", nullptr},
        {Setting::Vhhc, 31, " STEP 2    P31      11.7V  12.0V  12.3V", nullptr},
        {Setting::Vhhc, 30, " STEP 3    P30      11.7V  12.0V  12.3V", nullptr},
        {Setting::Vhhc, 29, " STEP 4    P29      11.7V  12.0V  12.3V", nullptr},
        {Setting::Vhhc, 28, " STEP 5    P28      11.7V  12.0V  12.3V", nullptr},
        {Setting::Vop, 1, " STEP 6    P1       20.5V  21.0V  21.5V", nullptr},
        {Setting::Vop, 5, " STEP 7    P5       20.5V  21.0V  21.5V", nullptr},
        {Setting::Vop, 7, " STEP 8    P7       20.5V  21.0V  21.5V", nullptr},
        // The 17.5 V level on pin 7 and on pin 25, the oscillator on pin 2 and on 19.
        {Setting::Other, 0x02, " STEP 9    P7       17.0V  17.5V  18.0V", nullptr},
        {Setting::Other, 0x04, " STEP 10   P25      17.0V  17.5V  18.0V", nullptr},
        {Setting::Other, 0x08, " STEP 11   P2          2.00 MHz OSC   ",
         " STEP 11   P2          2.21 MHz OSC   "},
        {Setting::Other, 0x20, " STEP 12   P19         2.00 MHz OSC   ",
         " STEP 12   P19         4.43 MHz OSC   "},
    };
    constexpr int kFirstStepRow = 6;

    whole_screen_open(" EXTRA PIN TEST ");
    print_lines(2, kText);
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i) {
        const Step& step = kSteps[i];
        print_at(2, kFirstStepRow + i, "%s",
                 board_model != kKavro7 && step.pc_based ? step.pc_based : step.kavro7);
    }
    supply_set(VCC_LEVEL, 50);
    supply_set(VHH_LEVEL, 120);
    supply_set(VOP_LEVEL, 210);
    size_t index = 0;
    for (;;) {
        const Step& step = kSteps[index];
        show_parameters();
        switch (step.setting) {
        case Setting::Vhhc: pin_set(static_cast<uint16_t>(step.value), VHHC, 1); break;
        case Setting::Vop: pin_set(static_cast<uint16_t>(step.value), VOP, 1); break;
        case Setting::Other: card_write(OTHER, 0, static_cast<uint16_t>(step.value)); break;
        }
        goto_xy(2, kFirstStepRow + static_cast<int>(index));
        const int key = read_step_key();
        card_idle();
        if (ends_test(key)) return;
        if (key == 'S') index = (index + 1) % std::size(kSteps);
    }
}

}  // namespace lw
