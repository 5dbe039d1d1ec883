// Blank check, program, verify and read over the whole part, on simulated chips of each
// size and supply, in both buffer forms.

#include <cstdio>
#include <tuple>

#include "flashsec/ops.h"
#include "tests/flashsec/ops_bench.h"
#include "tests/support/file_size_limit.h"

namespace lw::test {
namespace {

std::string counter_at(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, " %05X ", address);
    return text;
}

std::string hex5(uint32_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "%05X", address);
    return text;
}

std::string checksum_text(uint16_t sum) {
    char text[40];
    std::snprintf(text, sizeof text, "       Check Sum  :  %04X", sum);
    return text;
}

void expect_success(const OpResult& step, const FlashCase& flash, bool lamp) {
    EXPECT_EQ(step.result, " OK !");
    EXPECT_EQ(step.result_attr, 0x3F);
    EXPECT_EQ(step.counter, counter_at(flash.size - 1));
    EXPECT_EQ(step.ok_lamp, lamp);
    EXPECT_EQ(step.bells, 1);
}

void expect_failure(const OpResult& step, const std::string& text) {
    EXPECT_EQ(step.result, text);
    EXPECT_EQ(step.result_attr, 0x4F);
    EXPECT_FALSE(step.ok_lamp);
    EXPECT_EQ(step.bells, 3);
}

using ZoneParam = std::tuple<FlashCase, BufferForm>;

class OpsZone : public OpsBench, public testing::WithParamInterface<ZoneParam> {
protected:
    const FlashCase& flash() const { return std::get<0>(GetParam()); }
    BufferForm form() const { return std::get<1>(GetParam()); }

    // One run of op, answered with Y and left with Enter.
    OpResult run_once(void (*op)(), const std::vector<uint8_t>& buffer) {
        run.keys.type("Y").press(key::Enter);
        OpResult step{};
        EXPECT_EQ(session([&] {
                      prepare(flash(), form());
                      if (!buffer.empty()) fill_buffer(buffer);
                      op();
                      step = snapshot();
                      read_back_ = buffer_contents();
                      checksum_line_ = trimmed(42, 8, 30);
                  }),
                  0);
        EXPECT_EQ(run.keys.keys_left(), 0u);
        EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "pin 36 is off VCC after the run";
        EXPECT_EQ(card_shadow.vcc_level, 0);
        return step;
    }

    std::vector<uint8_t> read_back_;
    std::string checksum_line_;
};

TEST_P(OpsZone, Program_WritesTheBufferIntoABlankPart) {
    insert(flash());
    const std::vector<uint8_t> image = test_image(flash().size, flash().type + 1);
    const OpResult step = run_once(op_program, image);
    EXPECT_EQ(step.progress, "Programming now...");
    expect_success(step, flash(), true);
    EXPECT_TRUE(cells() == image) << "the part holds the buffer";
}

TEST_P(OpsZone, Verify_PassesOnThePartThatHoldsTheBuffer) {
    insert(flash());
    const std::vector<uint8_t> image = test_image(flash().size, flash().type + 2);
    cells() = image;
    const OpResult step = run_once(op_verify, image);
    EXPECT_EQ(step.progress, "Verifying now...");
    expect_success(step, flash(), true);
}

TEST_P(OpsZone, Read_GivesThePartBackAndItsCheckSum) {
    insert(flash());
    const std::vector<uint8_t> image = test_image(flash().size, flash().type + 3);
    cells() = image;
    // The read must fill the buffer itself: spoil it first (a short file in the file form).
    const std::vector<uint8_t> spoiled(form() == BufferForm::Memory ? flash().size : 100, 0x00);
    const OpResult step = run_once(op_read, spoiled);
    EXPECT_EQ(step.progress, "Reading now...");
    expect_success(step, flash(), false);  // a read leaves the lamp off
    EXPECT_EQ(read_back_.size(), image.size());
    EXPECT_TRUE(read_back_ == image) << "the buffer holds the part";
    EXPECT_EQ(checksum_line_, checksum_text(sum16(image)));
}

