// The command sequences and their completion polling, against scripted status reads.
#include "flashsec/commands.h"
#include "tests/flashsec/bus_recorder.h"

namespace lw::test {
namespace {

using FlashCommands = BusBench;

constexpr const char* kChipEraseCycles =
    "W555:AA W2AA:55 W555:80 W555:AA W2AA:55 W555:10";

TEST_F(FlashCommands, ChipErase_IssuesTwoSequencesAndPollsAt555AfterEach) {
    flash_power(1);
    part->answers = {0x00, 0x40, 0x00, 0x00};  // first erase busy for two reads
    EXPECT_EQ(flash_chip_erase(), 1);
    EXPECT_EQ(part->log(), std::string(kChipEraseCycles) + " R555*4 " + kChipEraseCycles +
                               " R555*2");
}

TEST_F(FlashCommands, ChipErase_StopsAfterAFailedFirstPollWithTheResetCommand) {
    flash_power(1);
    // DQ6 toggles, DQ5 rises, and DQ6 is still toggling on the two reads after it.
    part->answers = {0x00, 0x60, 0x20, 0x60};
    const uint64_t started = now_us();
    EXPECT_EQ(flash_chip_erase(), 0);
    EXPECT_EQ(part->log(), std::string(kChipEraseCycles) + " R555*4 W0:F0");
    EXPECT_GE(now_us() - started, 10'000u);  // the reset is given its 10 ms
    for (int bit = 0; bit < kFlashDataLines; ++bit)
        EXPECT_TRUE(sim.pin_level(flash_pin_table[kFlashAddressLines + bit]));
}

TEST_F(FlashCommands, TogglePoll_DoneWhenDQ6StopsJustAsDQ5Rises) {
    flash_power(1);
    flash_write_cycle(0x555, 0x10);
    part->clear_log();
    part->answers = {0x00, 0x60, 0x64, 0x64};
    uint8_t last = 0;
    EXPECT_EQ(toggle_poll(kChipErasePollLimitUs, last), 1);
    EXPECT_EQ(last, 0x64);
    EXPECT_EQ(part->log(), "R555*4");
}

TEST_F(FlashCommands, TogglePoll_APartThatNeverFinishesFailsWithResetPastTheLimit) {
    flash_power(1);
    flash_write_cycle(0x555, 0x10);
    part->clear_log();
    part->busy_forever = true;
    constexpr uint64_t kLimitUs = 5'000;
    const uint64_t started = now_us();
    uint8_t last = 0;
    EXPECT_EQ(toggle_poll(kLimitUs, last), 0);
    const uint64_t elapsed = now_us() - started;
    EXPECT_GE(elapsed, kLimitUs);
    EXPECT_LT(elapsed, kLimitUs + 20'000);  // one read past the limit, reset, 10 ms
    const std::string log = part->log();
    EXPECT_EQ(log.substr(log.size() - 6), " W0:F0");
}

TEST_F(FlashCommands, TogglePoll_AnAbsentPartEndsAtTheFirstComparison) {
    flash_power(1);
    part->idle_answer = 0xFF;
    uint8_t last = 0;
    EXPECT_EQ(toggle_poll(kChipErasePollLimitUs, last), 1);
    EXPECT_EQ(last, 0xFF);
    EXPECT_EQ(part->log(), "R7FFFF*2");
}

struct SectorCase {
    uint16_t mfr, type, sector;
    const char* address;
};
void PrintTo(const SectorCase& c, std::ostream* out) {
    *out << type_name_of(c.mfr, c.type) << " sector " << c.sector + 1;
}

class FlashSectorErase : public BusBench, public testing::WithParamInterface<SectorCase> {};

TEST_P(FlashSectorErase, WritesTheCommandToTheSectorAddressAndPollsThere) {
    const SectorCase& c = GetParam();
    select(c.mfr, c.type);
    flash_power(1);
    EXPECT_EQ(flash_sector_erase(c.sector), 1);
    const std::string sequence = std::string("W555:AA W2AA:55 W555:80 W555:AA W2AA:55 W") +
                                 c.address + ":30 R" + c.address + "*2";
    EXPECT_EQ(part->log(), sequence + " " + sequence);
}

INSTANTIATE_TEST_SUITE_P(Types, FlashSectorErase,
                         testing::Values(SectorCase{0, 5, 3, "30000"},  // Am29F040
                                         SectorCase{0, 3, 3, "C000"},   // Am29F010
                                         SectorCase{1, 1, 7, "38000"},  // MX29F020
                                         SectorCase{0, 0, 0, "0"}),     // Am29LV010
                         [](const testing::TestParamInfo<SectorCase>& info) {
                             return test_name_of(type_name_of(info.param.mfr, info.param.type)) +
                                    "_sector" + std::to_string(info.param.sector + 1);
                         });

struct ProgramCase {
    const char* rule;
    std::vector<uint8_t> reads;  // status reads after the four cycles
    int16_t result;
    const char* polls;
};
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.rule; }

class FlashProgramByte : public BusBench, public testing::WithParamInterface<ProgramCase> {};

TEST_P(FlashProgramByte, FourCyclesThenPollsAtTheAddress) {
    const ProgramCase& c = GetParam();
    flash_power(1);
    part->answers.assign(c.reads.begin(), c.reads.end());
    part->idle_answer = 0x11;  // anything read past the script
    EXPECT_EQ(flash_program_byte(0x1234, 0x5A), c.result) << c.rule;
    EXPECT_EQ(part->log(), std::string("W555:AA W2AA:55 W555:A0 W1234:5A ") + c.polls) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashProgramByte,
    testing::Values(
        ProgramCase{"settled with the data", {0x5A, 0x5A}, 1, "R1234*2"},
        ProgramCase{"settled after busy reads", {0x00, 0x40, 0x00, 0x5A, 0x5A}, 1, "R1234*5"},
        ProgramCase{"settled with other data, read once more", {0x1A, 0x1A, 0x1A}, 0, "R1234*3"},
        // DQ7 still the complement while DQ6-DQ0 show the data already.
        ProgramCase{"settled as the part finished, the next read has the data",
                    {0xC0, 0xDA, 0x5A}, 1, "R1234*3"},
        ProgramCase{"settled as DQ5 rose, read once more",
                    {0x00, 0x60, 0x20, 0x20, 0x5A}, 1, "R1234*5"},
        ProgramCase{"settled as DQ5 rose, other data", {0x00, 0x60, 0x20, 0x20, 0x00}, 0,
                    "R1234*5"},
        ProgramCase{"DQ5 with DQ6 toggling", {0x00, 0x60, 0x20, 0x60}, 0, "R1234*4 W0:F0"}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return test_name_of(info.param.rule); });

TEST_F(FlashCommands, ProgramByte_ABusyPartFailsWithResetOncePastTheProgramLimit) {
    flash_power(1);
    part->busy_forever = true;
    const uint64_t started = now_us();
    EXPECT_EQ(flash_program_byte(0x00042, 0x00), 0);
    EXPECT_GE(now_us() - started, kProgramPollLimitUs);
    const std::string log = part->log();
    EXPECT_EQ(log.rfind("W555:AA W2AA:55 W555:A0 W42:00 R42*", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 6), " W0:F0");
}

}  // namespace
}  // namespace lw::test
