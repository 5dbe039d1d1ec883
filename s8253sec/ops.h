// S8253SEC's seven device operations, in the operation window of the main screen; each
// repeats its question after a run and returns on Enter, line feed or Esc.
#pragma once

namespace lw {

void op_blank();
void op_program();
void op_lock_fuse();  // the lock bits and fuses of the protection screen, or of a Read
void op_read();
void op_verify();
void op_erase();
void op_auto();

}  // namespace lw
