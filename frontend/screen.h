// The screen vocabulary of the section programs: the text attributes by their roles,
// text at a position, and the key reading of every menu and question.
#pragma once
#include <cstdint>

namespace lw {

// Text attributes: blink bit, background in bits 6-4, foreground in bits 3-0.
constexpr uint8_t kAttrBackground = 0x7E;  // yellow on light grey: background, header, work area
constexpr uint8_t kAttrPanel = 0x1F;   // bright white on blue: panels, titles, the prompt line
constexpr uint8_t kAttrDialog = 0x3F;  // bright white on cyan: the menu block, dialog bodies
constexpr uint8_t kAttrBusy = 0xAF;    // blinking bright white on green: a step in progress
constexpr uint8_t kAttrError = 0x4F;   // bright white on red: error messages
constexpr uint8_t kAttrExit = 0x07;    // light grey on black: the screen left behind at exit

// Formatted text at (column, row), counted from 1, in the current attribute.
int print_at(int col, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));

// One key without echo. An extended key's second code is read and dropped: it gives 0.
int read_plain_key();

}  // namespace lw
