// The flash command state machine on its own: command sequences in, mode and effects out.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "sim/parts/flash.h"

namespace lw::sim {
namespace {

constexpr int kShift040 = 16;  // 64 KB sectors

// Programs take 7 us and erases 1000 us per sector, unless the datum or the sectors are
// marked as cells that run into the limit.
class TablePlanner final : public FlashPlanner {
public:
    uint8_t failing_data = 0x5A;
    uint8_t failing_sectors = 0;
    bool never = false;

    FlashOutcome program(uint32_t, uint8_t data) override {
        if (never) return {kFlashNever, false};
        return data == failing_data ? FlashOutcome{300, true} : FlashOutcome{7, false};
    }
    FlashOutcome erase(uint8_t sectors, bool whole_chip) override {
        if (never) return {kFlashNever, false};
        const uint64_t duration = whole_chip ? 8000 : 1000 * std::popcount(sectors);
        return {duration, (sectors & failing_sectors) != 0};
    }
};

struct Cycle {
    uint32_t address;
    uint8_t data;
    uint64_t at_us;
};

FlashState run(const std::vector<Cycle>& cycles, TablePlanner planner = {}) {
    FlashState state;
    for (const Cycle& c : cycles) {
        state = flash_advance(state, c.at_us, planner).state;
        state = flash_write(state, c.address, c.data, c.at_us, kShift040, planner).state;
    }
    return state;
}

const std::vector<Cycle> kUnlock = {{0x555, 0xAA, 0}, {0x2AA, 0x55, 1}};

std::vector<Cycle> seq(std::vector<Cycle> head, const std::vector<Cycle>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct CommandCase {
    const char* rule;
    std::vector<Cycle> cycles;
    FlashMode mode;
    uint8_t sectors;  // checked for erase modes
};

TEST(FlashCommands, SequencesReachTheirModes) {
    const std::vector<Cycle> erase_prefix =
        seq(kUnlock, {{0x555, 0x80, 2}, {0x555, 0xAA, 3}, {0x2AA, 0x55, 4}});
    const std::vector<CommandCase> cases = {
        {"stray write stays in read array", {{0x123, 0x55, 0}}, FlashMode::read_array, 0},
        {"reset in read array", {{0x000, 0xF0, 0}}, FlashMode::read_array, 0},
        {"first unlock cycle", {{0x555, 0xAA, 0}}, FlashMode::unlock1, 0},
        {"only A10..A0 are decoded: 5555", {{0x5555, 0xAA, 0}}, FlashMode::unlock1, 0},
        {"only A10..A0 are decoded: 7D555", {{0x7D555, 0xAA, 0}}, FlashMode::unlock1, 0},
        {"A8 is decoded", {{0x455, 0xAA, 0}}, FlashMode::read_array, 0},
        {"second unlock cycle", kUnlock, FlashMode::unlock2, 0},
        {"5555/2AAA unlock", {{0x5555, 0xAA, 0}, {0x2AAA, 0x55, 1}}, FlashMode::unlock2, 0},
        {"wrong second address", {{0x555, 0xAA, 0}, {0x2AB, 0x55, 1}}, FlashMode::read_array, 0},
        {"wrong second data", {{0x555, 0xAA, 0}, {0x2AA, 0xAA, 1}}, FlashMode::read_array, 0},
        {"reset between unlock cycles", {{0x555, 0xAA, 0}, {0x000, 0xF0, 1}},
         FlashMode::read_array, 0},
        {"autoselect", seq(kUnlock, {{0x555, 0x90, 2}}), FlashMode::autoselect, 0},
        {"autoselect ignores other writes",
         seq(kUnlock, {{0x555, 0x90, 2}, {0x555, 0xAA, 3}}), FlashMode::autoselect, 0},
        {"reset leaves autoselect", seq(kUnlock, {{0x555, 0x90, 2}, {0x1234, 0xF0, 3}}),
         FlashMode::read_array, 0},
        {"command at the wrong address", seq(kUnlock, {{0x554, 0xA0, 2}}),
         FlashMode::read_array, 0},
        {"unknown command", seq(kUnlock, {{0x555, 0x77, 2}}), FlashMode::read_array, 0},
        {"program setup", seq(kUnlock, {{0x555, 0xA0, 2}}), FlashMode::program_setup, 0},
        {"program starts on the fourth cycle", seq(kUnlock, {{0x555, 0xA0, 2}, {0x40000, 0x12, 3}}),
         FlashMode::program_busy, 0},
        {"reset after A0 is programmed as data",
         seq(kUnlock, {{0x555, 0xA0, 2}, {0x0, 0xF0, 3}}), FlashMode::program_busy, 0},
        {"erase setup", seq(kUnlock, {{0x555, 0x80, 2}}), FlashMode::erase_setup, 0},
        {"erase setup then a wrong cycle", seq(kUnlock, {{0x555, 0x80, 2}, {0x555, 0x55, 3}}),
         FlashMode::read_array, 0},
        {"erase unlock wrong second cycle",
         seq(kUnlock, {{0x555, 0x80, 2}, {0x555, 0xAA, 3}, {0x555, 0x55, 4}}),
         FlashMode::read_array, 0},
        {"chip erase", seq(erase_prefix, {{0x555, 0x10, 5}}), FlashMode::erase_busy, 0xFF},
        {"chip erase at the wrong address", seq(erase_prefix, {{0x556, 0x10, 5}}),
         FlashMode::read_array, 0},
        {"sector erase opens the window", seq(erase_prefix, {{0x30000, 0x30, 5}}),
         FlashMode::erase_window, 0x08},
        {"another sector inside the window",
         seq(erase_prefix, {{0x30000, 0x30, 5}, {0x70123, 0x30, 40}}), FlashMode::erase_window,
         0x88},
        {"a sector 49 us after the last one",
         seq(erase_prefix, {{0x30000, 0x30, 5}, {0x10000, 0x30, 54}, {0x20000, 0x30, 103}}),
         FlashMode::erase_window, 0x0E},
        {"a sector after the window closed is ignored",
         seq(erase_prefix, {{0x30000, 0x30, 5}, {0x70000, 0x30, 55}}), FlashMode::erase_busy,
         0x08},
        {"another command in the window abandons the erase",
         seq(erase_prefix, {{0x30000, 0x30, 5}, {0x555, 0xAA, 20}}), FlashMode::read_array, 0},
        {"reset in the window abandons the erase",
         seq(erase_prefix, {{0x30000, 0x30, 5}, {0x0, 0xF0, 20}}), FlashMode::read_array, 0},
        {"commands are ignored while erasing",
         seq(erase_prefix, {{0x555, 0x10, 5}, {0x0, 0xF0, 10}, {0x555, 0xAA, 11}}),
         FlashMode::erase_busy, 0xFF},
    };
    for (const CommandCase& c : cases) {
        const FlashState state = run(c.cycles);
        EXPECT_EQ(state.mode, c.mode) << c.rule;
        if (c.mode == FlashMode::erase_window || c.mode == FlashMode::erase_busy) {
            EXPECT_EQ(state.sectors, c.sectors) << c.rule;
        }
    }
}

TEST(FlashCommands, ProgramRecordsTargetAndEndsAfterItsDuration) {
    TablePlanner planner;
    const FlashState busy = run(seq(kUnlock, {{0x555, 0xA0, 2}, {0x4ABCD, 0x12, 10}}), planner);
    ASSERT_EQ(busy.mode, FlashMode::program_busy);
    EXPECT_EQ(busy.address, 0x4ABCDu);
    EXPECT_EQ(busy.data, 0x12);
    EXPECT_EQ(busy.deadline_us, 17u);

    EXPECT_EQ(flash_write(busy, 0, 0xF0, 12, kShift040, planner).state, busy)
        << "reset is ignored while programming";
    const FlashStep early = flash_advance(busy, 16, planner);
    EXPECT_EQ(early.state, busy);
    EXPECT_EQ(early.effect, FlashEffect::none);
    const FlashStep done = flash_advance(busy, 17, planner);
    EXPECT_EQ(done.state.mode, FlashMode::read_array);
    EXPECT_EQ(done.effect, FlashEffect::program);
}

TEST(FlashCommands, LimitLeavesTheFailedModeUntilReset) {
    TablePlanner planner;  // 0x5A runs into the limit after 300 us
    const FlashState busy = run(seq(kUnlock, {{0x555, 0xA0, 2}, {0x100, 0x5A, 10}}), planner);
    const FlashStep limit = flash_advance(busy, 310, planner);
    ASSERT_EQ(limit.state.mode, FlashMode::program_failed);
    EXPECT_EQ(limit.effect, FlashEffect::program);
    EXPECT_EQ(flash_advance(limit.state, 1'000'000, planner).effect, FlashEffect::none);

    const FlashState ignored = flash_write(limit.state, 0x555, 0xAA, 400, kShift040, planner).state;
    EXPECT_EQ(ignored.mode, FlashMode::program_failed);
    EXPECT_EQ(flash_write(ignored, 0x0, 0xF0, 401, kShift040, planner).state.mode,
              FlashMode::read_array);
}

TEST(FlashCommands, SectorEraseStartsWhenTheWindowClosesNotWhenObserved) {
    TablePlanner planner;
    const FlashState window = run(seq(kUnlock, {{0x555, 0x80, 2}, {0x555, 0xAA, 3},
                                                {0x2AA, 0x55, 4}, {0x10000, 0x30, 5},
                                                {0x20000, 0x30, 30}}),
                                  planner);
    ASSERT_EQ(window.mode, FlashMode::erase_window);
    EXPECT_EQ(window.deadline_us, 80u);
    EXPECT_EQ(flash_advance(window, 79, planner).state.mode, FlashMode::erase_window);

    const FlashState erasing = flash_advance(window, 80, planner).state;
    EXPECT_EQ(erasing.mode, FlashMode::erase_busy);
    EXPECT_EQ(erasing.deadline_us, 80u + 2000u);

    // Looked at long after it ended: both steps happen in one advance.
    const FlashStep late = flash_advance(window, 5000, planner);
    EXPECT_EQ(late.state.mode, FlashMode::read_array);
    EXPECT_EQ(late.effect, FlashEffect::erase);

    planner.failing_sectors = 0x04;
    EXPECT_EQ(flash_advance(window, 5000, planner).state.mode, FlashMode::erase_failed);
}

TEST(FlashCommands, AnOperationThatNeverEndsStaysBusy) {
    TablePlanner planner;
    planner.never = true;
    const FlashState busy = run(seq(kUnlock, {{0x555, 0xA0, 2}, {0x0, 0x00, 3}}), planner);
    const FlashStep later = flash_advance(busy, UINT64_MAX - 1, planner);
    EXPECT_EQ(later.state.mode, FlashMode::program_busy);
    EXPECT_EQ(later.effect, FlashEffect::none);
}

struct StatusCase {
    const char* rule;
    FlashMode mode;
    uint8_t data;
    uint8_t sectors;
    uint32_t address;
    uint8_t even_read;  // status of a read with an even count
    uint8_t odd_read;   // ... and of the next one
};

TEST(FlashCommands, StatusBitsFollowTheMode) {
    // DQ7 data polling, DQ6 toggle, DQ5 limit, DQ3 erase begun, DQ2 erasing sector.
    const std::vector<StatusCase> cases = {
        {"program of a 1 in DQ7 reads 0", FlashMode::program_busy, 0x80, 0, 0, 0x04, 0x44},
        {"program of a 0 in DQ7 reads 1", FlashMode::program_busy, 0x12, 0, 0, 0x84, 0xC4},
        {"program past its limit sets DQ5", FlashMode::program_failed, 0x12, 0, 0, 0xA4, 0xE4},
        {"erase window: DQ3 still 0", FlashMode::erase_window, 0, 0x02, 0x10000, 0x00, 0x44},
        {"erasing: DQ3 1, DQ2 toggles in the sector", FlashMode::erase_busy, 0, 0x02, 0x10000,
         0x08, 0x4C},
        {"erasing: DQ2 steady outside the sector", FlashMode::erase_busy, 0, 0x02, 0x20000,
         0x0C, 0x4C},
        {"erase past its limit sets DQ5", FlashMode::erase_failed, 0, 0x02, 0x10000, 0x28, 0x6C},
    };
    for (const StatusCase& c : cases) {
        FlashState state;
        state.mode = c.mode;
        state.data = c.data;
        state.sectors = c.sectors;
        EXPECT_EQ(flash_status(state, c.address, 10, kShift040, true), c.even_read) << c.rule;
        EXPECT_EQ(flash_status(state, c.address, 11, kShift040, true), c.odd_read) << c.rule;
    }
    FlashState erasing;
    erasing.mode = FlashMode::erase_busy;
    erasing.sectors = 0x01;
    EXPECT_EQ(flash_status(erasing, 0, 1, kShift040, false), 0x48) << "a part without DQ2";
    EXPECT_TRUE(flash_shows_status(FlashMode::erase_window));
    EXPECT_FALSE(flash_shows_status(FlashMode::autoselect));
    EXPECT_FALSE(flash_shows_status(FlashMode::program_setup));
}

TEST(FlashCommands, AutoselectCodesByAddress) {
    const FlashType& type = *find_flash_type("Am29F040");
    EXPECT_EQ(flash_autoselect_code(type, 0x00, 0x00), 0x01);
    EXPECT_EQ(flash_autoselect_code(type, 0x01, 0x00), 0xA4);
    EXPECT_EQ(flash_autoselect_code(type, 0x30002, 0x08), 0x01) << "sector 3 protected";
    EXPECT_EQ(flash_autoselect_code(type, 0x20002, 0x08), 0x00);
    EXPECT_EQ(flash_autoselect_code(*find_flash_type("MX29F010"), 0x1C002, 0x80), 0x01)
        << "16 KB sectors: 0x1C000 is sector 7";
    EXPECT_EQ(flash_autoselect_code(*find_flash_type("MX29F010"), 0x00, 0), 0xC2);
}

}  // namespace
}  // namespace lw::sim
