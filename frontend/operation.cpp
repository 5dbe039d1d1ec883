#include "frontend/operation.h"

#include <cstdarg>

#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

void show_error_v(const char* format, va_list args) {
    text_attr(kAttrError);
    vcprintf(format, args);
    text_attr(kAttrDialog);
}

}  // namespace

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