// A cell at 0 cannot be programmed to 1; a buffer byte that differs from the part fails
// the verify there.
TEST_P(OpsZone, ProgramAndVerify_StopAtTheFirstFailingAddress) {
    insert(flash());
    const uint32_t zeroed = 0x00123 + flash().type;
    std::vector<uint8_t> data = test_image(flash().size, 3);
    data[zeroed] = 0x81;
    cells()[zeroed] = 0x00;
    const OpResult programmed = run_once(op_program, data);
    expect_failure(programmed, "Program error ! at " + hex5(zeroed));
    for (uint32_t a = 0; a < zeroed; ++a)
        ASSERT_EQ(cells()[a], data[a]) << "bytes before the failure stay programmed, at " << a;
    EXPECT_EQ(cells()[zeroed], 0x00);
    EXPECT_EQ(cells()[zeroed + 1], 0xFF) << "nothing is programmed after the failure";

    data[zeroed] = 0x00;      // what the cell holds
    data[zeroed + 1] = 0x00;  // never programmed: the part still has 0xFF there
    const OpResult verified = run_once(op_verify, data);
    expect_failure(verified, " VERIFY ERROR ! at " + hex5(zeroed + 1));
}

std::string zone_name(const testing::TestParamInfo<ZoneParam>& info) {
    return std::string(std::get<0>(info.param).part) + "_" + form_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Types, OpsZone,
                         testing::Combine(testing::ValuesIn(kFlashCases),
                                          testing::Values(BufferForm::Memory, BufferForm::File)),
                         zone_name);

// The blank check reads the part only; the buffer form plays no part in it.
class OpsBlankCheck : public OpsZone {};

TEST_P(OpsBlankCheck, ErasedPart_OkWithTheCounterAtTheEnd) {
    insert(flash());
    const OpResult step = run_once(op_blank_check, {});
    EXPECT_EQ(step.progress, "Blank checking now...");
    expect_success(step, flash(), true);
}

TEST_P(OpsBlankCheck, ProgrammedPart_ReportsTheFirstWrittenAddressAndValue) {
    insert(flash());
    const uint32_t first = flash().size - 0x10EDD;  // high address lines in play
    cells()[first] = 0x3C;
    cells()[first + 1] = 0x00;
    const OpResult step = run_once(op_blank_check, {});
    expect_failure(step, "Blank check error at " + hex5(first) + " (3C)");
}

INSTANTIATE_TEST_SUITE_P(Types, OpsBlankCheck,
                         testing::Combine(testing::ValuesIn(kFlashCases),
                                          testing::Values(BufferForm::Memory)),
                         zone_name);

// The whole road on the 128 KB types: blank check, program, verify, then a read into a
// spoiled buffer gives the image back.
class OpsRoundTrip : public OpsZone {};

TEST_P(OpsRoundTrip, BlankProgramVerifyRead_GiveTheBufferBackWithItsCheckSum) {
    insert(flash());
    const std::vector<uint8_t> image = test_image(flash().size, flash().type + 7);
    for (int op = 0; op < 4; ++op) run.keys.type("Y").press(key::Enter);
    std::vector<OpResult> steps;
    ASSERT_EQ(session([&] {
                  prepare(flash(), form());
                  fill_buffer(image);
                  for (void (*op)() : {op_blank_check, op_program, op_verify}) {
                      op();
                      steps.push_back(snapshot());
                  }
                  fill_buffer(std::vector<uint8_t>(buffer_base ? flash().size : 100, 0x00));
                  op_read();
                  steps.push_back(snapshot());
                  checksum_line_ = trimmed(42, 8, 30);
                  read_back_ = buffer_contents();
              }),
              0);
    ASSERT_EQ(steps.size(), 4u);
    const bool lamp[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(steps[i].progress);
        expect_success(steps[i], flash(), lamp[i]);
    }
    EXPECT_TRUE(read_back_ == image) << "the read gives the buffer back";
    EXPECT_EQ(checksum_line_, checksum_text(sum16(image)));
}

INSTANTIATE_TEST_SUITE_P(SmallTypes, OpsRoundTrip,
                         testing::Combine(testing::Values(kFlashCases[0], kFlashCases[3]),
                                          testing::Values(BufferForm::Memory, BufferForm::File)),
                         zone_name);


