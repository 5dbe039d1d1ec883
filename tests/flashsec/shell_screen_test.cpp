#include <algorithm>

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "platform/headless.h"
#include "tests/flashsec/shell_fixture.h"

namespace lw::test {
namespace {

using MainScreen = FlashsecShellTest;

constexpr uint8_t kBackground = 0x7E, kPanel = 0x1F, kMenu = 0x3F, kProtect = 0x7F;

const char* const kMenuLines[] = {
    "-------------  Main Menu  -------------",
    "1. DOS SHELL                           ",
    "2. Load BIN or HEX file to buffer      ",
    "3. Save buffer to disk                 ",
    "4. Edit buffer     7. Display buffer   ",
    "5. Change I/O base address             ",
    "6. Display loaded file history         ",
    "9. Modify buffer structure             ",
    "W. swapping LOW-HI byte in buffer      ",
    "T. Type select     M. Mfr. select      ",
    "Z. Target zone                         ",
    "                                       ",
    "B. Blank check     D. Display          ",
    "P. Program         A. Auto(B&P&S&V)    ",
    "R. Read            V. Verify           ",
    "C. Compare and display error           ",
    "E. Erase           S. Data protection  ",
    "Q. Quit                                ",
    "---------------------------------------",
};

TEST_F(MainScreen, ShowsHeaderPanelsMenuAndBufferLinesInTheirAttributes) {
    EXPECT_EQ(start(), kScriptEnded);

    expect_text(1, 1, "Universal   Programmer", kBackground);
    expect_text(1, 2, "MODEL: PC Based", kBackground);
    expect_text(1, 3, "FLASH section V1.00", kBackground);
    EXPECT_EQ(attr(40, 2), kBackground);

    // Device status panel, rows 1-9 of columns 41-80.
    expect_text(41, 1, "*Mfr.: AMD/MMI", kPanel);
    expect_text(41, 2, "*TYPE: Am29LV010/A/B", kPanel);
    expect_text(63, 1, "*BLANK BIT: 1", kPanel);
    expect_text(63, 2, "*PGMSPEED: INTL", kPanel);
    expect_text(63, 3, "*VCP :3.3V", kPanel);
    EXPECT_EQ(attr(80, 3), kPanel);

    // TARGET ZONE frame (rows 4-10) with the COUNTER box in its lower right corner.
    EXPECT_EQ(screen_cell(41, 4).ch, 0xDA);
    EXPECT_EQ(screen_cell(80, 4).ch, 0xBF);
    EXPECT_EQ(screen_cell(41, 10).ch, 0xC0);
    expect_text(42, 5, "             TARGET ZONE", kPanel);
    expect_text(42, 6, "Buffer start addr.: 00000 (BYTE WIDE)", kPanel);
    expect_text(42, 7, "       end   addr.: 1FFFF", kPanel);
    expect_text(42, 8, "       Check Sum  :  0000", kPanel);
    expect_text(42, 9, "Device start addr.: 00000", kPanel);
    EXPECT_EQ(screen_cell(70, 7).ch, 0xDA);
    EXPECT_EQ(screen_cell(80, 10).ch, 0xD9);
    expect_text(72, 8, "COUNTER", kPanel);
    expect_text(72, 9, " 00000 ", kPanel);

    int row = 4;
    for (const char* line : kMenuLines) expect_text(1, row++, line, kMenu);
    expect_text(1, 23, "Buffer size      : 128K bytes", kMenu);
    expect_text(1, 24, "Buffer structure : C:\\BUFF.TMP", kMenu);
    EXPECT_EQ(attr(39, 24), kMenu);
    EXPECT_EQ(attr(40, 24), kBackground);

    // Work area left in the background attribute.
    EXPECT_EQ(text(41, 11, 40), std::string(40, ' '));
    EXPECT_EQ(attr(41, 11), kBackground);
    EXPECT_EQ(attr(80, 24), kBackground);

    // The unpowered socket reads back all ones on the data lines.
    expect_text(42, 25, "*Protect bit[7..0] :11111111", kProtect);
    expect_text(1, 25, "Select function ? ", kPanel);
    EXPECT_EQ(attr(39, 25), kPanel);
}

TEST_F(MainScreen, KeysWithoutAnOperationOnlyClearTheWorkArea) {
    start();
    const Snapshot first = snapshot();
    ProgramRun again;
    again.keys.type("69WZDCSX,!");
    again.keys.press_extended(key::F1).press_extended(key::Down);
    EXPECT_EQ(run_program(again, ""), kScriptEnded);
    EXPECT_TRUE(snapshot() == first);
    expect_no_faults(again);
}

TEST_F(MainScreen, Q_WritesSettingsClearsTheScreenAndReturnsZero) {
    EXPECT_EQ(start("Q"), 0);
    EXPECT_EQ(settings_text(), "E\r\n0\r\n0\r\n0\r\n0\r\n");
    for (int row = 1; row <= kScreenRows; ++row) {
        ASSERT_EQ(text(1, row, 80), std::string(80, ' ')) << row;
        for (int col = 1; col <= kScreenCols; ++col) ASSERT_EQ(attr(col, row), 0x07);
    }
}

TEST_F(MainScreen, LowerCaseKeysActLikeUpperCase) {
    struct Case {
        const char* keys;
        int col, row;
        const char* shows;
    };
    const Case cases[] = {
        {"t", 46, 12, "  TYPE SELECT:"},
        {"m", 46, 12, "  MFR SELECT:"},
        {"p", 42, 13, "Ready to program (Y/<CR>)? "},
        {"r", 42, 13, "Ready to start (Y/Even/Odd/<CR>)? "},
        {"v", 42, 13, "Ready to verify (Y/Even/Odd/<CR>)? "},
        {"b", 42, 13, "Ready to check (Y/<CR>)? "},
    };
    for (const Case& c : cases) {
        ProgramRun each;
        run_program(each, c.keys);
        EXPECT_EQ(each.text(c.col, c.row, static_cast<int>(std::string(c.shows).size())), c.shows)
            << "key " << c.keys;
        expect_no_faults(each);
    }
    EXPECT_EQ(start("q"), 0);
    EXPECT_EQ(settings_text(), "E\r\n0\r\n0\r\n0\r\n0\r\n");
}

TEST_F(MainScreen, AfterAnOperationOnlyTheWorkAreaIsClearedAndTheCounterStays) {
    start();
    const Snapshot before = snapshot();
    ProgramRun again;
    run_program(again, "B\r");  // open the blank check and leave without running it
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(MainScreen, FrontEndKeysOpenTheirToolsAndComeBackToTheMenu) {
    start();
    const Snapshot menu = snapshot();
    struct Case {
        const char* open;  // the key, and what its tool shows while it runs
        int col, row;
        const char* shows;
        const char* leave;  // keys that leave the tool again
    };
    // The display takes a key typed during its dump as a request to stop; the key that
    // leaves it comes only after the dump's first pause.
    constexpr uint64_t kAfterTheDumpUs = 1'000'000;
    const Case cases[] = {
        {"2", 42, 12, "  LOAD :", "\x1b"},
        {"3", 42, 12, "  SAVE :", "\x1b"},
        {"4", 1, 16, "==", "Q\r"},
        {"7", 1, 25, "Press any key to continue", "x"},
    };
    for (const Case& c : cases) {
        ProgramRun open;
        run_program(open, c.open);
        EXPECT_EQ(open.text(c.col, c.row, static_cast<int>(std::string(c.shows).size())), c.shows)
            << "key " << c.open;
        ProgramRun back;
        back.keys.type(c.open);
        back.keys.press(c.leave[0], kAfterTheDumpUs);
        run_program(back, c.leave + 1);
        EXPECT_TRUE(snapshot() == menu) << "key " << c.open;
        expect_no_faults(back);
    }
}

// Count of supplies_off's three DAC writes (VOP, VHH then VCC level), one per start-up
// block; the redraw's socket idle writes the levels in another order.
int startup_blocks(const sim::SimProgrammer& sim) {
    std::vector<uint8_t> registers;
    for (const sim::PortAccess& access : sim.trace())
        if (access.write && access.port == 0x2E0) registers.push_back(access.value);
    const uint8_t pattern[] = {VOP_LEVEL, VHH_LEVEL, VCC_LEVEL};
    int count = 0;
    for (auto it = registers.begin();
         (it = std::search(it, registers.end(), std::begin(pattern), std::end(pattern))) !=
         registers.end();
         ++it)
        ++count;
    return count;
}

TEST_F(MainScreen, EnterRedrawsWithoutTheStartUpBlockAndTypeSelectEscRerunsIt) {
    run.sim.set_tracing(true);
    start();
    const int once = startup_blocks(run.sim);
    ASSERT_GE(once, 1);

    ProgramRun enter;
    enter.sim.set_tracing(true);
    run_program(enter, "R\r\r");  // leave the read dialog, then Enter at the menu
    EXPECT_EQ(startup_blocks(enter.sim), once);
    EXPECT_EQ(enter.text(1, 25, 18), "Select function ? ");

    ProgramRun type_esc;
    type_esc.sim.set_tracing(true);
    run_program(type_esc, "T\x1b");
    EXPECT_EQ(startup_blocks(type_esc.sim), once + 1);
    EXPECT_EQ(type_esc.text(41, 2, 20), "*TYPE: Am29LV010/A/B");
    EXPECT_EQ(type_esc.text(1, 25, 18), "Select function ? ");
    expect_no_faults(type_esc);
}

TEST_F(MainScreen, EnterResetsTheCounterAfterARead) {
    start("RY\r");
    expect_text(72, 9, " 1FFFF ", kPanel);

    ProgramRun redraw;
    run_program(redraw, "RY\r\r");
    EXPECT_EQ(redraw.text(72, 9, 7), " 00000 ");
    EXPECT_EQ(redraw.attr(72, 9), kPanel);
    expect_no_faults(redraw);
}

// The protection line reads each of the eight sectors with A9 switched to VOP for that
// one read only, sector 7 first, and leaves the address of sector 0 on the socket.
TEST_F(MainScreen, ProtectionLine_ReadsEverySectorWithA9OnVopAndSwitchesItOffAgain) {
    run.sim.set_tracing(true);
    start();
    const PinDriver a9 = pin_table(VOP)[kFlashPinA9 - 1];
    ASSERT_GE(a9.latch, 0);
    const uint8_t a9_register = static_cast<uint8_t>(VOP + a9.latch);

    int reads_with_a9_raised = 0, phases = 0;
    bool raised = false;
    std::vector<int> reads_per_phase;
    uint8_t index = 0;
    for (const sim::PortAccess& access : run.sim.trace()) {
        if (access.write && access.port == 0x2E0) {
            index = access.value;
        } else if (access.write && access.port == 0x2E2 && index == a9_register) {
            const bool now_raised = (access.value & a9.mask) != 0;
            if (now_raised && !raised) {
                ++phases;
                reads_with_a9_raised = 0;
            }
            if (!now_raised && raised) reads_per_phase.push_back(reads_with_a9_raised);
            raised = now_raised;
        } else if (!access.write && access.port == 0x2E2 && raised && index >= TTL && index < TTL + 5) {
            ++reads_with_a9_raised;
        }
    }
    EXPECT_EQ(phases, 8);
    EXPECT_FALSE(raised) << "A9 left on VOP";
    ASSERT_EQ(reads_per_phase.size(), 8u);
    for (int reads : reads_per_phase) EXPECT_GT(reads, 0);
    EXPECT_EQ(card_shadow.vop[a9.latch] & a9.mask, 0);

    // Sector 0 with A9 and A1 high is the last address driven.
    for (int line = 0; line < kFlashAddressLines; ++line)
        EXPECT_EQ(run.sim.pin_level(flash_pin_table[line]), ((0x202u >> line) & 1) != 0)
            << "A" << line;
}

}  // namespace
}  // namespace lw::test
