// The port accesses of CARDBURN's whole operations against the sequence recorded for
// them (tests/support/port_sequence.h).
#include <fstream>

#include "cardburn/cardburn.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "sim/parts/at89s8253.h"
#include "tests/support/port_sequence.h"

namespace lw::test {
namespace {

// Its standard output goes nowhere here.
class QuietConsole final : public HeadlessConsole {
public:
    bool write_standard_output(const char*, size_t) override { return true; }
};

int write_file_main(int, char**) {
    static QuietConsole quiet;
    console_set_backend(&quiet);
    char name[] = "cardburn", file[] = "FW.BIN";
    char* argv[] = {name, file, nullptr};
    return cardburn_main(2, argv);
}

// A file of the whole code memory written into the part.
Sequence whole_code_memory() {
    ProgramRun run;
    auto part = sim::make_at89s8253_part();
    sim::Part* chip = part.get();
    run.sim.insert(std::move(part));
    const std::vector<uint8_t> image = seeded_image(0x3000, 10);
    std::ofstream(run.work.file("FW.BIN"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const Sequence s = hashed_run(run, write_file_main, "cardburn", 0);
    EXPECT_TRUE(chip->memories()[0].bytes == image) << "the part holds the file";
    return s;
}

const SequenceCase kOperations[] = {
    {.name = "WholeCodeMemory", .run = whole_code_memory,
     .recorded = {.accesses = 1237496, .hash = 0x3BD85CF38042EA1D, .end_us = 2758826}},
};
INSTANTIATE_TEST_SUITE_P(Operations, PortSequence, testing::ValuesIn(kOperations), sequence_case_name);

}  // namespace
}  // namespace lw::test
