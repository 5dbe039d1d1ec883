#include "c051sec/c051sec.h"

#include "c051sec/device.h"
#include "c051sec/interface.h"
#include "c051sec/ops.h"
#include "cardio/card.h"
#include "frontend/mcu_screen.h"
#include "frontend/save.h"
#include "frontend/screen.h"
#include "frontend/section.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

// The status panel, TARGET ZONE with COUNTER, and the menu. Rows 8-11 of the right half
// keep the background: this section has no configuration panel.
void draw_screen() {
    text_attr(kAttrPanel);
    window_clear(0, 40, 6, 79);
    type_refresh();
    draw_target_zone_panel();
    const C051Type& type = selected_c051_type();
    draw_at89_menu(type.data_size != 0);
    // A type with data memory would keep it from buffer address 4200 on.
    if (type.data_size != 0)
        print_at(1, 24, "Data memory buffer at 4200 ~ %04X", static_cast<unsigned>(type.data_size + 0x41FF));
}

// Keys 2 and 4 keep the current address: the part's counter is cleared before every loop.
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
    .reset = c051_interface_reset,
    // The type is applied at every redraw, and the block stays from entry to exit.
    .startup = [] {},
    .draw_screen = draw_screen,
    .dispatch = dispatch,
};

}  // namespace

int c051sec_main(int argc, char** argv) { return section_main(kC051sec, argc, argv); }

}  // namespace lw
