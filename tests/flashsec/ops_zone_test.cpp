// Blank check, program, verify and read on simulated chips of each size and supply, in
// both buffer forms: over the first and the last 4 KiB of the part, with the whole cell
// array compared (a byte that lands at an aliased address shows), and once over the
// whole part.
#include <unistd.h>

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

void expect_success(const OpResult& step, uint32_t last, bool lamp) {
    EXPECT_EQ(step.result, " OK !");
    EXPECT_EQ(step.result_attr, 0x3F);
    EXPECT_EQ(step.counter, counter_at(last));
    EXPECT_EQ(step.ok_lamp, lamp);
    EXPECT_EQ(step.bells, 1);
}

void expect_failure(const OpResult& step, const std::string& text) {
    EXPECT_EQ(step.result, text);
    EXPECT_EQ(step.result_attr, 0x4F);
    EXPECT_FALSE(step.ok_lamp);
    EXPECT_EQ(step.bells, 3);
}

struct Zone {
    uint32_t first, last;
};

// The first and the last 4 KiB: every address line is driven low and high.
constexpr uint32_t kZoneBytes = 0x1000;
std::vector<Zone> end_zones(uint32_t size) { return {{0, kZoneBytes - 1}, {size - kZoneBytes, size - 1}}; }

// image inside the zones, outside everywhere else.
std::vector<uint8_t> zones_of(const std::vector<uint8_t>& image, const std::vector<Zone>& zones,
                              uint8_t outside) {
    std::vector<uint8_t> bytes(image.size(), outside);
    for (const Zone& z : zones)
        std::copy(image.begin() + z.first, image.begin() + z.last + 1, bytes.begin() + z.first);
    return bytes;
}

uint16_t sum_of(const std::vector<uint8_t>& bytes, const Zone& z) {
    return sum16({bytes.begin() + z.first, bytes.begin() + z.last + 1});
}

using ZoneParam = std::tuple<FlashCase, BufferForm>;

class OpsZone : public OpsBench, public testing::WithParamInterface<ZoneParam> {
protected:
    const FlashCase& flash() const { return std::get<0>(GetParam()); }
    BufferForm form() const { return std::get<1>(GetParam()); }

    // Runs op once over each zone, each run answered with Y and left with Enter; what
    // the run left in the buffer and the check sum line follow each result.
    std::vector<OpResult> run_zones(void (*op)(), const std::vector<uint8_t>& buffer,
                                    const std::vector<Zone>& zones) {
        for (size_t i = 0; i < zones.size(); ++i) run.keys.type("Y").press(key::Enter);
        std::vector<OpResult> steps;
        read_back_.clear();
        checksum_lines_.clear();
        EXPECT_EQ(session([&] {
                      prepare(flash(), form());
                      if (!buffer.empty()) fill_buffer(buffer);
                      for (const Zone& z : zones) {
                          set_zone(z.first, z.last);
                          op();
                          steps.push_back(snapshot());
                          read_back_.push_back(buffer_contents());
                          checksum_lines_.push_back(trimmed(42, 8, 30));
                      }
                  }),
                  0);
        EXPECT_EQ(steps.size(), zones.size());
        EXPECT_EQ(run.keys.keys_left(), 0u);
        EXPECT_FALSE(card_shadow.vcc[0] & 0x02) << "pin 36 is off VCC after the run";
        EXPECT_EQ(card_shadow.vcc_level, 0);
        return steps;
    }
    OpResult run_once(void (*op)(), const std::vector<uint8_t>& buffer) {
        std::vector<OpResult> steps = run_zones(op, buffer, {{0, flash().size - 1}});
        return steps.empty() ? OpResult{} : steps.front();
    }

    std::vector<std::vector<uint8_t>> read_back_;
    std::vector<std::string> checksum_lines_;
};

TEST_P(OpsZone, Program_WritesTheBufferIntoABlankPart) {
    insert(flash());
    const std::vector<uint8_t> image = seeded_image(flash().size, flash().type + 1);
    const std::vector<Zone> zones = end_zones(flash().size);
    const std::vector<OpResult> steps = run_zones(op_program, image, zones);
    ASSERT_EQ(steps.size(), 2u);
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(steps[i].progress, "Programming now...");
        expect_success(steps[i], zones[i].last, true);
    }
    EXPECT_TRUE(cells() == zones_of(image, zones, 0xFF))
        << "the part holds the buffer in the zones and nothing anywhere else";
}

// The part takes commands once its VCC has been in range for its setup time: the first
// byte of a run, written just after the socket is powered, reaches its cell (a program
// that does not let the supply settle loses it).
TEST_P(OpsZone, Program_TheFirstByteOfARunReachesItsCell) {
    insert(flash());
    const std::vector<uint8_t> image(flash().size, 0x3C);
    const std::vector<Zone> zones = {{0, 0xFF}};
    const std::vector<OpResult> steps = run_zones(op_program, image, zones);
    ASSERT_EQ(steps.size(), 1u);
    expect_success(steps[0], 0xFF, true);
    EXPECT_TRUE(cells() == zones_of(image, zones, 0xFF));
}

