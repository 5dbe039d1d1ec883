#include "c051sec/c051sec.h"

#include <iterator>
#include <vector>

#include "c051sec/device.h"
#include "c051sec/interface.h"
#include "c051sec/ops.h"
#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/save.h"
#include "frontend/screen.h"
#include "frontend/section.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr unsigned kBlockKilobytes = kSectionBlockSize / 1024;

// The menu lines of rows 14-16 depend on whether the type has data memory.
constexpr const char* kMenuHead[] = {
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
};
constexpr const char* kMenuWithData[] = {
    "P. Program (Program Mem & Data Mem)    ",
    "A. Auto(B&S&P&V&L)                     ",
    "S. Erase Program & Data memory         ",
};
constexpr const char* kMenuCodeOnly[] = {
    "                                       ",
    "P. Program         A. Auto(B&S&P&V&L)  ",
    "S. Erase Program memory                ",
};
constexpr const char* kMenuTail[] = {
    "R. Read            V. Verify           ",
    "C. Compare and display error           ",
    "E. Configuration & ID code function    ",
    "L. Program ID & config. & protect bits ",
    "Q. Quit                                ",
    "---------------------------------------",
};

void draw_main_menu(bool data_memory) {
    std::vector<const char*> lines(std::begin(kMenuHead), std::end(kMenuHead));
    const auto& middle = data_memory ? kMenuWithData : kMenuCodeOnly;
    lines.insert(lines.end(), std::begin(middle), std::end(middle));
    lines.insert(lines.end(), std::begin(kMenuTail), std::end(kMenuTail));
    draw_menu(lines);
}

void reset() { c051_interface_reset(); }

// Nothing of the section's own runs in the start-up block: the type is applied on
// every redraw, and the block stays from entry to exit.
void startup() {}

// The status panel, TARGET ZONE, COUNTER and the menu. Rows 8-11 of the right half keep
// the background: this section has no configuration panel.
void draw_screen() {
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

    const C051Type& type = selected_c051_type();
    draw_main_menu(type.data_size != 0);
    print_at(1, 23, "Allocation Buffer size : %uK bytes", kBlockKilobytes);
    // A type with data memory would keep it from buffer address 4200 on.
    if (type.data_size != 0)
        print_at(1, 24, "Data memory buffer at 4200 ~ %04X", static_cast<unsigned>(type.data_size + 0x41FF));
}

KeyResult dispatch(int menu_key) {
    switch (menu_key) {
    case '1': run_shell(""); return {.redraw = true};
    case '2': buffer_load_whole_block(); return {.redraw = true};
    case '3': buffer_save(); return {};
    case '4': command_editor_whole_block(); return {.redraw = true};
    case '5': io_base_dialog(); return {.redraw = true, .identify = true};
    case '7': buffer_display(); return {.redraw = true};
    case 'A': op_auto(); return {};
    case 'B': op_blank(); return {};
    case 'L': op_lock_fuse(); return {};
    case 'M': c051_mfr_select(); return {.redraw = true, .identify = true};
    case 'P': op_program(); return {};
    case 'R': op_read(); return {};
    case 'S': op_erase(); return {};
    case 'T': c051_type_select(); return {.redraw = true, .identify = true};
    case 'V': op_verify(); return {};
    // E has no protection screen here; 6, C, D, W, Z and every other key do nothing.
    default: return {};
    }
}

constexpr SectionProgram kC051sec = {
    .name = "c051sec",
    .title = "MPU 89Cx051 section  1.00",
    .work_area_top = kC051WorkAreaTop,
    .buffer = BufferPolicy::FixedBlock,
    .reset = reset,
    .startup = startup,
    .draw_screen = draw_screen,
    .dispatch = dispatch,
};

}  // namespace

int c051sec_main(int argc, char** argv) { return section_main(kC051sec, argc, argv); }

void show_counter(uint32_t address) {
    const ConsoleState saved = console_save();
    text_attr(kAttrPanel);
    print_at(74, 6, "%04lX", static_cast<unsigned long>(address));
    console_restore(saved);
}

}  // namespace lw
