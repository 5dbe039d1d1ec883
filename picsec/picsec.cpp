#include "picsec/picsec.h"

#include <array>
#include <cstdio>
#include <string>

#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "frontend/mcu_screen.h"
#include "frontend/save.h"
#include "frontend/screen.h"
#include "frontend/section.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "cardio/card.h"
#include "picsec/config_editor.h"
#include "picsec/device.h"
#include "picsec/ops.h"
#include "picsec/serial.h"
#include "picsec/wiring.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr int kMenuWidth = 39;

// Device IDs (revision bits dropped) and the type each belongs to.
struct DeviceIdOwner {
    uint16_t id;
    uint16_t type;
};
constexpr DeviceIdOwner kDeviceIdOwners[] = {
    {0x07A0, 21}, {0x07C0, 23}, {0x08E0, 9},  {0x0920, 12}, {0x0960, 10}, {0x09A0, 16},
    {0x09E0, 14}, {0x0D00, 7},  {0x0D20, 8},  {0x0E00, 15}, {0x0E20, 17}, {0x0E40, 11},
    {0x0E60, 13}, {0x1040, 22}, {0x1060, 24}, {0x1100, 25},
};
constexpr uint16_t kRevisionDropped = 0x3FE0;

uint16_t buffer_le16(uint32_t a) {
    return static_cast<uint16_t>(block_get(a) | block_get(a + 1) << 8);
}

void reset() {
    mem_area = 0;
    pic_address = 0;
    wiring_reset();
}

void startup() {
    mem_area = 3;
    type_validate_and_size();
    wiring_setup();
}

// The menu rows that depend on the type: erase, program, auto with the memory area.
std::array<std::string, 19> menu_lines() {
    const PicDevice& d = selected_device();
    const bool erases = d.erase_class != EraseClass::none;
    char erase[64], program[64], automatic[64];
    if (erases)
        std::snprintf(erase, sizeof erase, "S. Erase %s   ", mem_area_caption());
    else
        std::snprintf(erase, sizeof erase, "%*s", kMenuWidth, "");
    std::snprintf(program, sizeof program, "P. Program %s ", mem_area_caption());
    std::snprintf(automatic, sizeof automatic, "%s%s",
                  erases ? "A. Auto(B&S&P&V&L) " : "A. Auto(B&P&V&L)   ",
                  d.eeprom_size != 0 ? "X. Change Mem area  " : "                    ");
    return {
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
        erase,
        program,
        automatic,
        "R. Read            V. Verify           ",
        "C. Compare and display error           ",
        "E. Configuration & ID code function    ",
        "L. Program ID & config. & protect bits ",
        "Q. Quit                                ",
        "---------------------------------------",
    };
}

void draw_screen() {
    text_attr(kAttrPanel);
    window_clear(0, 40, 6, 79);
    type_refresh();

    draw_target_zone_panel();

    text_attr(kAttrPanel);
    window_open(7, 40, 10, 79);
    print_at(44, 8, " Device ID & Configuration bits ");
    print_at(43, 9, "ID3 - ID0 :");
    print_at(68, 9, "*Fuses :");
    print_at(43, 10, "Configuration bits : ");
    show_config();

    const std::array<std::string, 19> lines = menu_lines();
    std::array<const char*, 19> texts;
    for (size_t i = 0; i < lines.size(); ++i) texts[i] = lines[i].c_str();
    draw_menu(texts);
    print_at(1, 23, "Allocation Buffer size : %uK bytes", static_cast<unsigned>(kSectionBlockSize / 1024));
    const uint16_t eeprom = selected_device().eeprom_size;
    if (eeprom != 0) print_at(1, 24, "Data memory buffer at 4200 ~ %04X", eeprom + 0x41FFu);
}

KeyResult dispatch(int menu_key) {
    switch (menu_key) {
    case '1': run_shell(""); return {.redraw = true};
    case '2':
        buffer_load_whole_block();
        show_config();
        return {.redraw = true};
    case '3': buffer_save(); return {};
    case '4': command_editor_whole_block(); return {.redraw = true};
    case '5': io_base_dialog(); return {.redraw = true, .identify = true};
    case '7': buffer_display(); return {.redraw = true};
    case 'A': op_auto(); return {};
    case 'B': op_blank_check(); return {};
    case 'E': config_editor(); return {.redraw = true};
    case 'L': op_id_config(); return {};
    case 'M': mfr_select(); return {.redraw = true, .identify = true};
    case 'P': op_program(); return {};
    case 'R': op_read(); return {};
    case 'S': op_erase(); return {};
    case 'T': type_select(); return {.redraw = true, .identify = true};
    case 'V': op_verify(); return {};
    case 'X': mem_area_next(); return {.redraw = true};
    default: return {};
    }
}

constexpr SectionProgram kPicsec = {
    .name = "picsec",
    .title = "MPU PARBURN section  1.04",
    .work_area_top = kPicWorkAreaTop,
    .buffer = BufferPolicy::FixedBlock,
    .reset = reset,
    .startup = startup,
    .draw_screen = draw_screen,
    .dispatch = dispatch,
};

}  // namespace

int picsec_main(int argc, char** argv) { return section_main(kPicsec, argc, argv); }

void show_config() {
    const ConsoleState saved = console_save();
    text_attr(kAttrPanel);
    goto_xy(55, 9);
    for (uint32_t a = kIdBuffer; a < kIdBufferEnd; a += 2) cprintf("%02X ", block_get(a));
    const uint16_t device_id = buffer_le16(kDeviceIdBuffer);
    print_at(64, 10, "%04X  ID : %04X", buffer_le16(kConfigBuffer), device_id);
    const uint16_t id = device_id & kRevisionDropped;
    for (const DeviceIdOwner& owner : kDeviceIdOwners)
        if (owner.id == id && owner.type != type_index) print_at(78, 1, "??");
    print_at(70, 3, "%04X", selected_device().eeprom_size);
    text_attr(kAttrDialog);
    print_at(76, 9, "OFF");
    console_restore(saved);
}

}  // namespace lw
