#include "s8253sec/s8253sec.h"

#include <array>
#include <iterator>

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/save.h"
#include "frontend/screen.h"
#include "frontend/section.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "s8253sec/device.h"
#include "s8253sec/ops.h"
#include "s8253sec/parallel.h"
#include "s8253sec/protection.h"

namespace lw {

namespace {

constexpr const char* kMenuWithData[] = {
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

// Rows 14 to 16 of a type without data memory (index 10 to 12 of the menu).
constexpr int kDataRowsFirst = 10;
constexpr const char* kRowsWithoutData[] = {
    "                                       ",
    "P. Program         A. Auto(B&S&P&V&L)  ",
    "S. Erase Program memory                ",
};

void draw_status_panel() {
    text_attr(kAttrPanel);
    window_clear(0, 40, 6, 79);
    type_refresh();

    text_attr(kAttrPanel);
    window_open(1, 40, 6, 79);
    print_at(54, 2, " TARGET ZONE ");
    print_at(42, 3, "Buffer start addr.: %04lX", static_cast<unsigned long>(buffer_start));
    print_at(42, 4, "       end   addr.: %04lX", static_cast<unsigned long>(buffer_end));
    print_at(42, 5, "       Check Sum  : %04X", static_cast<unsigned>(checksum));
    print_at(42, 6, "Device start addr.: %04lX", static_cast<unsigned long>(device_start));

    window_open(3, 69, 6, 79);
    print_at(72, 5, "COUNTER");
    show_counter(0);

    window_open(7, 40, 10, 79);
    print_at(44, 8, " Device ID & Configuration bits ");
    print_at(43, 9, "Device ID :");
    print_at(43, 10, "Configuration bits : ");
    show_config();
}

void draw_screen() {
    draw_status_panel();
    auto menu = std::to_array(kMenuWithData);
    if (working_set.data_size == 0)
        for (size_t i = 0; i < std::size(kRowsWithoutData); ++i) menu[kDataRowsFirst + i] = kRowsWithoutData[i];
    draw_menu(menu);
    print_at(1, 23, "Allocation Buffer size : %uK bytes", static_cast<unsigned>(kSectionBlockSize / 1024));
    if (working_set.data_size != 0)
        print_at(1, 24, "Data memory buffer at %04lX ~ %04lX",
                 static_cast<unsigned long>(working_set.data_start),
                 static_cast<unsigned long>(working_set.data_start + working_set.data_size - 1));
}

KeyResult dispatch(int menu_key) {
    switch (menu_key) {
    case '1': run_shell(""); return {.redraw = true};
    case '2':
        current_address = 0;
        buffer_load_whole_block();
        return {.redraw = true};
    case '3': buffer_save(); return {};
    case '4':
        current_address = 0;
        command_editor_whole_block();
        return {.redraw = true};
    case '5': io_base_dialog(); return {.redraw = true, .identify = true};
    case '7': buffer_display(); return {.redraw = true};
    case 'A': op_auto(); return {};
    case 'B': op_blank(); return {};
    case 'E': protection_screen(); return {.redraw = true};
    case 'L': op_lock_fuse(); return {};
    case 'M': mfr_select(); return {.redraw = true, .identify = true};
    case 'P': op_program(); return {};
    case 'R': op_read(); return {};
    case 'S': op_erase(); return {};
    case 'T': type_select(); return {.redraw = true, .identify = true};
    case 'V': op_verify(); return {};
    default: return {};
    }
}

constexpr SectionProgram kS8253sec = {
    .name = "s8253sec",
    .title = "MPU 89Sxxxx section  1.00",
    .work_area_top = kS8253WorkAreaTop,
    .buffer = BufferPolicy::FixedBlock,
    .reset = device_reset,
    .startup = [] {},
    .draw_screen = draw_screen,
    .dispatch = dispatch,
};

}  // namespace

int s8253sec_main(int argc, char** argv) { return section_main(kS8253sec, argc, argv); }

}  // namespace lw