// In the file form a C:\BUFF.TMP shorter than the zone reads as 0xFF past its end.
TEST_F(OpsBench, ShortBuffTmp_VerifyExpectsFFPastItsEnd) {
    const FlashCase& flash = kFlashCases[0];
    insert(flash);
    const uint32_t length = 0x1050;
    std::vector<uint8_t> image = test_image(flash.size, 5);
    image.resize(length);
    std::copy(image.begin(), image.end(), cells().begin());
    cells()[length + 1] = 0x00;  // beyond the file: the first byte that is not 0xFF
    run.keys.type("Y").press(key::Enter);
    ASSERT_EQ(session([&] {
                  prepare(flash, BufferForm::File);
                  fill_buffer(image);
                  op_verify();
              }),
              0);
    EXPECT_EQ(trimmed(42, 15), " VERIFY ERROR ! at 01051");
    EXPECT_EQ(buffer_contents().size(), length) << "a verify leaves the file as it was";
}


// What the empty fault log of every run guards against: a 3 V part worked as the 5 V
// type of the same size is powered beyond its rating.
TEST_F(OpsBench, ThreeVoltPartWorkedAsAFiveVoltType_IsDamagedAndLogged) {
    insert(kFlashCases[3]);     // Am29LV010B in the socket
    run.keys.type("Y").press(key::Enter);
    session([&] {
        prepare(kFlashCases[0], BufferForm::Memory);  // Am29F010 selected: VCC 5.0 V
        op_blank_check();
    });
    EXPECT_TRUE(chip().damaged());
    ASSERT_FALSE(run.sim.fault_log().empty());
    bool vcc_logged = false;
    for (const sim::FaultRecord& fault : run.sim.fault_log())
        vcc_logged = vcc_logged || fault.what.find("VCC at 5.0 V") != std::string::npos;
    EXPECT_TRUE(vcc_logged) << run.sim.fault_log().front().what;
    run.sim.clear_fault_log();
}


// A run that stops early leaves the COUNTER at the last multiple of 256 it reached; the
// failing address is only in the result line.
TEST_F(OpsBench, FailedRun_CounterKeepsTheLastMultipleOf256) {
    const FlashCase& flash = kFlashCases[0];
    insert(flash);
    cells()[0x12345] = 0x00;
    run.keys.type("Y").press(key::Enter).type("Y").press(key::Enter);
    std::vector<OpResult> steps;
    std::vector<int> progress_attrs;
    ASSERT_EQ(session([&] {
                  prepare(flash, BufferForm::Memory);
                  std::fill(buffer_base, buffer_base + buffer_size, 0x00);
                  buffer_base[0x12345] = 0x01;  // a 1 over the cell's 0
                  for (void (*op)() : {op_blank_check, op_program}) {
                      op();
                      steps.push_back(snapshot());
                      progress_attrs.push_back(run.attr(42, 14));
                  }
              }),
              0);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(progress_attrs, (std::vector<int>{0x3F, 0x3F})) << "the progress lines stop blinking";
    EXPECT_EQ(steps[0].result, "Blank check error at 12345 (00)");
    EXPECT_EQ(steps[0].counter, " 12300 ");
    EXPECT_EQ(steps[1].result, "Program error ! at 12345");
    EXPECT_EQ(steps[1].counter, " 12300 ");
}


// A read in the file form whose bytes cannot all be written (a full disk) must not say
// " OK !": the buffer does not hold the part.
TEST_F(OpsBench, ReadIntoAFullDisk_ReportsAWriteErrorInsteadOfOk) {
    const FlashCase& flash = kFlashCases[0];
    insert(flash);
    run.keys.type("Y").press(key::Enter);
    OpResult step{};
    ASSERT_EQ(session([&] {
                  prepare(flash, BufferForm::File);
                  {
                      FileSizeLimit disk_full_after(4096);
                      op_read();
                  }
                  step = snapshot();
              }),
              0);
    expect_failure(step, "File write error !");
    EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "pin 36 is off VCC after the run";
}

}  // namespace
}  // namespace lw::test
