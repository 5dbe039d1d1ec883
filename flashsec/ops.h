// FLASHSEC's device operations, each in its dialog in the work area: blank check,
// program, read and verify over the whole target zone, the sector erase screen and the
// auto sequence. Each repeats its question after a run and returns to the main menu on
// Enter, line feed or Esc, with the socket switched off.
#pragma once

namespace lw {

void op_blank_check();
void op_program();
void op_read();
void op_verify();
void op_erase();
void op_auto();

}  // namespace lw
