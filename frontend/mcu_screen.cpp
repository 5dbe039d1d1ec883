#include "frontend/mcu_screen.h"

#include <array>

#include "frontend/buffer.h"
#include "frontend/screen.h"
#include "frontend/section.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr std::array<const char*, 19> kAt89Menu = {
    "-------------  Main Menu  -------------",
    "1. DOS SHELL                           ",
    "2. Load BIN or HEX file to buffer      ",
    "3. Save buffer to disk                 ",
    "4. Edit buffer     7. Display buffer   ",
    "5. Change I/O base address             ",
    "6. Display loaded file history         ",
    "W. Swap hi-low bytes in buffer         ",
    "T. Type select     Z. Target zone      ",
    "B. Blank check     D. Display          ",
    "P. Program (Program Mem & Data Mem)    ",
    "A. Auto(B&S&P&V&L)                     ",
    "S. Erase Program & Data memory         ",
    "R. Read            V. Verify           ",
    "C. Compare and display error           ",
    "E. Configuration & ID code function    ",
    "L. Program ID & config. & protect bits ",
    "Q. Quit                                ",
    "---------------------------------------",
};

// Rows 14 to 16 (entries 10 to 12) of a type without data memory.
constexpr size_t kDataRowsFirst = 10;
constexpr std::array<const char*, 3> kRowsWithoutData = {
    "                                       ",
    "P. Program         A. Auto(B&S&P&V&L)  ",
    "S. Erase Program memory                ",
};

}  // namespace

void draw_target_zone_panel() {
    text_attr(kAttrPanel);
    window_open(1, 40, 6, 79);
    print_at(54, 2, " TARGET ZONE ");
    print_at(42, 3, "Buffer start addr.: %04lX", static_cast<unsigned long>(buffer_start));
    print_at(42, 4, "       end   addr.: %04lX", static_cast<unsigned long>(buffer_end));
    print_at(42, 5, "       Check Sum  : %04X", static_cast<unsigned>(checksum));
    print_at(42, 6, "Device start addr.: %04lX", static_cast<unsigned long>(device_start));
    window_open(3, 69, 6, 79);
    print_at(72, 5, "COUNTER");
    mcu_show_counter(0);
}

void mcu_show_counter(uint32_t address) {
    const ConsoleState saved = console_save();
    text_attr(kAttrPanel);
    print_at(74, 6, "%04lX", static_cast<unsigned long>(address));
    console_restore(saved);
}

void draw_at89_menu(bool has_data_memory) {
    auto menu = kAt89Menu;
    if (!has_data_memory)
        for (size_t i = 0; i < kRowsWithoutData.size(); ++i) menu[kDataRowsFirst + i] = kRowsWithoutData[i];
    draw_menu(menu);
    print_at(1, 23, "Allocation Buffer size : %uK bytes", static_cast<unsigned>(kSectionBlockSize / 1024));
}

}  // namespace lw
