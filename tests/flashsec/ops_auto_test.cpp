// The auto sequence (blank check, erase when needed, program, verify), the questions'
// keys, the file open failure and the end of a part that never finishes.
#include "flashsec/commands.h"
#include "flashsec/flashsec.h"
#include "flashsec/ops.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "tests/flashsec/bus_recorder.h"
#include "tests/flashsec/ops_bench.h"

namespace lw::test {
namespace {

// The auto sequence over the last two sectors of a 128 KB part: the chip erase still
// covers the whole part, program and verify only the zone.
constexpr uint32_t kZoneFirst = 0x18000, kZoneLast = 0x1FFFF;

// The part after an auto run that programmed image: image in the zone, erased elsewhere.
std::vector<uint8_t> programmed_zone(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> cells(image.size(), 0xFF);
    std::copy(image.begin() + kZoneFirst, image.begin() + kZoneLast + 1, cells.begin() + kZoneFirst);
    return cells;
}

class AutoBench : public OpsBench {
protected:
    struct Lines {
        std::string rows[6];  // rows 14 to 19
        int attrs[6];
        bool ok_lamp;
        int bells;
    };
    // One auto run with Y, ended by the script at the next question.
    Lines auto_run(const FlashCase& c, const std::vector<uint8_t>& image, BufferForm form) {
        run.keys.type("Y");
        session([&] {
            prepare(c, form);
            set_zone(kZoneFirst, kZoneLast);
            fill_buffer(image);
            op_auto();
        });
        Lines lines{};
        for (int i = 0; i < 6; ++i) {
            lines.rows[i] = trimmed(42, 14 + i);
            lines.attrs[i] = run.attr(42, 14 + i);
        }
        lines.ok_lamp = run.sim.card().ok_lamp();
        lines.bells = run.keys.bells();
        return lines;
    }
};

class OpsAuto : public AutoBench, public testing::WithParamInterface<BufferForm> {
protected:
    Lines auto_run(const FlashCase& c, const std::vector<uint8_t>& image) {
        return AutoBench::auto_run(c, image, GetParam());
    }
};

TEST_P(OpsAuto, BlankPart_ShowsThreeOkLinesAndLightsTheLamp) {
    insert(kFlashCases[0]);
    const std::vector<uint8_t> image = seeded_image(kFlashCases[0].size, 11);
    const Lines lines = auto_run(kFlashCases[0], image);
    const char* expected[] = {"Blank checking now...", " OK !", "Programming now...", " OK !",
                              "Verifying now...",      " OK !"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lines.rows[i], expected[i]) << "row " << 14 + i;
        EXPECT_EQ(lines.attrs[i], 0x3F) << "row " << 14 + i;
    }
    EXPECT_TRUE(lines.ok_lamp);
    EXPECT_EQ(lines.bells, 1);
    EXPECT_EQ(run.text(72, 9, 7), " 1FFFF ");
    EXPECT_EQ(trimmed(42, 13), "Ready to start (Y/Even/Odd/<CR>)?");
    EXPECT_TRUE(cells() == programmed_zone(image));
    EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "the socket is off again";
}

TEST_P(OpsAuto, ProgrammedPart_IsErasedBeforeItIsProgrammed) {
    insert(kFlashCases[3]);  // 3 V part
    std::fill(cells().begin(), cells().end(), 0x00);
    const std::vector<uint8_t> image = seeded_image(kFlashCases[3].size, 12);
    const Lines lines = auto_run(kFlashCases[3], image);
    // The blank-check error line gave way to the erase line.
    const char* expected[] = {"Erase now...",     " OK !", "Programming now...", " OK !",
                              "Verifying now...", " OK !"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines.rows[i], expected[i]) << "row " << 14 + i;
    EXPECT_TRUE(lines.ok_lamp);
    EXPECT_EQ(lines.bells, 3 + 1) << "the blank-check error beep, then the success BEL";
    EXPECT_TRUE(cells() == programmed_zone(image)) << "the chip erase took the whole part";
}

TEST_P(OpsAuto, ProtectedSector_StopsTheProgramStepAtItsFirstAddress) {
    insert(kFlashCases[0]);
    std::fill(cells().begin(), cells().end(), 0x00);
    chip().faults().protected_sectors = 1u << 7;
    const std::vector<uint8_t> image(kFlashCases[0].size, 0xA5);
    const Lines lines = auto_run(kFlashCases[0], image);
    EXPECT_EQ(lines.rows[0], "Erase now...");
    EXPECT_EQ(lines.rows[1], " OK !");
    EXPECT_EQ(lines.rows[3], "Program error ! at 1C000");
    EXPECT_EQ(lines.attrs[3], 0x4F);
    EXPECT_EQ(lines.rows[4], "") << "no verify after a failed program";
    EXPECT_FALSE(lines.ok_lamp);
    EXPECT_EQ(lines.bells, 3 + 3);
    EXPECT_EQ(cells()[0x1BFFF], 0xA5);
    EXPECT_EQ(cells()[0x1C000], 0x00);
}

// A cell that reads back right while it is programmed and differently afterwards: the
// verify step reports it, then beeps.
TEST_P(OpsAuto, CellThatChangesAfterProgramming_FailsTheVerifyThere) {
    auto part = std::make_unique<BusRecorder>();
    BusRecorder& recorder = *part;
    run.sim.insert(std::move(part));
    // Reads at 1C0DE: the blank check, the two polls of its program, then the verify.
    recorder.reads_at[0x1C0DE] = {0xFF, 0xFF, 0xFF, 0x7F};
    const Lines lines = auto_run(kFlashCases[0], std::vector<uint8_t>(kFlashCases[0].size, 0xFF));
    EXPECT_EQ(lines.rows[1], " OK !");
    EXPECT_EQ(lines.rows[3], " OK !");
    EXPECT_EQ(lines.rows[4], "Verifying now...");
    EXPECT_EQ(lines.rows[5], " VERIFY ERROR ! at 1C0DE");
    EXPECT_EQ(lines.attrs[5], 0x4F);
    EXPECT_FALSE(lines.ok_lamp);
    EXPECT_EQ(lines.bells, 3);
}

INSTANTIATE_TEST_SUITE_P(Forms, OpsAuto, testing::Values(BufferForm::Memory, BufferForm::File),
                         [](const testing::TestParamInfo<BufferForm>& info) {
                             return std::string(form_name(info.param));
                         });

// The erase gives up only at the part's time limit (64 s on the virtual clock); it fails
// before the buffer is read, so one buffer form will do.
using SlowOpsAuto = AutoBench;

TEST_F(SlowOpsAuto, UnerasableCell_FailsTheEraseAndEndsTheRun) {
    insert(kFlashCases[0]);
    std::fill(cells().begin(), cells().end(), 0x00);
    chip().faults().weak_cells = {0x1C0DE};  // keeps its 0: the erase runs into DQ5
    const Lines lines =
        auto_run(kFlashCases[0], std::vector<uint8_t>(kFlashCases[0].size, 0xFF), BufferForm::Memory);
    EXPECT_EQ(lines.rows[0], "Erase now...");
    EXPECT_EQ(lines.rows[1], " ERROR");
    EXPECT_EQ(lines.attrs[1], 0x4F);
    EXPECT_EQ(lines.rows[2], "") << "no program after a failed erase";
    EXPECT_FALSE(lines.ok_lamp);
    EXPECT_EQ(lines.bells, 3 + 3);
    EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "the socket is off again";
}

// With every operation at its datasheet maximum (the slow fault at rate 1: 300 us a byte,
// 15 s a sector, 120 s the chip on the Am29LV040B), no poll gives up before the part.
TEST_F(SlowOpsAuto, EveryOperationAtItsMaximumTime_StillSucceeds) {
    const FlashCase lv040{.part = "Am29LV040B", .mfr = 0, .type = 2, .size = 0x80000};
    insert(lv040);
    std::fill(cells().begin(), cells().end(), 0x00);
    chip().faults().slow_rate = 1.0;
    const std::vector<uint8_t> image = seeded_image(lv040.size, 13);
    const Lines lines = auto_run(lv040, image, BufferForm::Memory);
    const char* expected[] = {"Erase now...",     " OK !", "Programming now...", " OK !",
                              "Verifying now...", " OK !"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines.rows[i], expected[i]) << "row " << 14 + i;
    EXPECT_TRUE(cells() == programmed_zone(image));

    run.keys.type("92Y");  // erase sector 2, where the zone lies
    session([&] {
        prepare(lv040, BufferForm::Memory);
        op_erase();
    });
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_TRUE(cells() == std::vector<uint8_t>(lv040.size, 0xFF));
}

// Keys at the questions: E and O start a read, a verify and the auto sequence as Y
// does; the blank check and the program ignore them.
struct StartCase {
    void (*op)();
    const char* name;
    char key;
    bool starts;
};
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name << " with " << c.key; }
std::string start_case_name(const testing::TestParamInfo<StartCase>& info) {
    std::string name = std::string(info.param.name) + "_" + info.param.key;
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    return name;
}

