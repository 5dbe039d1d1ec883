// Screen routines of every program: clear, frame and open rectangles in the current
// attribute, the error beep, and the one-line input field.
// Rectangles are 0-based and inclusive: (top row, left column, bottom row, right column).
#pragma once
#include <cstdint>

namespace lw {

extern int16_t frame_double;  // 0 single lines, else double lines

void window_clear(int16_t top, int16_t left, int16_t bottom, int16_t right);
void window_frame(int16_t top, int16_t left, int16_t bottom, int16_t right);
void window_open(int16_t top, int16_t left, int16_t bottom, int16_t right);
void error_beep();

struct InputField {
    uint8_t max_length;
    uint8_t length;
    char text[256];
};

// 1 accepted with Enter, 0 Tab (field emptied), -1 Esc (field emptied).
int16_t field_edit(InputField& field);

}  // namespace lw
