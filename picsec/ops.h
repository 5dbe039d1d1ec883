// PICSEC's device operations in their dialog: blank check, program, ID and
// configuration programming, read, verify at VDDmin and VDDmax, erase and auto. Each
// step enters the programming mode, runs one walk and leaves it before its report; each
// operation asks again after a run until Enter, line feed or Esc.
#pragma once

namespace lw {

void op_blank_check();
void op_program();
void op_id_config();
void op_read();
void op_verify();
void op_erase();
void op_auto();

}  // namespace lw