class OpsStartKeys : public OpsBench, public testing::WithParamInterface<StartCase> {};

TEST_P(OpsStartKeys, OnlyTheListedKeysStartARun) {
    const StartCase& c = GetParam();
    insert(kFlashCases[0]);
    // In the file form without C:\BUFF.TMP a started program, verify or auto ends at
    // once on the open error; a blank check or a read runs.
    run.keys.press(c.key).press(key::Enter);
    session([&] {
        prepare(kFlashCases[0], BufferForm::File);
        set_zone(0, 0xFFF);
        c.op();
    });
    const std::string line = trimmed(42, 14);
    EXPECT_EQ(line.empty(), !c.starts) << c.name << " with " << c.key << ": " << line;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OpsStartKeys,
    testing::Values(StartCase{op_blank_check, "blank check", 'E', false},
                    StartCase{op_blank_check, "blank check", 'o', false},
                    StartCase{op_program, "program", 'e', false},
                    StartCase{op_program, "program", 'O', false},
                    StartCase{op_program, "program", 'y', true},
                    StartCase{op_verify, "verify", 'E', true},
                    StartCase{op_verify, "verify", 'e', true},
                    StartCase{op_verify, "verify", 'O', true},
                    StartCase{op_verify, "verify", 'o', true},
                    StartCase{op_verify, "verify", 'n', false},
                    StartCase{op_read, "read", 'e', true},
                    StartCase{op_auto, "auto", 'O', true},
                    StartCase{op_auto, "auto", 'x', false}),
    start_case_name);

