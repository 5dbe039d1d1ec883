// The section programs' rig: each run loads the image into the buffer through the
// menu, starts one operation, leaves it and quits, and is watched at every key read:
// the result the operation showed and the success lamp when it next waits, the socket
// at every key read after the start, the buffer and the part back at the prompt.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "boot/boot.h"
#include "sim/part.h"
#include "tests/reliability/matrix/fault_matrix.h"
#include "tests/reliability/matrix/rigs.h"

namespace lw::test::rig {

// What an operation is meant to leave behind.
enum class After : uint8_t {
    Nothing,
    HoldsImage,         // the part holds the buffer's image
    Erased,             // the part is erased
    ProtectionWritten,  // the part's protection holds what the operation wrote
    BufferHoldsPart,    // the buffer holds what the part holds
};

struct SectionOp {
    const char* keys;      // from the prompt; the last key starts the run
    bool part_programmed;  // the part holds the image when the run starts
    After after;
};

// One cell of a part as the buffer holds it: the buffer address, the byte in the part
// and the bits of it that count.
struct Location {
    uint32_t address;
    uint8_t* cell;
    uint8_t mask;
};

struct SectionRig {
    Program program;
    ProgramMain main;
    const char* argv0;
    const char* settings_file;
    uint16_t type;  // the index of the setup's part in the type table of manufacturer 0
    std::span<const SectionOp> ops;  // as the setup's operations
    int first_result_row;            // the dialog's first row of step lines
    bool fixed_block;  // the buffer is the fixed block, compared over its whole size
    std::vector<uint8_t> (*file)();                    // what the buffer is loaded from
    std::vector<Location> (*layout)(sim::Part& part);  // empty for a part of another kind
    void (*protect)(sim::Part& part);
    bool (*protection_written)(sim::Part& part);  // nullptr: no operation writes it
};

Observed run_section_cell(const SectionRig& rig, Fault fault, int op);

// For the layouts: the part's memory of that name (nullptr: none), and its bytes or
// 14-bit words, low byte first, at buffer addresses from address on, as far as the
// memory reaches.
sim::Memory* memory(sim::Part& part, const char* name);
void add_bytes(std::vector<Location>& cells, sim::Part& part, const char* name, uint32_t address,
               size_t count);
void add_words(std::vector<Location>& cells, sim::Part& part, const char* name, uint32_t address,
               size_t first_word, size_t count);

}  // namespace lw::test::rig
