// S8253SEC in the matrix: the AT89S8253, 12 KB of code and 2 KB of EEPROM from buffer
// address 3000.
#include "s8253sec/s8253sec.h"
#include "tests/reliability/matrix/rig_detail.h"
#include "tests/reliability/matrix/rig_sections.h"

namespace lw::test {

namespace {

using namespace rig;

constexpr uint32_t kCode = 0x3000, kEeprom = 0x800;
constexpr const char* kAllLocked = "000";  // lock mode 4: every lock bit programmed

constexpr SectionOp kOps[] = {
    {.keys = "BY", .part_programmed = false, .after = After::Nothing},
    {.keys = "PY", .part_programmed = false, .after = After::HoldsImage},
    // Lock mode D (every lock bit) chosen on the protection screen, then L.
    {.keys = "ED\rLY", .part_programmed = false, .after = After::ProtectionWritten},
    {.keys = "RY", .part_programmed = true, .after = After::BufferHoldsPart},
    {.keys = "VY", .part_programmed = true, .after = After::Nothing},
    {.keys = "SY", .part_programmed = true, .after = After::Erased},
    {.keys = "AY", .part_programmed = false, .after = After::HoldsImage},
};

std::vector<uint8_t> file() { return image(kCode + kEeprom, 3); }

std::vector<Location> layout(sim::Part& part) {
    std::vector<Location> cells;
    add_bytes(cells, part, "code", 0, kCode);
    add_bytes(cells, part, "eeprom", kCode, kEeprom);
    return cells;
}

void protect(sim::Part& part) { part.set_state("lock", kAllLocked); }

bool protection_written(sim::Part& part) {
    const auto state = part.state();
    const auto lock = state.find("lock");
    return lock != state.end() && lock->second == kAllLocked;
}

constexpr SectionRig kRig = {
    .program = Program::S8253sec, .main = s8253sec_main, .argv0 = "/opt/latchwork/bin/s8253sec",
    .settings_file = "S8253SEC.DAT", .type = 0, .ops = kOps, .first_result_row = 13,
    .fixed_block = true, .file = file, .layout = layout, .protect = protect,
    .protection_written = protection_written};

}  // namespace

Program matrix_program() { return Program::S8253sec; }
Observed run_cell(Fault fault, int op) { return run_section_cell(kRig, fault, op); }

}  // namespace lw::test
