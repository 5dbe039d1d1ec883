// Runs one cell of the fault matrix afresh: the program in-process on the scripted
// console and a simulated programmer (the card's, or the printer port's), the part
// prepared for the operation, the fault injected, and what the cell's checks need
// observed on the way.
#pragma once
#include <string>

#include "tests/reliability/matrix/fault_matrix.h"

namespace lw::test {

struct Observed {
    // The failure the program showed (its message in red, or the CLI's failure line),
    // "OK" for a reported success, empty when it showed neither.
    std::string reported;
    bool lamp = false;     // the USER latch at 8 when the operation had ended
    // What was still powered at a key wait after the operation had begun, or at the
    // end: supplies, closed switches, switch latches. Empty: unpowered throughout.
    std::string powered;
    // The program went on: a section came back to its prompt and Q ended it with
    // status 0; a command-line program ended with its status, not waiting for ever.
    bool usable = false;
    // What changed that the operation does not own: "buffer", files by name.
    std::string changed;
    // The kinds of entry in the socket's fault log, sorted, blank separated.
    std::string log;
    // After an operation that writes the part (or reads it into the buffer): 1 when the
    // part (or buffer) holds what the operation is meant to leave, 0 when it does not;
    // -1 for an operation with nothing to compare.
    int part_state = -1;
};

// Each test program of the matrix runs the cells of one program: the section programs
// share their operations' names, so no two of them link into one executable.
Program matrix_program();
Observed run_cell(Fault fault, int op);

}  // namespace lw::test
