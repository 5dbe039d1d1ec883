#include "s8253sec/s8253sec.h"

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/mcu_screen.h"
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

void draw_screen() {
    text_attr(kAttrPanel);
    window_clear(0, 40, 6, 79);
    type_refresh();
    draw_target_zone_panel();

    window_open(7, 40, 10, 79);
    print_at(44, 8, " Device ID & Configuration bits ");
    print_at(43, 9, "Device ID :");
    print_at(43, 10, "Configuration bits : ");
    show_config();

    draw_at89_menu(working_set.data_size != 0);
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