TEST_P(OpsZone, Verify_PassesOnThePartThatHoldsTheBuffer) {
    insert(flash());
    const std::vector<uint8_t> image = seeded_image(flash().size, flash().type + 2);
    cells() = image;
    const std::vector<Zone> zones = end_zones(flash().size);
    // Differences just outside the zones are not looked at.
    std::vector<uint8_t> buffer = image;
    buffer[kZoneBytes] ^= 0xFF;
    buffer[flash().size - kZoneBytes - 1] ^= 0xFF;
    const std::vector<OpResult> steps = run_zones(op_verify, buffer, zones);
    ASSERT_EQ(steps.size(), 2u);
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(steps[i].progress, "Verifying now...");
        expect_success(steps[i], zones[i].last, true);
    }
}

TEST_P(OpsZone, Read_GivesThePartBackAndItsCheckSum) {
    insert(flash());
    const std::vector<uint8_t> image = seeded_image(flash().size, flash().type + 3);
    cells() = image;
    const std::vector<Zone> zones = end_zones(flash().size);
    // The read must fill the buffer itself: spoil it first (a short file in the file form).
    const std::vector<uint8_t> spoiled(form() == BufferForm::Memory ? flash().size : 100, 0x00);
    const std::vector<OpResult> steps = run_zones(op_read, spoiled, zones);
    ASSERT_EQ(steps.size(), 2u);
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        SCOPED_TRACE(hex5(z.first));
        EXPECT_EQ(steps[i].progress, "Reading now...");
        expect_success(steps[i], z.last, false);  // a read leaves the lamp off
        const std::vector<uint8_t>& buffer = read_back_[i];
        ASSERT_GE(buffer.size(), z.last + 1);
        EXPECT_TRUE(std::equal(image.begin() + z.first, image.begin() + z.last + 1,
                               buffer.begin() + z.first))
            << "the buffer holds the part";
        EXPECT_EQ(checksum_lines_[i], checksum_text(sum_of(image, z)));
        if (form() == BufferForm::File) {
            EXPECT_EQ(buffer.size(), z.last + 1) << "C:\\BUFF.TMP ends with the zone";
        }
    }
    if (form() == BufferForm::Memory) {
        EXPECT_TRUE(read_back_.back() == zones_of(image, zones, 0x00)) << "nothing else was read";
    }
}

// A cell at 0 cannot be programmed to 1; a buffer byte that differs from the part fails
// the verify there.
TEST_P(OpsZone, ProgramAndVerify_StopAtTheFirstFailingAddress) {
    insert(flash());
    const uint32_t zeroed = 0x00123 + flash().type;
    std::vector<uint8_t> data = seeded_image(flash().size, 3);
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
    const std::vector<Zone> zones = end_zones(flash().size);
    const std::vector<OpResult> steps = run_zones(op_blank_check, {}, zones);
    ASSERT_EQ(steps.size(), 2u);
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(steps[i].progress, "Blank checking now...");
        expect_success(steps[i], zones[i].last, true);
    }
}

TEST_P(OpsBlankCheck, ProgrammedPart_ReportsTheFirstWrittenAddressAndValue) {
    insert(flash());
    const uint32_t first = flash().size - 0xEDD;  // high address lines in play
    cells()[first] = 0x3C;
    cells()[first + 1] = 0x00;
    // Just outside the zones: not looked at.
    cells()[kZoneBytes] = 0x00;
    cells()[flash().size - kZoneBytes - 1] = 0x00;
    const std::vector<OpResult> steps = run_zones(op_blank_check, {}, end_zones(flash().size));
    ASSERT_EQ(steps.size(), 2u);
    expect_success(steps[0], kZoneBytes - 1, true);
    expect_failure(steps[1], "Blank check error at " + hex5(first) + " (3C)");
}

INSTANTIATE_TEST_SUITE_P(Types, OpsBlankCheck,
                         testing::Combine(testing::ValuesIn(kFlashCases),
                                          testing::Values(BufferForm::Memory)),
                         zone_name);

// The whole road over the whole part, once in each buffer form: blank check, program,
// verify, then a read into a spoiled buffer gives the image back.
class OpsRoundTrip : public OpsZone {};

TEST_P(OpsRoundTrip, BlankProgramVerifyRead_GiveTheBufferBackWithItsCheckSum) {
    insert(flash());
    const std::vector<uint8_t> image = seeded_image(flash().size, flash().type + 7);
    for (int op = 0; op < 4; ++op) run.keys.type("Y").press(key::Enter);
    std::vector<OpResult> steps;
    std::vector<uint8_t> read_back;
    std::string checksum_line;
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
                  checksum_line = trimmed(42, 8, 30);
                  read_back = buffer_contents();
              }),
              0);
    ASSERT_EQ(steps.size(), 4u);
    const bool lamp[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(steps[i].progress);
        expect_success(steps[i], flash().size - 1, lamp[i]);
    }
    EXPECT_TRUE(cells() == image) << "the part holds the buffer";
    EXPECT_TRUE(read_back == image) << "the read gives the buffer back";
    EXPECT_EQ(checksum_line, checksum_text(sum16(image)));
}

INSTANTIATE_TEST_SUITE_P(SlowWholePart, OpsRoundTrip,
                         testing::Combine(testing::Values(kFlashCases[0]),
                                          testing::Values(BufferForm::Memory, BufferForm::File)),
                         zone_name);


// In the file form a C:\BUFF.TMP shorter than the zone reads as 0xFF past its end.
TEST_F(OpsBench, ShortBuffTmp_VerifyExpectsFFPastItsEnd) {
    const FlashCase& flash = kFlashCases[0];
    insert(flash);
    const uint32_t length = 0x1050;
    std::vector<uint8_t> image = seeded_image(flash.size, 5);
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
                  set_zone(0x12000, flash.size - 1);  // starts a little below the failure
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
