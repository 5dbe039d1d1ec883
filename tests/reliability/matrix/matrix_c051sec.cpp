// C051SEC in the matrix: an AT89C2051 (2 KB of code).
#include "c051sec/c051sec.h"
#include "tests/reliability/matrix/rig_detail.h"
#include "tests/reliability/matrix/rig_sections.h"

namespace lw::test {

namespace {

using namespace rig;

// Describes C051SEC as data and callbacks for the shared section runner. kRig ties together the
// operations, the image file, the part's layout and the protection callbacks, and run_cell hands
// it over with the fault and the operation's index. matrix_program tells the matrix test which
// rows to take.
constexpr uint32_t kCode = 0x800;

// Keep this order in step with the operation names in program_setup and the cells of each row, as
// one index serves them all.
constexpr SectionOp kOps[] = {
    {.keys = "BY", .part_programmed = false, .after = After::Nothing},
    {.keys = "PY", .part_programmed = false, .after = After::HoldsImage},
    {.keys = "LY", .part_programmed = false, .after = After::ProtectionWritten},
    {.keys = "RY", .part_programmed = true, .after = After::BufferHoldsPart},
    {.keys = "VY", .part_programmed = true, .after = After::Nothing},
    {.keys = "SY", .part_programmed = true, .after = After::Erased},
    {.keys = "AY", .part_programmed = false, .after = After::HoldsImage},
};

std::vector<uint8_t> file() { return image(kCode, 4); }

std::vector<Location> layout(sim::Part& part) {
    std::vector<Location> cells;
    add_bytes(cells, part, "code", 0, kCode);
    return cells;
}

void protect(sim::Part& part) {
    part.set_state("lock_bit_1", "1");
    part.set_state("lock_bit_2", "1");
}

// Both bits must read "1", the state protect sets; one alone is not enough. The contains check
// comes first because at throws on a missing key.
bool protection_written(sim::Part& part) {
    const auto state = part.state();
    return state.contains("lock_bit_1") && state.at("lock_bit_1") == "1" &&
           state.at("lock_bit_2") == "1";
}

constexpr SectionRig kRig = {
    .program = Program::C051sec, .main = c051sec_main, .argv0 = "/opt/latchwork/bin/c051sec",
    .settings_file = "C051SEC.DAT", .type = 1, .ops = kOps, .first_result_row = 13,
    .fixed_block = true, .file = file, .layout = layout, .protect = protect,
    .protection_written = protection_written};

}  // namespace

Program matrix_program() { return Program::C051sec; }
Observed run_cell(Fault fault, int op) { return run_section_cell(kRig, fault, op); }

}  // namespace lw::test
