// Pieces shared by the operations in ops.cpp and ops_erase.cpp: the start question,
// the screen lines, and the per-address passes over the target zone.
#pragma once
#include <cstdint>

#include "frontend/buffer.h"

namespace lw::detail {

// Screen attributes of the operations.
constexpr uint8_t kAttrDialog = 0x3F;
constexpr uint8_t kAttrTitle = 0x1F;
constexpr uint8_t kAttrError = 0x4F;
constexpr uint8_t kAttrBusy = 0xAF;

constexpr int kTextColumn = 42;

// Prints text at (column, row) of the screen in attr.
void show_at(int column, int row, uint8_t attr, const char* text);
// Opens the operation's dialog in the work area with its title.
void open_dialog(const char* title);
// Prints question at (42, 13) and reads keys: true for a starting key (Y, and with
// even_odd also E and O, either case), false for Enter, line feed or Esc.
bool ask_to_start(const char* question, bool even_odd);
// The success signal: one BEL to the console.
void ring_once();

// The file open failure of a run: beep, message, pause, socket off.
void report_open_error();

// Passes over buffer_start..buffer_end, COUNTER along; false when a pass stopped at
// stopped_at (and for blank check, found holds the value read there).
bool blank_check_pass(uint32_t& stopped_at, uint8_t& found);
bool program_pass(BufferStream* data, uint32_t& stopped_at);
bool verify_pass(BufferStream* data, uint32_t& stopped_at);

}  // namespace lw::detail
