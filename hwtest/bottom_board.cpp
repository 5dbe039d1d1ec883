// The bottom-board tests: the fixed rails to measure (P), and the three programmable
// supplies at their full-scale codes while their regulators are trimmed (V).
#include "cardio/card.h"
#include "frontend/screen.h"
#include "hwtest/frame.h"
#include "hwtest/hwtest.h"

namespace lw {

namespace {

// One text line for each board model.
struct ModelLine {
    int row;
    const char* kavro7;
    const char* pc_based;
};

void print_model_lines(std::span<const ModelLine> lines) {
    for (const ModelLine& line : lines)
        print_at(42, line.row, "%s", board_model == kKavro7 ? line.kavro7 : line.pc_based);
}

constexpr TextLine kPowerSupplyText[] = {
    {12, "Measure the following points by DVM,  "},
    {13, "values have to be within the specified"},
    {23, "Press any key back to main menu"},
};

constexpr ModelLine kPowerSupplyPoints[] = {
    {14, "limits.     Ground point is P10 of CN3", "limits.       Ground point is P1 of J2"},
    {16, "  CN3            MIN.    TYP.    MAX. ", "   J2            MIN.    TYP.    MAX. "},
    {17, "P1,P20           4.8V    5.0V    5.2V ", "P2,P39           4.8V    5.0V    5.2V "},
    {18, "P3,P18          10.8V   12.0V   13.2V ", "P3,P38          10.8V   12.0V   13.2V "},
    {19, "(Coll.TR1)      27.5V   30.5V   33.5V ", "(Coll.Q5)       27.5V   30.5V   33.5V "},
    {20, "(Coll.TR2)      17.3V   19.2V   21.2V ", "(Coll.Q1)       17.3V   19.2V   21.2V "},
    {21, "U26 P3(723C)     7.2V    8.0V    8.8V ", "U38 P3(723C)     7.2V    8.0V    8.8V "},
};

constexpr TextLine kVoltageAdjustText[] = {
    {12, "Measure and adjust the following      "},
    {13, "points on connector J2 by DVM, the    "},
    {14, "values have to be in the specified    "},
    {23, "Press any key back to main menu"},
};

constexpr ModelLine kVoltageAdjustPoints[] = {
    {15, "limits.    Ground point is P10 of CN4 ", "limits.    Ground point is P20 of J2  "},
    {17, " CN4        MIN.   TYP.   MAX.   ADJ. ", "  J2        MIN.   TYP.   MAX.   ADJ. "},
    {18, "P9,P12      7.9V   8.0V   8.1V   VR3  ", "P17,P24     7.9V   8.0V   8.1V   VR3  "},
    {19, "P8,P13     15.2V  15.3V  15.4V   VR2  ", "P18,P23    15.2V  15.3V  15.4V   VR2  "},
    {20, "P7,P14     25.4V  25.5V  25.6V   VR1  ", "P19,P22    25.4V  25.5V  25.6V   VR1  "},
};

}  // namespace

// The rails measured here do not depend on the DACs: the card is not touched.
void power_supply_test() {
    work_area_open();
    print_lines(42, kPowerSupplyText);
    print_model_lines(kPowerSupplyPoints);
    work_area_title(" POWER SUPPLY TEST ");
    read_plain_key();  // any key, an extended one read whole
}

// Full scale without the switch compensation: VOP code 255 (25.5 V), VHH 255 (15.3 V),
// VCC 200 (8.0 V), on the board connector; no pin switch is closed.
void voltage_adjust() {
    work_area_open();
    print_lines(42, kVoltageAdjustText);
    print_model_lines(kVoltageAdjustPoints);
    supply_set_raw(VOP_LEVEL, 255);
    supply_set_raw(VHH_LEVEL, 153);
    supply_set_raw(VCC_LEVEL, 80);
    show_parameters();
    work_area_title(" VOLTAGE ADJUSTMENT ");
    read_plain_key();
}

}  // namespace lw
