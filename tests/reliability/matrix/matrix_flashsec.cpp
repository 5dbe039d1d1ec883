// FLASHSEC in the matrix: an Am29F010 (128 KB), the image over the whole part.
#include "flashsec/flashsec.h"
#include "tests/reliability/matrix/rig_detail.h"
#include "tests/reliability/matrix/rig_sections.h"

namespace lw::test {

namespace {

using namespace rig;

// The whole part: the file, the buffer and the checked cells all span these 0x20000 bytes.
constexpr uint32_t kSize = 0x20000;

// run_cell picks a row by its index, so moving a row changes which operation an index means. Rows
// with part_programmed start from a part that already holds the image.
constexpr SectionOp kOps[] = {
    {.keys = "BY", .part_programmed = false, .after = After::Nothing},
    {.keys = "PY", .part_programmed = false, .after = After::HoldsImage},
    {.keys = "RY", .part_programmed = true, .after = After::BufferHoldsPart},
    {.keys = "VY", .part_programmed = true, .after = After::Nothing},
    // The erase screen opens with every sector selected: Y erases the chip.
    {.keys = "EY", .part_programmed = true, .after = After::Erased},
    {.keys = "AY", .part_programmed = false, .after = After::HoldsImage},
};

std::vector<uint8_t> file() { return image(kSize, 1); }

std::vector<Location> layout(sim::Part& part) {
    std::vector<Location> cells;
    add_bytes(cells, part, "flash", 0, kSize);
    return cells;
}

// The rig calls this only for Fault::Protected, after the image is in the cells.
void protect(sim::Part& part) { part.faults().protected_sectors = 1; }

// No row of kOps ends in After::ProtectionWritten, the one case that calls protection_written, so
// it can be null here. A fixed block of 0x8000 bytes could not hold this image, so the rig reads
// the sized buffer.
constexpr SectionRig kRig = {
    .program = Program::Flashsec, .main = flashsec_main, .argv0 = "/opt/latchwork/bin/flashsec",
    .settings_file = "FLASHSEC.DAT", .type = 3, .ops = kOps, .first_result_row = 12,
    .fixed_block = false, .file = file, .layout = layout, .protect = protect,
    .protection_written = nullptr};

}  // namespace

Program matrix_program() { return Program::Flashsec; }
Observed run_cell(Fault fault, int op) { return run_section_cell(kRig, fault, op); }

}  // namespace lw::test
