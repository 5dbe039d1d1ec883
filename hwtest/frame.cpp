// The test screens' frames and keys.
#include "hwtest/frame.h"

#include <cctype>

#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

void work_area_open() {
    text_attr(kAttrDialog);
    window_open(10, 40, 23, 79);
}

void work_area_title(const char* title) {
    text_attr(kAttrPanel);
    print_at(44, 11, "%s", title);
    text_attr(kAttrDialog);
}

void whole_screen_open(const char* title) {
    text_attr(kAttrDialog);
    window_clear(0, 0, 24, 79);
    text_attr(kAttrPanel);
    print_at(4, 1, "%s", title);
    text_attr(kAttrDialog);
}

void print_lines(int col, std::span<const TextLine> lines) {
    for (const TextLine& line : lines) print_at(col, line.row, "%s", line.text);
}

int read_step_key() {
    int key;
    while ((key = read_plain_key()) == 0) {
    }
    return std::toupper(key);
}

bool ends_test(int key) { return key == key::Enter || key == key::LineFeed || key == key::Esc; }

int poll_step_key() {
    if (!key_waiting()) return 0;
    const int key = get_key();
    if (key == 0) {
        get_key();
        return 0;
    }
    return std::toupper(key);
}

}  // namespace lw
