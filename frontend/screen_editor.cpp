#include "frontend/screen_editor.h"

#include <algorithm>

#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "frontend/hex_input.h"
#include "frontend/screen.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {
namespace {

constexpr int kRows = 24;
constexpr uint32_t kPage = kRows * 16;

struct Editor {
    uint32_t first;  // lowest top address (the start, or the last full page)
    uint32_t end;    // buffer_size: nothing at or beyond it is shown or changed
    uint32_t last;   // last top address
    uint32_t top;
    int row = 0, col = 0;
    bool low_digit = false;
    bool ascii = false;

    uint32_t cursor_address() const { return top + 16 * row + col; }
    // Rows that hold buffer lines: fewer than 24 only in a buffer under 384 bytes.
    int rows_shown() const { return static_cast<int>(std::min<uint32_t>(kRows, (end - top) / 16)); }

    void up() {
        if (row > 0)
            --row;
        else if (top > first)
            top -= 16;
    }
    void down() {
        if (row < kRows - 1) {
            if (row + 1 < rows_shown()) ++row;
        } else if (top < last) {
            top += 16;
        }
    }
    void left() {
        if (!ascii && low_digit) {
            low_digit = false;
            return;
        }
        low_digit = true;
        if (col > 0) {
            --col;
        } else {
            col = 15;
            up();
        }
    }
    void right() {
        if (!ascii && !low_digit) {
            low_digit = true;
            return;
        }
        low_digit = false;
        if (col < 15) {
            ++col;
        } else {
            col = 0;
            down();
        }
    }
    void page_up() { top = top >= first + kPage ? top - kPage : first; }
    void page_down() { top = top + kPage <= last ? top + kPage : last; }
    void home() {
        row = col = 0;
        top = first;
    }
    void end_key() {
        top = last;
        row = rows_shown() - 1;
        col = 15;
    }
    int screen_col() const {
        if (ascii) return 58 + col;
        return (col < 8 ? 8 : 10) + 3 * col + (low_digit ? 1 : 0);
    }
};

void redraw(const Editor& editor) {
    goto_xy(1, 1);
    for (int r = 0; r < kRows; ++r) {
        uint32_t address = editor.top + 16 * r;
        if (address < editor.end) dump_line(address);
    }
    text_attr(kAttrPanel);
    goto_xy(1, 25);
    clear_to_eol();
    put_text(" [ESC]: Back to command prompt, [TAB]: Toggle entry mode, [ALT-G] Goto address");
    text_attr(kAttrDialog);
}

// Alt-G: true when the cursor moved (a full redraw follows).
bool goto_address(Editor& editor) {
    goto_xy(1, 25);
    text_attr(kAttrPanel);
    clear_to_eol();
    put_text("Enter Address:");
    InputField field{};
    field.max_length = 79;
    field_edit(field);
    text_attr(kAttrDialog);
    uint32_t address;
    if (!parse_hex(field.text, address) || address < editor.first || address >= editor.end)
        return false;
    editor.top = std::min(address & ~0xFFu, editor.last);
    editor.col = static_cast<int>(address % 16);
    editor.low_digit = false;
    editor.row = static_cast<int>((address - editor.top) / 16);
    return true;
}

int hex_value(int code) {
    if (code >= '0' && code <= '9') return code - '0';
    if (code >= 'A' && code <= 'F') return code - 'A' + 10;
    if (code >= 'a' && code <= 'f') return code - 'a' + 10;
    return -1;
}

}  // namespace

void screen_editor() {
    Editor editor;
    editor.end = buffer_size;
    editor.last = buffer_size > kPage ? buffer_size - kPage : 0;
    uint32_t start = static_cast<uint32_t>(edit_start);
    // A start within the last page: the page is shown whole, the cursor on the start.
    editor.first = std::min(start, editor.last);
    editor.top = editor.first;
    editor.row = static_cast<int>(
        std::min<uint32_t>((start - editor.first) / 16, editor.rows_shown() - 1));

    text_attr(kAttrDialog);
    text_window(1, 1, kScreenCols, kScreenRows);
    clear_window();
    bool full_redraw = true;
    uint32_t drawn_top = editor.top;
    int changed_row = -1;
    for (;;) {
        if (full_redraw || editor.top != drawn_top) {
            redraw(editor);
            drawn_top = editor.top;
        } else if (changed_row >= 0) {
            goto_xy(1, changed_row + 1);
            dump_line(editor.top + 16 * changed_row);
        }
        full_redraw = false;
        changed_row = -1;
        goto_xy(editor.screen_col(), editor.row + 1);

        int code = get_key();
        if (code == 0) {
            switch (get_key()) {
                case key::Left: editor.left(); break;
                case key::Right: editor.right(); break;
                case key::Up: editor.up(); break;
                case key::Down: editor.down(); break;
                case key::PgUp: editor.page_up(); break;
                case key::PgDn: editor.page_down(); break;
                case key::Home: editor.home(); break;
                case key::End: editor.end_key(); break;
                case key::AltG: full_redraw = goto_address(editor); break;
                default: break;
            }
            continue;
        }
        if (code == key::Esc) {
            goto_xy(1, 25);
            clear_to_eol();
            return;
        }
        if (code == key::Tab) {
            editor.ascii = !editor.ascii;
            continue;
        }
        uint32_t address = editor.cursor_address();
        if (editor.ascii) {
            buffer_put(address, static_cast<uint8_t>(code));
            changed_row = editor.row;
            editor.right();
            continue;
        }
        int value = hex_value(code);
        if (value < 0) continue;
        uint8_t byte = buffer_get(address);
        changed_row = editor.row;
        if (!editor.low_digit) {
            buffer_put(address, static_cast<uint8_t>(16 * value + (byte & 0x0F)));
            editor.low_digit = true;
        } else {
            buffer_put(address, static_cast<uint8_t>((byte & 0xF0) + value));
            editor.right();
        }
    }
}

}  // namespace lw
