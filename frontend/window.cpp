// Screen routines on the console model: they draw in the current attribute and never
// choose a colour themselves.
#include "frontend/window.h"

#include <cstring>

#include "frontend/screen.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace lw {

int16_t frame_double = 0;

namespace {

struct FrameChars {
    uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

// Code page 437 box drawing.
constexpr FrameChars kSingleFrame{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameChars kDoubleFrame{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// Rectangle corners are 0-based; the console is 1-based.
void put_at(int16_t col0, int16_t row0, uint8_t ch) {
    goto_xy(col0 + 1, row0 + 1);
    put_char(ch);
}

void field_clear(InputField& field) {
    field.length = 0;
    field.text[0] = '\0';
}

}  // namespace

void window_clear(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    text_window(left + 1, top + 1, right + 1, bottom + 1);
    clear_window();
    text_window(1, 1, kScreenCols, kScreenRows);
}

void window_frame(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    const FrameChars& f = frame_double ? kDoubleFrame : kSingleFrame;
    put_at(left, top, f.top_left);
    put_at(right, top, f.top_right);
    put_at(left, bottom, f.bottom_left);
    put_at(right, bottom, f.bottom_right);
    goto_xy(left + 2, top + 1);
    for (int col = left + 1; col < right; ++col) put_char(f.horizontal);
    goto_xy(left + 2, bottom + 1);
    for (int col = left + 1; col < right; ++col) put_char(f.horizontal);
    for (int row = top + 1; row < bottom; ++row) {
        put_at(left, row, f.vertical);
        put_at(right, row, f.vertical);
    }
}

void window_open(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    window_clear(top, left, bottom, right);
    window_frame(top, left, bottom, right);
}

void error_beep() {
    for (int round = 0; round < 3; ++round) {
        put_char(7);
        delay_ms(63);
    }
}

// A key typed into a full field is ignored: the field never grows past max_length.
int16_t field_edit(InputField& field) {
    field_clear(field);
    const int x0 = where_x(), y0 = where_y();
    for (;;) {
        goto_xy(x0, y0);
        put_text(field.text);
        put_char(' ');
        goto_xy(x0 + field.length, y0);
        const int code = read_plain_key();
        switch (code) {
            case 0:
                break;
            case key::Backspace:
                if (field.length > 0) field.text[--field.length] = '\0';
                break;
            case key::Tab:
                field_clear(field);
                return 0;
            case key::Enter:
            case key::LineFeed:
                return 1;
            case key::Esc:
                field_clear(field);
                return -1;
            default:
                if (field.length < field.max_length && field.length < sizeof field.text - 1) {
                    field.text[field.length++] = static_cast<char>(code);
                    field.text[field.length] = '\0';
                }
        }
    }
}

}  // namespace lw
