#include "flashsec/flashsec.h"

#include <cctype>
#include <string>

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "flashsec/ops.h"
#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "frontend/loader.h"
#include "frontend/save.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace lw {

namespace {

// Program-wide state of the main menu.
struct ShellState {
    bool startup_pending = false;  // the next pass of the main loop runs the start-up block
    std::string remembered_dir;    // current drive and directory at entry, restored at exit
};
ShellState shell;

// What a menu key leaves for the main loop to do.
struct KeyResult {
    bool redraw = false;
    bool startup = false;
};

void print_at(int col, int row, const char* text) {
    goto_xy(col, row);
    put_text(text);
}

// Card check, socket supplies off, lamp off, and the DataBuffer sized and obtained for
// the selected type (the file form when far memory cannot hold it).
void startup_block() {
    card_identify();
    supplies_off();
    card_write(USER, 0, 0);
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
constexpr int kMainMenuFirstRow = 4;

void draw_main_screen() {
    text_attr(0x7E);
    window_clear(0, 0, 24, 79);
    print_at(1, 1, "Universal   Programmer");
    print_at(1, 2, "MODEL: PC Based");
    print_at(1, 3, "FLASH section V1.00");

    text_attr(0x1F);
    window_clear(0, 40, 8, 79);
    type_refresh();

    flash_power(0);

    text_attr(0x1F);
    window_open(3, 40, 9, 79);
    print_at(42, 5, "             TARGET ZONE");
    goto_xy(42, 6);
    cprintf("Buffer start addr.: %05lX (BYTE WIDE)", static_cast<unsigned long>(buffer_start));
    goto_xy(42, 7);
    cprintf("       end   addr.: %05lX", static_cast<unsigned long>(buffer_end));
    goto_xy(42, 8);
    cprintf("       Check Sum  :  %04X", static_cast<unsigned>(checksum));
    goto_xy(42, 9);
    cprintf("Device start addr.: %05lX", static_cast<unsigned long>(device_start));

    window_open(6, 69, 9, 79);
    print_at(72, 8, "COUNTER");
    show_counter(0);

    text_attr(0x3F);
    window_clear(3, 0, 23, 38);
    int row = kMainMenuFirstRow;
    for (const char* line : kMainMenu) print_at(1, row++, line);
    goto_xy(1, row++);
    cprintf("Buffer size      : %ldK bytes", static_cast<long>(buffer_size / 1024));
    goto_xy(1, row);
    cprintf("Buffer structure : %s", kBufferFile);

    show_protect_bits();
}

void show_prompt() {
    text_attr(0x1F);
    window_clear(24, 0, 24, 38);
    print_at(1, 25, "Select function ? ");
}

// One menu key, upper case; extended keys are read and passed over.
int read_menu_key() {
    for (;;) {
        int key = get_key();
        if (key != 0) return std::toupper(key);
        get_key();
    }
}

KeyResult dispatch(int menu_key) {
    switch (menu_key) {
    case '1': run_shell(""); return {.redraw = true};
    case '2': buffer_load(); return {.redraw = true};
    case '3': buffer_save(); return {};
    case '4': command_editor(); return {.redraw = true};
    case '5': io_base_dialog(); return {.redraw = true, .startup = true};
    case '7': buffer_display(); return {.redraw = true};
    case 'A': op_auto(); return {};
    case 'B': op_blank_check(); return {};
    case 'E': op_erase(); return {};
    case 'M': mfr_select(); return {.redraw = true, .startup = true};
    case 'P': op_program(); return {};
    case 'R': op_read(); return {};
    case 'T': type_select(); return {.redraw = true, .startup = true};
    case 'V': op_verify(); return {};
    case key::Enter:
    case key::LineFeed: return {.redraw = true};
    default: return {};
    }
}

void quit() {
    settings_write();
    text_attr(0x07);
    window_clear(0, 0, 24, 79);
    goto_xy(1, 1);
    dos_chdir(shell.remembered_dir);
}

}  // namespace

int flashsec_main(int argc, char** argv) {
    card_reset();
    buffer_reset();
    loader_reset();
    command_editor_reset();
    flash_bus_reset();
    frame_double = 0;
    shell = ShellState{};
    settings_set_program(argc > 0 && argv[0] ? argv[0] : "flashsec");

    shell.remembered_dir = dos_getcwd();
    browser_directory = shell.remembered_dir;
    settings_read();
    shell.startup_pending = true;

    for (;;) {
        if (shell.startup_pending) {
            shell.startup_pending = false;
            startup_block();
        }
        draw_main_screen();
        KeyResult result;
        do {
            show_prompt();
            const int menu_key = read_menu_key();
            result = dispatch(menu_key);
            card_write(USER, 0, 0);
            buffer_file_close();
            if (menu_key == 'Q') {
                quit();
                return 0;
            }
            shell.startup_pending = shell.startup_pending || result.startup;
            text_attr(0x7E);
            window_clear(10, 40, 23, 79);
        } while (!result.redraw);
    }
}

void show_counter(uint32_t address) {
    ConsoleState saved = console_save();
    text_attr(0x1F);
    goto_xy(72, 9);
    cprintf(" %05lX ", static_cast<unsigned long>(address));
    console_restore(saved);
}

void show_protect_bits() {
    text_attr(0x7F);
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
