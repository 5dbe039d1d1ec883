#include "flashsec/flashsec.h"

#include <iterator>

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "flashsec/ops.h"
#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "frontend/loader.h"
#include "frontend/save.h"
#include "frontend/screen.h"
#include "frontend/section.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr uint8_t kAttrProtectLine = 0x7F;  // bright white on light grey

// The DataBuffer sized and obtained for the selected type (the file form when far memory
// cannot hold it).
void startup() {
    type_validate_and_size();
    buffer_allocate_for_size();
}

constexpr const char* kMainMenu[] = {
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

// The device status panel, TARGET ZONE, COUNTER, the menu with the buffer lines and the
// protection line.
void draw_screen() {
    text_attr(kAttrPanel);
    window_clear(0, 40, 8, 79);
    type_refresh();

    flash_power(0);

    text_attr(kAttrPanel);
    window_open(3, 40, 9, 79);
    print_at(42, 5, "             TARGET ZONE");
    print_at(42, 6, "Buffer start addr.: %05lX (BYTE WIDE)", static_cast<unsigned long>(buffer_start));
    print_at(42, 7, "       end   addr.: %05lX", static_cast<unsigned long>(buffer_end));
    print_at(42, 8, "       Check Sum  :  %04X", static_cast<unsigned>(checksum));
    print_at(42, 9, "Device start addr.: %05lX", static_cast<unsigned long>(device_start));

    window_open(6, 69, 9, 79);
    print_at(72, 8, "COUNTER");
    show_counter(0);

    draw_menu(kMainMenu);
    const int row = 4 + static_cast<int>(std::size(kMainMenu));
    print_at(1, row, "Buffer size      : %ldK bytes", static_cast<long>(buffer_size / 1024));
    print_at(1, row + 1, "Buffer structure : %s", kBufferFile);

    show_protect_bits();
}

KeyResult dispatch(int menu_key) {
    switch (menu_key) {
    case '1': run_shell(""); return {.redraw = true};
    case '2': buffer_load(); return {.redraw = true};
    case '3': buffer_save(); return {};
    case '4': command_editor(); return {.redraw = true};
    case '5': io_base_dialog(); return {.redraw = true, .identify = true};
    case '7': buffer_display(); return {.redraw = true};
    case 'A': op_auto(); return {};
    case 'B': op_blank_check(); return {};
    case 'E': op_erase(); return {};
    case 'M': mfr_select(); return {.redraw = true, .identify = true};
    case 'P': op_program(); return {};
    case 'R': op_read(); return {};
    case 'T': type_select(); return {.redraw = true, .identify = true};
    case 'V': op_verify(); return {};
    case key::Enter:
    case key::LineFeed: return {.redraw = true};
    default: return {};
    }
}

constexpr SectionProgram kFlashsec = {
    .name = "flashsec",
    .title = "FLASH section V1.00",
    .work_area_top = kFlashWorkAreaTop,
    .buffer = BufferPolicy::SizedToType,
    .reset = flash_bus_reset,
    .startup = startup,
    .draw_screen = draw_screen,
    .dispatch = dispatch,
};

}  // namespace

int flashsec_main(int argc, char** argv) { return section_main(kFlashsec, argc, argv); }

void show_counter(uint32_t address) {
    ConsoleState saved = console_save();
    text_attr(kAttrPanel);
    print_at(72, 9, " %05lX ", static_cast<unsigned long>(address));
    console_restore(saved);
}

void show_protect_bits() {
    text_attr(kAttrProtectLine);
    print_at(42, 25, "*Protect bit[7..0] :");
    for (int sector = 7; sector >= 0; --sector) {
        flash_set_address((static_cast<uint32_t>(sector) << 14) | 0x202);
        // A9 raised through its VOP switch selects the sector-protection read.
        pin_set(kFlashPinA9, VOP, 1);
        uint8_t bits = flash_read_cycle();
        pin_set(kFlashPinA9, VOP, 0);
        put_char(bits != 0 ? '1' : '0');
    }
}

}  // namespace lw
