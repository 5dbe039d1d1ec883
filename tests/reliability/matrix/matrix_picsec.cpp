// PICSEC in the matrix: a PARBURNF84A (1K words, 64 bytes of EEPROM), the image in
// the buffer layout of the section: program words, IDs, configuration word, EEPROM.
#include "picsec/picsec.h"
#include "tests/reliability/matrix/rig_detail.h"
#include "tests/reliability/matrix/rig_sections.h"

namespace lw::test {

namespace {

using namespace rig;

// kWords counts words, while kEeprom counts bytes.
constexpr uint32_t kWords = 0x400, kEeprom = 64;
// Byte addresses in the buffer, so the configuration word takes 400E and 400F.
constexpr uint32_t kIds = 0x4000, kConfig = 0x400E, kEepromAt = 0x4200;
constexpr uint16_t kConfigWord = 0x3FFF;     // no protection
constexpr uint16_t kProtectedWord = 0x000F;  // every code protection bit programmed
constexpr int kConfigIndex = 7;              // 0x2007 in the part's configuration memory

// run_cell picks a row by its index, so moving a row changes which operation an index means.
constexpr SectionOp kOps[] = {
    {.keys = "BY", .part_programmed = false, .after = After::Nothing},
    {.keys = "PY", .part_programmed = false, .after = After::HoldsImage},
    {.keys = "LY", .part_programmed = false, .after = After::ProtectionWritten},
    {.keys = "RY", .part_programmed = true, .after = After::BufferHoldsPart},
    {.keys = "VY", .part_programmed = true, .after = After::Nothing},
    {.keys = "SY", .part_programmed = true, .after = After::Erased},
    {.keys = "AY", .part_programmed = false, .after = After::HoldsImage},
};

// Builds the buffer image of 0x4240 bytes. Addresses that belong to no memory, such as 0x800 to
// 0x3FFF, stay 0.
std::vector<uint8_t> file() {
    std::vector<uint8_t> bytes(kEepromAt + kEeprom, 0x00);
    const std::vector<uint8_t> seeded = image(bytes.size(), 2);
    // Stores the low byte first and cuts the high byte to 6 bits, as a word has 14: 3FFF becomes
    // FF at 400E and 3F at 400F.
    auto word = [&bytes](uint32_t a, uint32_t w) {
        bytes[a] = static_cast<uint8_t>(w);
        bytes[a + 1] = static_cast<uint8_t>((w >> 8) & 0x3F);
    };
    for (uint32_t w = 0; w < kWords; ++w) word(2 * w, seeded[2 * w] | seeded[2 * w + 1] << 8);
    for (uint32_t i = 0; i < 4; ++i) word(kIds + 2 * i, 0x1230 + i);
    word(kConfig, kConfigWord);
    for (uint32_t i = 0; i < kEeprom; ++i) bytes[kEepromAt + i] = seeded[kEepromAt + i];
    return bytes;
}

// Ties each buffer address to a cell of the part. The rig uses the list both to load the part and
// to check it. The cells are pointers into the part's memories, so the list must not outlive the
// part.
std::vector<Location> layout(sim::Part& part) {
    std::vector<Location> cells;
    add_words(cells, part, "program", 0, 0, kWords);
    add_words(cells, part, "config", kIds, 0, 4);
    // Word 7 of the configuration memory, bytes 14 and 15, appears at buffer address 400E.
    add_words(cells, part, "config", kConfig, kConfigIndex, 1);
    add_bytes(cells, part, "eeprom", kEepromAt, kEeprom);
    return cells;
}

// The rig calls this after loading the image, whose configuration word would otherwise overwrite
// the protected one. Bytes 14 and 15 become 0F and 00. The part must have a memory named "config".
void protect(sim::Part& part) {
    std::vector<uint8_t>& config = memory(part, "config")->bytes;
    config[2 * kConfigIndex] = static_cast<uint8_t>(kProtectedWord);
    config[2 * kConfigIndex + 1] = static_cast<uint8_t>(kProtectedWord >> 8);
}

// The ID words and the configuration word as the buffer has them.
bool protection_written(sim::Part& part) {
    const std::vector<uint8_t> bytes = file();
    // The address range picks ten cells: eight bytes of IDs and two of the configuration word. The
    // mask leaves out the two high bits that a word does not have.
    for (const Location& cell : layout(part))
        if (cell.address >= kIds && cell.address < kEepromAt &&
            (*cell.cell & cell.mask) != (bytes[cell.address] & cell.mask))
            return false;
    return true;
}

// The image ends at 0x4240, inside the fixed block of 0x8000 bytes that the rig reads and
// compares.
constexpr SectionRig kRig = {
    .program = Program::Picsec, .main = picsec_main, .argv0 = "/opt/latchwork/bin/picsec",
    .settings_file = "PICSEC.DAT", .type = 20, .ops = kOps, .first_result_row = 13,
    .fixed_block = true, .file = file, .layout = layout, .protect = protect,
    .protection_written = protection_written};

}  // namespace

Program matrix_program() { return Program::Picsec; }
Observed run_cell(Fault fault, int op) { return run_section_cell(kRig, fault, op); }

}  // namespace lw::test
