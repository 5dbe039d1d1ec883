// The conventions every HWTEST screen shares: a test in the work area or on the whole
// screen, its lines of text, and the keys of a stepped test.
#pragma once
#include <span>

namespace lw {

// A test in the work area (G, C, H, O, P, V): the framed panel at rows 11-24, columns
// 41-80, in the dialog attribute; its title goes on the top edge with work_area_title,
// after which the attribute is the dialog's again.
void work_area_open();
void work_area_title(const char* title);

// A test on the whole screen (I, X, D, B): cleared in the dialog attribute, the title at
// column 4 of row 1; the attribute is the dialog's again afterwards.
void whole_screen_open(const char* title);

// A line of a test's text: its row (counted from 1) and what it says.
struct TextLine {
    int row;
    const char* text;
};
void print_lines(int col, std::span<const TextLine> lines);

// The key of a stepped test, upper-cased; an extended key is read whole and skipped.
int read_step_key();
bool ends_test(int key);  // Enter, line feed or Esc

// The key of a test that polls while it writes, without waiting: 0 when none is waiting
// or it was an extended key (read whole and dropped), else the key upper-cased.
int poll_step_key();

}  // namespace lw
