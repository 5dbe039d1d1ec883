// The port accesses of FLASHSEC's whole operations against the sequence recorded for
// them (tests/support/port_sequence.h).
#include <algorithm>

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "flashsec/ops.h"
#include "frontend/buffer.h"
#include "frontend/settings.h"
#include "platform/console.h"
#include "sim/card.h"
#include "sim/parts/flash.h"
#include "tests/support/port_sequence.h"

namespace lw::test {
namespace {

// One operation of FLASHSEC on an Am29F040 (manufacturer 0, type 5) over a zone.
constexpr uint32_t kAm29F040Size = 0x80000;
struct FlashRun {
    void (*op)();
    uint32_t first, last;
    const std::vector<uint8_t>* buffer;
};
FlashRun flash_run;

int flash_main(int, char**) {
    buffer_reset();
    flash_bus_reset();
    mfr_index = 0;
    type_index = 5;
    type_validate_and_size();
    buffer_allocate_for_size();
    if (flash_run.buffer) std::copy(flash_run.buffer->begin(), flash_run.buffer->end(), buffer_base);
    buffer_start = flash_run.first;
    buffer_end = flash_run.last;
    flash_run.op();
    return 0;
}

// The operation answered with keys and left with Enter: it passed (the OK lamp), and
// the part's cells are what it should have left.
Sequence flash_operation(void (*op)(), uint32_t first, uint32_t last, const std::vector<uint8_t>& cells_before,
                         const std::vector<uint8_t>* buffer, const std::vector<uint8_t>& cells_after,
                         const char* keys = "Y") {
    ProgramRun run;
    auto chip = sim::make_flash_part("Am29F040");
    chip->memories().front().bytes = cells_before;
    run.sim.insert(std::move(chip));
    run.keys.type(keys).press(key::Enter);
    flash_run = {.op = op, .first = first, .last = last, .buffer = buffer};
    const Sequence s = hashed_run(run, flash_main, "flashsec", 0);
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_TRUE(run.sim.part()->memories().front().bytes == cells_after) << "the cells after the operation";
    return s;
}

// Bytes first..last of image, blank elsewhere.
std::vector<uint8_t> zone_of(const std::vector<uint8_t>& image, uint32_t first, uint32_t last) {
    std::vector<uint8_t> cells(image.size(), 0xFF);
    std::copy(image.begin() + first, image.begin() + last + 1, cells.begin() + first);
    return cells;
}

// 16 KiB across the boundary of sectors 1 and 2, where address line A16 moves.
constexpr uint32_t kZoneFirst = 0xE000, kZoneLast = 0x11FFF;
const std::vector<uint8_t> kBlank(kAm29F040Size, 0xFF);

Sequence program_zone() {
    const std::vector<uint8_t> image = seeded_image(kAm29F040Size, 5);
    return flash_operation(op_program, kZoneFirst, kZoneLast, kBlank, &image, zone_of(image, kZoneFirst, kZoneLast));
}

Sequence program_whole_chip() {
    const std::vector<uint8_t> image = seeded_image(kAm29F040Size, 6);
    return flash_operation(op_program, 0, kAm29F040Size - 1, kBlank, &image, image);
}

Sequence verify_zone() {
    const std::vector<uint8_t> image = seeded_image(kAm29F040Size, 7);
    return flash_operation(op_verify, kZoneFirst, kZoneLast, image, &image, image);
}

Sequence verify_whole_chip() {
    const std::vector<uint8_t> image = seeded_image(kAm29F040Size, 8);
    return flash_operation(op_verify, 0, kAm29F040Size - 1, image, &image, image);
}

// The erase screen with every sector selected: the chip erase.
Sequence chip_erase() {
    return flash_operation(op_erase, 0, kAm29F040Size - 1, seeded_image(kAm29F040Size, 9), nullptr, kBlank);
}

// The erase screen with the selection cleared (9) and sector 2 selected alone.
Sequence sector_erase() {
    const std::vector<uint8_t> before = seeded_image(kAm29F040Size, 11);
    std::vector<uint8_t> after = before;
    std::fill(after.begin() + 0x10000, after.begin() + 0x20000, 0xFF);
    return flash_operation(op_erase, 0, kAm29F040Size - 1, before, nullptr, after, "92Y");
}

const SequenceCase kOperations[] = {
    {.name = "ProgramAm29F040Zone", .run = program_zone,
     .recorded = {.accesses = 7879072, .hash = 0x2B6E1001AABDB5DC, .end_us = 8079072}},
    {.name = "VerifyAm29F040Zone", .run = verify_zone,
     .recorded = {.accesses = 786896, .hash = 0x567C454B3EC72A08, .end_us = 986896}},
    {.name = "SectorEraseAm29F040", .run = sector_erase,
     .recorded = {.accesses = 2001384, .hash = 0x2B4AECCA8C3FD92C, .end_us = 2201384}},
};
INSTANTIATE_TEST_SUITE_P(Operations, PortSequence, testing::ValuesIn(kOperations), sequence_case_name);

// The whole part: some 250 million accesses to program it, 25 million to verify it and
// 16 million for the chip erase (polled for seconds): the normal build only.
const SequenceCase kWholeChip[] = {
    {.name = "ProgramAm29F040WholeChip", .run = program_whole_chip,
     .recorded = {.accesses = 255569920, .hash = 0xCADCEF2AD9F2CC85, .end_us = 255769920}},
    {.name = "VerifyAm29F040WholeChip", .run = verify_whole_chip,
     .recorded = {.accesses = 25176972, .hash = 0xED5F4E063A023B67, .end_us = 25376972}},
    {.name = "ChipEraseAm29F040", .run = chip_erase,
     .recorded = {.accesses = 16001238, .hash = 0x7B1978C5DAAA6FDD, .end_us = 16201238}},
};
INSTANTIATE_TEST_SUITE_P(SlowWholeChip, PortSequence, testing::ValuesIn(kWholeChip), sequence_case_name);

}  // namespace
}  // namespace lw::test
