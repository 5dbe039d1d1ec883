// Pieces shared by the operations in ops.cpp and ops_erase.cpp: the file open failure
// and the per-address passes over the target zone.
#pragma once
#include <cstdint>

#include "frontend/buffer.h"

namespace lw::detail {

// The file open failure of a run: beep, message, pause, socket off.
void report_open_error();

// Passes over buffer_start..buffer_end, COUNTER along; false when a pass stopped at
// stopped_at (and for blank check, found holds the value read there).
bool blank_check_pass(uint32_t& stopped_at, uint8_t& found);
bool program_pass(BufferStream* data, uint32_t& stopped_at);
bool verify_pass(BufferStream* data, uint32_t& stopped_at);

}  // namespace lw::detail
