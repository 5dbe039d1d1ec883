// C051SEC's device operations, each in its dialog in the work area: blank check,
// program, lock bits, read, verify at VDDmin and VDDmax, erase and auto. Each repeats
// its question after a run and returns to the main menu on Enter, line feed or Esc;
// every step powers the part and powers it down again before its result is shown.
#pragma once

namespace lw {

void op_blank();
void op_program();
void op_lock_fuse();
void op_read();
void op_verify();
void op_erase();
void op_auto();

}  // namespace lw
