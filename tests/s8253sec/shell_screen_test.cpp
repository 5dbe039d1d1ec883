// S8253SEC's main program as the user sees it: the start-up screen, the keys the menu
// shows without an operation, the settings file, the selection screens, the load over
// the whole block and the exit statuses.
#include "frontend/buffer.h"
#include "frontend/settings.h"
#include "s8253sec/parallel.h"
#include "tests/s8253sec/s8253_fixture.h"
#include "tests/support/env_guard.h"

namespace lw::test {
namespace {

using ShellScreen = S8253Test;

struct Snapshot {
    std::vector<uint8_t> chars, attrs;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot() {
    Snapshot shot;
    for (int row = 1; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col) {
            shot.chars.push_back(screen_cell(col, row).ch);
            shot.attrs.push_back(screen_cell(col, row).attr);
        }
    return shot;
}

TEST_F(ShellScreen, FreshStart_ShowsTheOnlyTypeItsZoneAndConfigurationDefaults) {
    EXPECT_EQ(start(), kScriptEnded);
    expect_text(1, 1, "Universal   Programmer", 0x7E);
    expect_text(1, 2, "MODEL: PC Based", 0x7E);
    expect_text(1, 3, "MPU 89Sxxxx section  1.00", 0x7E);
    expect_text(41, 1, "*Mfr.: ATMEL", 0x1F);
    expect_text(61, 1, "*TYPE: AT89S8253", 0x1F);
    expect_text(54, 2, " TARGET ZONE ", 0x1F);
    expect_text(42, 3, "Buffer start addr.: 0000", 0x1F);
    expect_text(70, 3, "0800", 0x1F);
    expect_text(42, 4, "       end   addr.: 37FF", 0x1F);
    expect_text(42, 5, "       Check Sum  : 0000", 0x1F);
    expect_text(42, 6, "Device start addr.: 0000", 0x1F);
    expect_text(72, 5, "COUNTER", 0x1F);
    EXPECT_EQ(counter(), "0000");
    expect_text(44, 8, " Device ID & Configuration bits ", 0x1F);
    expect_text(43, 9, "Device ID : 00", 0x1F);
    expect_text(43, 10, "Configuration bits : 07 00", 0x1F);
    expect_text(1, 4, "-------------  Main Menu  -------------", 0x3F);
    expect_text(1, 14, "P. Program (Program Mem & Data Mem)    ", 0x3F);
    expect_text(1, 15, "A. Auto(B&S&P&V&L)                     ", 0x3F);
    expect_text(1, 16, "S. Erase Program & Data memory         ", 0x3F);
    expect_text(1, 20, "L. Program ID & config. & protect bits ", 0x3F);
    expect_text(1, 22, "---------------------------------------", 0x3F);
    expect_text(1, 23, "Allocation Buffer size : 32K bytes", 0x3F);
    expect_text(1, 24, "Data memory buffer at 3000 ~ 37FF", 0x3F);
    expect_text(1, 25, "Select function ? ", 0x1F);
    // The operation area below the configuration panel is background.
    EXPECT_EQ(attr(41, 12), 0x7E);
    EXPECT_EQ(attr(80, 24), 0x7E);
    EXPECT_FALSE(run.sim.card().ok_lamp());
}

TEST_F(ShellScreen, MenuKeysWithoutAnOperation_OnlyRewriteThePrompt) {
    start();
    const Snapshot before = snapshot();
    start("6CDWZ9\x01");
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(run.keys.bells(), 0);
}

TEST_F(ShellScreen, Quit_WritesTheSettingsAndLeavesTheScreenInGrey) {
    EXPECT_EQ(start("q"), 0);
    EXPECT_EQ(read_text("S8253SEC.DAT"), "E\r\n0\r\n0\r\n0\r\n0\r\n");
    expect_text(1, 1, "  ", 0x07);
    EXPECT_EQ(buffer_base, nullptr) << "the block is released";
}

TEST_F(ShellScreen, Settings_IndexesOutsideTheTableStartAtZero) {
    write_text("S8253SEC.DAT", "E\r\n1\r\n5\r\n0\r\n0\r\n");
    EXPECT_EQ(start("Q"), 0);
    EXPECT_EQ(read_text("S8253SEC.DAT"), "E\r\n0\r\n0\r\n0\r\n0\r\n");
}

TEST_F(ShellScreen, FarMemoryShort_EndsWith255BeforeAnythingIsDrawn) {
    EnvGuard env;
    env.set("LATCHWORK_FAR_HEAP", "0x4000");
    EXPECT_EQ(start("Q"), 255);
    expect_text(1, 1, "                      ", 0x07);
    EXPECT_FALSE(std::ifstream(run.work.file("S8253SEC.DAT")).good());
}

TEST_F(ShellScreen, TypeMenu_OnlyTypeZeroIsTakenAndEscKeepsTheType) {
    start("T1\r");
    expect_text(46, 13, "  TYPE SELECT:", 0x1F);
    expect_text(42, 14, "0.AT89S8253", 0x3F);
    expect_text(42, 22, "<CR> back to main menu.");
    expect_text(42, 23, "SELECT NUMBER ?1 ");

    start("T\x1b");
    expect_text(1, 25, "Select function ? ");
    expect_text(61, 1, "*TYPE: AT89S8253");
    start("T0\r");
    expect_text(1, 25, "Select function ? ");
    EXPECT_EQ(type_index, 0);
}

TEST_F(ShellScreen, MfrMenu_ListsAtmelAlone) {
    start("M");
    expect_text(46, 13, "  MFR SELECT:", 0x1F);
    expect_text(42, 14, "0.ATMEL");
    EXPECT_EQ(text(42, 15, 10), std::string(10, ' '));
    start("M0\r");
    expect_text(41, 1, "*Mfr.: ATMEL");
    EXPECT_EQ(mfr_index, 0);
}

// The load sees the whole 32 KB block; the operations afterwards see 0000-37FF again.
TEST_F(ShellScreen, Load_ReachesTheWholeBlockAndBufferSizeComesBack) {
    write_file("HIGH.BIN", image_of(16, 3));
    code()[0x0100] = 0x00;
    start("BY\r2HIGH.BIN\rB7FF0\r\r");
    expect_text(1, 25, "Select function ? ");
    EXPECT_EQ(buffer_size, 0x3800u);
    EXPECT_EQ(buffer_end, 0x37FFu);
    EXPECT_EQ(current_address, 0u) << "the blank check left 0100; key 2 starts it afresh";
    ASSERT_NE(buffer_base, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(buffer_base + 0x7FF0, buffer_base + 0x8000), image_of(16, 3));
    EXPECT_EQ(buffer_base[0x37FF], 0x00) << "a load clears the block first";
}

}  // namespace
}  // namespace lw::test
