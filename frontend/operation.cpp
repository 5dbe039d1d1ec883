#include "frontend/operation.h"

#include <cstdarg>

#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr int kTitleColumnProtect = 43;  // its title is longer

constexpr OperationText kTexts[] = {
    {.title = "   BLANK CHECK device:", .question = "Ready to check (Y/<CR>)? ",
     .start_keys = StartKeys::Yes},
    {.title = "   PROGRAM :", .question = "Ready to program (Y/<CR>)? ", .start_keys = StartKeys::Yes},
    {.title = " Program ID & CFG & protect bits: ", .question = "Ready to program (Y/<CR>)? ",
     .start_keys = StartKeys::Yes, .title_column = kTitleColumnProtect},
    {.title = "   READ to buffer :", .question = "Ready to start (Y/Even/Odd/<CR>)? ",
     .start_keys = StartKeys::YesEvenOdd},
    {.title = "   VERIFY with buffer :", .question = "Ready to verify (Y/Even/Odd/<CR>)? ",
     .start_keys = StartKeys::YesEvenOdd},
    {.title = "  EEPROM Erase:", .question = "Ready to erase (Y/<CR>)? ", .start_keys = StartKeys::Yes},
    {.title = "   AUTO :", .question = "Ready to start (Y/Even/Odd/<CR>)? ",
     .start_keys = StartKeys::YesEvenOdd},
};

void show_error_v(const char* format, va_list args) {
    text_attr(kAttrError);
    vcprintf(format, args);
    text_attr(kAttrDialog);
}

}  // namespace

const OperationText& operation_text(DeviceOp op) { return kTexts[static_cast<int>(op)]; }

void dialog_open(Dialog dialog, const char* title, int title_column) {
    text_attr(kAttrDialog);
    window_open(dialog.top, 40, 23, 79);
    text_attr(kAttrPanel);
    print_at(title_column, dialog.title_row(), "%s", title);
}

bool dialog_ask(Dialog dialog, const char* question, StartKeys start_keys) {
    text_attr(kAttrDialog);
    print_at(kDialogTextColumn, dialog.question_row(), "%s", question);
    for (;;) {
        switch (read_plain_key()) {
        case key::Enter:
        case key::LineFeed:
        case key::Esc:
            return false;
        case 'Y':
        case 'y':
            return true;
        case 'E':
        case 'e':
        case 'O':
        case 'o':
            if (start_keys == StartKeys::YesEvenOdd) return true;
            break;
        default:
            break;
        }
    }
}

void dialog_clear_lines(Dialog dialog) {
    window_clear(static_cast<int16_t>(dialog.top + 2), 41, 22, 78);
}

void dialog_clear_from_question(Dialog dialog) {
    window_clear(static_cast<int16_t>(dialog.top + 1), 41, 22, 78);
}

void step_start(int row, const char* text) {
    text_attr(kAttrBusy);
    print_at(kDialogTextColumn, row, "%s", text);
}

void step_end(int row, const char* text) {
    text_attr(kAttrDialog);
    print_at(kDialogTextColumn, row, "%s", text);
    goto_xy(kDialogTextColumn, row + 1);
}

void ring_bell() { put_char('\a'); }

void put_ok() { put_text(" OK !"); }

void report_ok() {
    ring_bell();
    put_ok();
}

void show_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_error_v(format, args);
    va_end(args);
}

void report_error(const char* format, ...) {
    error_beep();
    va_list args;
    va_start(args, format);
    show_error_v(format, args);
    va_end(args);
}

}  // namespace lw
