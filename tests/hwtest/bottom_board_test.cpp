// The bottom-board tests: the power supply screen, and the voltage adjustment with the
// supplies at their full-scale codes on the board connector.
#include "tests/hwtest/hwtest_fixture.h"

namespace lw::test {
namespace {

constexpr int kPanel = 0x1F, kDialog = 0x3F, kBackground = 0x7E;

struct ModelScreen {
    const char* name;
    const char* keys;  // from the main menu
    std::vector<std::pair<int, std::string>> lines;  // row and text at column 42
};

void PrintTo(const ModelScreen& screen, std::ostream* out) { *out << screen.name; }

class BottomBoardScreen : public HwtestTest, public ::testing::WithParamInterface<ModelScreen> {};

// The screen as the key's wait shows it: every line at column 42 in the dialog
// attribute, the title on the frame's top edge.
TEST_P(BottomBoardScreen, ShowsTheBoardModelsPointsAndLimits) {
    start(GetParam().keys);
    const std::string& keys = GetParam().keys;
    const bool adjust = keys.back() == 'V';
    expect_text(44, 11, adjust ? " VOLTAGE ADJUSTMENT " : " POWER SUPPLY TEST ", kPanel);
    for (const auto& [row, line] : GetParam().lines) expect_text(42, row, line, kDialog);
    expect_text(42, 23, "Press any key back to main menu", kDialog);
    expect_text(41, 11, "\xDA", kDialog);
    expect_text(80, 24, "\xD9", kDialog);
    expect_text(41, 25, " ", kBackground);
}

const ModelScreen kBottomBoardScreens[] = {
    {"PowerSupply_Kavro7", "P",
     {{12, "Measure the following points by DVM,  "},
      {13, "values have to be within the specified"},
      {14, "limits.     Ground point is P10 of CN3"},
      {15, "                                      "},
      {16, "  CN3            MIN.    TYP.    MAX. "},
      {17, "P1,P20           4.8V    5.0V    5.2V "},
      {18, "P3,P18          10.8V   12.0V   13.2V "},
      {19, "(Coll.TR1)      27.5V   30.5V   33.5V "},
      {20, "(Coll.TR2)      17.3V   19.2V   21.2V "},
      {21, "U26 P3(723C)     7.2V    8.0V    8.8V "}}},
    {"PowerSupply_PcBased", "TP",
     {{14, "limits.       Ground point is P1 of J2"},
      {16, "   J2            MIN.    TYP.    MAX. "},
      {17, "P2,P39           4.8V    5.0V    5.2V "},
      {18, "P3,P38          10.8V   12.0V   13.2V "},
      {19, "(Coll.Q5)       27.5V   30.5V   33.5V "},
      {20, "(Coll.Q1)       17.3V   19.2V   21.2V "},
      {21, "U38 P3(723C)     7.2V    8.0V    8.8V "}}},
    {"VoltageAdjust_Kavro7", "V",
     {{12, "Measure and adjust the following      "},
      {13, "points on connector J2 by DVM, the    "},
      {14, "values have to be in the specified    "},
      {15, "limits.    Ground point is P10 of CN4 "},
      {16, "                                      "},
      {17, " CN4        MIN.   TYP.   MAX.   ADJ. "},
      {18, "P9,P12      7.9V   8.0V   8.1V   VR3  "},
      {19, "P8,P13     15.2V  15.3V  15.4V   VR2  "},
      {20, "P7,P14     25.4V  25.5V  25.6V   VR1  "}}},
    {"VoltageAdjust_PcBased", "TV",
     {{15, "limits.    Ground point is P20 of J2  "},
      {17, "  J2        MIN.   TYP.   MAX.   ADJ. "},
      {18, "P17,P24     7.9V   8.0V   8.1V   VR3  "},
      {19, "P18,P23    15.2V  15.3V  15.4V   VR2  "},
      {20, "P19,P22    25.4V  25.5V  25.6V   VR1  "}}},
};

INSTANTIATE_TEST_SUITE_P(Models, BottomBoardScreen, ::testing::ValuesIn(kBottomBoardScreens),
                         [](const auto& info) { return std::string(info.param.name); });

using BottomBoard = HwtestTest;

// The rails of the power supply test do not depend on the card: nothing is written.
TEST_F(BottomBoard, PowerSupply_TouchesNoCardRegister) {
    start("P");
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[1].accesses, "");
}

// Full scale without compensation: 255 after 0xE5, 255 after 0xE6, 200 after 0xE7; the
// board connector has 25.5, 15.3 and 8.0 V, no pin switch is closed, and the panel
// shows the levels asked for. After the key the menu writes the zero-level codes.
TEST_F(BottomBoard, VoltageAdjust_FullScaleCodesThenTheZeroLevelsAfterTheKey) {
    start("V Q");
    ASSERT_EQ(waits.size(), 3u);
    const Moment& adjusting = waits[1];
    EXPECT_EQ(adjusting.accesses, "VOP_LEVEL=FF VHH_LEVEL=FF VCC_LEVEL=C8");
    EXPECT_EQ(adjusting.supplies, (sim::SupplyReadings{.vcc = 8.0, .vhh = 15.3, .vop = 25.5}));
    EXPECT_EQ(adjusting.held_apart(), "20 ground");
    expect_row(adjusting, 41, 1, "*VCC : 8.0V");
    expect_row(adjusting, 41, 2, "*VHH :15.3V");
    expect_row(adjusting, 41, 3, "*VOP :25.5V");

    const std::string& after = waits[2].accesses;
    EXPECT_NE(after.find("OTHER=00 VOP_LEVEL=06 VHH_LEVEL=0A VCC_LEVEL=0F"), std::string::npos) << after;
    EXPECT_EQ(waits[2].supplies, (sim::SupplyReadings{.vcc = 0.6, .vhh = 0.6, .vop = 0.6}));
}

// An arrow key at either screen returns to the menu and starts no test.
TEST_F(BottomBoard, ArrowKey_ReturnsToTheMenu) {
    for (const char* test : {"P", "V"}) {
        waits.clear();
        run.keys.type(test);
        run.keys.press_extended(key::Down);
        run.keys.type("Q");
        EXPECT_EQ(start_scripted(), 0) << test;
        ASSERT_EQ(waits.size(), 4u) << test;  // menu, the screen, the scan code, menu
        for (int row = 11; row <= 25; ++row) EXPECT_EQ(waits[3].rows[row], waits[0].rows[row]) << test;
    }
}

}  // namespace
}  // namespace lw::test