class OpsFileOpen : public OpsBench, public testing::WithParamInterface<StartCase> {};

TEST_P(OpsFileOpen, MissingBuffTmp_ReportsAndReturnsToTheMenuWithTheSocketOff) {
    const StartCase& c = GetParam();
    insert(kFlashCases[0]);
    run.keys.press(c.key).type("Y");  // the second Y would start a run again
    uint64_t elapsed = 0;
    session([&] {
        prepare(kFlashCases[0], BufferForm::File);
        set_zone(0, 0xFFF);
        const uint64_t started = now_us();
        c.op();
        elapsed = now_us() - started;
    });
    EXPECT_EQ(run.keys.keys_left(), 1u) << "back to the menu without asking again";
    // The auto sequence writes the message over its blank-check line without clearing it.
    EXPECT_TRUE(trimmed(42, 14).starts_with("File open error !")) << trimmed(42, 14);
    EXPECT_EQ(run.attr(42, 14), 0x4F);
    EXPECT_EQ(run.attr(58, 14), 0x4F);
    EXPECT_EQ(run.keys.bells(), 3);
    EXPECT_GE(elapsed, 1'000'000u) << "the message stays a second";
    EXPECT_FALSE(run.sim.card().ok_lamp());
    EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "the socket is off again";
    EXPECT_FALSE(dos_exists(kBufferFile)) << "reading the buffer never creates the file";
}

INSTANTIATE_TEST_SUITE_P(Ops, OpsFileOpen,
                         testing::Values(StartCase{op_program, "program", 'Y', true},
                                         StartCase{op_verify, "verify", 'Y', true},
                                         StartCase{op_auto, "auto", 'Y', true}),
                         start_case_name);

// A part whose status never settles and never raises DQ5 (latchsim fault --busy-stuck):
// each poll gives up past its limit, resets the part and reports the failure.
TEST_F(OpsBench, StuckBusy_ProgramFailsAtTheFirstByteOnceItsLimitHasPassed) {
    insert(kFlashCases[0]);
    chip().faults().busy_stuck = true;
    run.keys.type("Y").press(key::Enter);
    uint64_t elapsed = 0;
    ASSERT_EQ(session([&] {
                  prepare(kFlashCases[0], BufferForm::Memory);
                  std::fill(buffer_base, buffer_base + buffer_size, 0x00);
                  const uint64_t started = now_us();
                  op_program();
                  elapsed = now_us() - started;
              }),
              0);
    EXPECT_EQ(trimmed(42, 15), "Program error ! at 00000");
    EXPECT_EQ(run.attr(42, 15), 0x4F);
    EXPECT_GE(elapsed, kProgramPollLimitUs);
    EXPECT_LT(elapsed, 1'000'000u) << "the run ends, well before a second";
    EXPECT_FALSE(run.sim.card().ok_lamp());
}

// The sector erase polls for its whole limit, 30 s on the virtual clock.
using SlowOpsBench = OpsBench;

TEST_F(SlowOpsBench, StuckBusy_SectorEraseFailsOnceItsLimitHasPassed) {
    insert(kFlashCases[0]);
    chip().faults().busy_stuck = true;
    run.keys.type("92Y");
    uint64_t elapsed = 0;
    session([&] {
        prepare(kFlashCases[0], BufferForm::Memory);
        const uint64_t started = now_us();
        try {
            op_erase();
        } catch (...) {
            elapsed = now_us() - started;  // the script ends at "press any key"
            throw;
        }
    });
    EXPECT_EQ(trimmed(42, 14), " ERROR !");
    EXPECT_EQ(trimmed(42, 21), "Block : 2");
    EXPECT_EQ(trimmed(42, 22), "press any key to continue");
    EXPECT_GE(elapsed, kSectorErasePollLimitUs);
    EXPECT_LT(elapsed, kSectorErasePollLimitUs + 1'000'000);
}

}  // namespace
}  // namespace lw::test
