// The screen pieces of the microcontroller sections: the AT89 main menu with and
// without data memory, the TARGET ZONE panel and the COUNTER field.
#include <gtest/gtest.h>

#include <string>

#include "frontend/buffer.h"
#include "frontend/mcu_screen.h"
#include "frontend/screen.h"
#include "platform/console.h"

namespace lw {
namespace {

class McuScreen : public testing::Test {
protected:
    void SetUp() override {
        console_reset();
        buffer_reset();
    }
    static void expect_row(int col, int row, const std::string& text, int attr) {
        EXPECT_EQ(screen_text(row, col, static_cast<int>(text.size())), text) << "row " << row;
        for (int i = 0; i < static_cast<int>(text.size()); ++i)
            EXPECT_EQ(screen_cell(col + i, row).attr, attr) << "(" << col + i << ", " << row << ")";
    }
};

TEST_F(McuScreen, At89Menu_RowsFourteenToSixteenFollowTheDataMemory) {
    struct Case {
        bool data;
        const char* rows[3];
    };
    const Case cases[] = {
        {true,
         {"P. Program (Program Mem & Data Mem)    ", "A. Auto(B&S&P&V&L)                     ",
          "S. Erase Program & Data memory         "}},
        {false,
         {"                                       ", "P. Program         A. Auto(B&S&P&V&L)  ",
          "S. Erase Program memory                "}},
    };
    for (const Case& c : cases) {
        console_reset();
        draw_at89_menu(c.data);
        expect_row(1, 4, "-------------  Main Menu  -------------", kAttrDialog);
        expect_row(1, 13, "B. Blank check     D. Display          ", kAttrDialog);
        for (int i = 0; i < 3; ++i) expect_row(1, 14 + i, c.rows[i], kAttrDialog);
        expect_row(1, 17, "R. Read            V. Verify           ", kAttrDialog);
        expect_row(1, 22, "---------------------------------------", kAttrDialog);
        expect_row(1, 23, "Allocation Buffer size : 32K bytes", kAttrDialog);
        EXPECT_EQ(screen_text(24, 1, 39), std::string(39, ' ')) << "row 24 is the section's";
    }
}

TEST_F(McuScreen, TargetZonePanel_ShowsTheZoneAndACounterAtZero) {
    buffer_end = 0x07FF;
    checksum = 0xA55A;
    draw_target_zone_panel();
    expect_row(54, 2, " TARGET ZONE ", kAttrPanel);
    expect_row(42, 3, "Buffer start addr.: 0000", kAttrPanel);
    expect_row(42, 4, "       end   addr.: 07FF", kAttrPanel);
    expect_row(42, 5, "       Check Sum  : A55A", kAttrPanel);
    expect_row(42, 6, "Device start addr.: 0000", kAttrPanel);
    expect_row(72, 5, "COUNTER", kAttrPanel);
    expect_row(74, 6, "0000", kAttrPanel);
    EXPECT_EQ(screen_cell(41, 2).ch, 0xDA);
    EXPECT_EQ(screen_cell(80, 7).ch, 0xD9);
}

TEST_F(McuScreen, Counter_LeavesAttributeAndCursorAsFound) {
    text_attr(0x3F);
    goto_xy(42, 16);
    mcu_show_counter(0x3800);
    expect_row(74, 6, "3800", kAttrPanel);
    EXPECT_EQ(current_attr(), 0x3F);
    EXPECT_EQ(where_x(), 42);
    EXPECT_EQ(where_y(), 16);
}

}  // namespace
}  // namespace lw
