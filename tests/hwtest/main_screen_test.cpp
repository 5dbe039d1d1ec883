// HWTEST's main screen, the PARAMETERS panel, the board models, and the idle card with
// every supply at 0 V after each key.
#include "cardio/card.h"
#include "tests/hwtest/hwtest_fixture.h"

namespace lw::test {
namespace {

constexpr int kBackground = 0x7E, kPanel = 0x1F, kDialog = 0x3F;

const char* const kMenu[] = {
    "------------  Main Menu  -------------",
    "A. Change I/O base address            ",
    "T. Change prgrammer type              ",
    "                                      ",
    "   Bottom board test program :        ",
    "                                      ",
    "P. Power supply    V. Voltage adjust  ",
    "                                      ",
    "   Test-socket test program :         ",
    "                                      ",
    "G. GND pin test    C. VCC pin test    ",
    "H. VHH pin test    O. VOP pin test    ",
    "I. I/O pin test    X. Extra pin test  ",
    "                                      ",
    "D. Demuxer test    B. OTHER Bit Test  ",
    "                                      ",
    "Q. Quit                               ",
    "--------------------------------------",
    "WARNING : Don't place any device      ",
    "          into the test-socket !      ",
};

using MainScreen = HwtestTest;

TEST_F(MainScreen, HeaderMenuParametersAndPromptInTheirAttributes) {
    EXPECT_EQ(start("Q"), 0);
    expect_text(1, 1, "Universal    Programmer", kBackground);
    expect_text(1, 2, "MODEL: KAVRO-7 ", kBackground);
    expect_text(1, 3, "TEST PROGRAM  V1.00", kBackground);
    for (int i = 0; i < 20; ++i) expect_text(1, 4 + i, kMenu[i], kDialog);
    expect_text(39, 4, " ", kDialog);  // the menu block's last column
    expect_text(1, 25, "Select function ?", kPanel);
    expect_text(18, 25, "                      ", kPanel);  // to column 39

    // The PARAMETERS panel: the levels last asked for, the ground pin, the I/O base.
    expect_text(41, 1, "*VCC : 0.0V", kPanel);
    expect_text(41, 2, "*VHH : 0.0V", kPanel);
    expect_text(41, 3, "*VOP : 0.0V", kPanel);
    expect_text(63, 1, "*GND PIN:P20", kPanel);
    expect_text(55, 5, "PARAMETERS", kPanel);
    expect_text(51, 6, "I/O addr.:  02E0", kPanel);
    expect_text(72, 8, "COUNTER", kPanel);
    expect_text(72, 9, " 00000 ", kPanel);
    expect_text(41, 4, "\xDA", kPanel);  // the panel's frame from row 4, column 41
    expect_text(70, 7, "\xDA", kPanel);  // the COUNTER box's
    expect_text(41, 11, " ", kBackground);  // the work area
    EXPECT_EQ(screen_cell(80, 25).attr, kBackground);
}

// T toggles the model for the rest of the run, redrawing the whole screen each time.
TEST_F(MainScreen, ModelKey_TogglesBetweenKavro7AndPcBasedWithTheScreenRedrawn) {
    start("TTQ");
    ASSERT_EQ(waits.size(), 3u);
    expect_row(waits[0], 1, 2, "MODEL: KAVRO-7 ");
    expect_row(waits[1], 1, 2, "MODEL: PC Based");
    expect_row(waits[2], 1, 2, "MODEL: KAVRO-7 ");
    EXPECT_EQ(board_model, kKavro7);
}

// After any test the card is idle and every supply at 0 V: the redrawn screen shows
// 0.0 V and ground pin P20, and the DACs hold their zero-level codes.
TEST_F(MainScreen, AfterEveryTest_TheCardIsIdleWithEverySupplyAt0V) {
    // VOP pin test, extra pin test (ground moved at no step), voltage adjustment, and
    // the I/O pin test's step onto pin 20, which moves the ground.
    start("O\r" "X\r" "V " "I" + std::string(19, 'S') + "\r" "Q");
    const Moment& end = waits.back();
    EXPECT_EQ(end.rows[1].substr(40, 11), "*VCC : 0.0V");
    EXPECT_EQ(end.rows[2].substr(40, 11), "*VHH : 0.0V");
    EXPECT_EQ(end.rows[3].substr(40, 11), "*VOP : 0.0V");
    EXPECT_EQ(end.rows[1].substr(62, 12), "*GND PIN:P20");
    EXPECT_EQ(end.held_apart(), "20 ground");
    EXPECT_EQ(end.supplies, (sim::SupplyReadings{.vcc = 0.6, .vhh = 0.6, .vop = 0.6}));
    for (int pin = 1; pin <= 40; ++pin) EXPECT_EQ(end.pin(pin).level, pin != 20) << pin;
    // After each key: card_idle, then supplies_off.
    EXPECT_NE(end.accesses.find("TTL0=FF VOP0=00 VHH0=00 TTL1=FF"), std::string::npos) << end.accesses;
    EXPECT_NE(end.accesses.find("OTHER=00 VOP_LEVEL=06 VHH_LEVEL=0A VCC_LEVEL=0F"), std::string::npos)
        << end.accesses;
}

// Keys without a test only clear the work area (rows 11-25, columns 41-80).
TEST_F(MainScreen, KeysWithoutATest_OnlyClearTheWorkArea) {
    run.keys.type("EFJKLMNRSUW0123456789");
    run.keys.press_extended(key::Up);
    run.keys.type("Q");
    EXPECT_EQ(start_scripted(), 0);
    ASSERT_EQ(waits.size(), 24u);  // the prompt, a prompt after each key, the scan code
    for (const Moment& m : waits) {
        EXPECT_EQ(m.rows, waits[0].rows);
        EXPECT_EQ(m.held_apart(), "20 ground");
    }
}

// The card at the base the card library starts with; without it the identification
// error screen shows once in the run, whatever redraws follow.
TEST_F(MainScreen, CardNotFound_ErrorScreenOnlyAtTheFirstPass) {
    run.sim.card().set_ident_answer(11, 3);  // the last step of the exchange fails
    EXPECT_EQ(start("\r" "T" "A\x1b" "Q"), 0);
    EXPECT_EQ(waits_showing(1, 11, "Error identifying hardware!").size(), 1u);
    expect_row(waits[0], 1, 16, "press <CR> to continue ...");
    expect_row(waits[1], 1, 2, "MODEL: KAVRO-7 ");
    expect_row(waits[2], 1, 2, "MODEL: PC Based");
    expect_row(waits[3], 42, 21, "Current I/O base-addr.: 2E0");
    expect_row(waits[3], 43, 22, "--- Programmer does not exist ---");
    expect_row(waits[4], 1, 2, "MODEL: PC Based");
    EXPECT_EQ(card_present, 0);
}

TEST_F(MainScreen, CardNotFound_QOnTheErrorScreenEndsTheRun) {
    run.sim.card().set_ident_answer(31, 0);
    EXPECT_EQ(start("xq"), 0);
    EXPECT_EQ(waits.size(), 2u);
    expect_text(1, 11, "Error identifying hardware!", 0x0C);
}

// A: the I/O base dialog; the chosen base shows in the redrawn PARAMETERS panel and
// lasts for the run.
TEST_F(MainScreen, IoBaseKey_ChangesTheBaseForThisRun) {
    start("A0\rQ");
    expect_text(51, 6, "I/O addr.:  0200", kPanel);
    EXPECT_EQ(io_base, 0x200);
    expect_row(waits[1], 44, 11, " CHANGE I/O BASE ADDRESS ");
    expect_row(waits[1], 43, 22, "   --- Programmer   exists ---   ");
    expect_row(waits[2], 43, 22, "--- Programmer does not exist ---");
}

}  // namespace
}  // namespace lw::test
