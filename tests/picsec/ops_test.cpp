// PICSEC's operations against the simulated parts: what the screen reports, what the
// part's cells hold afterwards, and what the buffer holds after a read.
#include <algorithm>

#include "cardio/card.h"
#include "picsec/ops.h"
#include "sim/card.h"
#include "tests/picsec/picsec_fixture.h"

namespace lw::test {
namespace {

struct Report {
    std::string line;
    int attr;
    std::string counter;
    bool lamp;
};

class PicOps : public PicsecTest {
protected:
    Report report(int row) {
        return {trimmed(42, row), run.attr(42, row), text(74, 6, 4), run.sim.card().ok_lamp()};
    }
    void expect_ok(const Report& r, const std::string& counter, bool lamp = true) {
        EXPECT_EQ(r.line, " OK !");
        EXPECT_EQ(r.counter, counter);
        EXPECT_EQ(r.lamp, lamp);
    }
    // The part holds image (the configuration word compared on config_mask).
    void expect_cells(const PicImage& image, uint16_t mask) {
        for (size_t w = 0; w < image.program.size(); ++w) {
            if (word_of("program", w) == image.program[w]) continue;
            ADD_FAILURE() << "program word " << w << " holds " << word_of("program", w);
            break;
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(word_of("config", i), image.ids[i]) << "ID " << i;
        EXPECT_EQ(word_of("config", 7) & mask, image.config & mask);
        if (!image.eeprom.empty()) {
            EXPECT_TRUE(memory("eeprom") == image.eeprom);
        }
    }
};

constexpr uint16_t kConfigWatchdogOff = 0x3FFB;
std::string hex4(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

class WholePart : public PicOps, public ::testing::WithParamInterface<PicCase> {};

// Blank check, program, verify at VDDmin and VDDmax, and a read into a cleared buffer.
TEST_P(WholePart, BlankPartChecksBlankTakesTheImageVerifiesAndReadsBack) {
    insert(GetParam().part);
    Report blank, programmed, verify_min, verify_max, read;
    PicImage image;
    uint16_t mask = 0, device_id = 0;
    std::string sum_line;
    std::vector<uint8_t> read_buffer;
    uint16_t sum = 0;
    session(GetParam().type, "Y\rY\rY\rY\r", [&] {
        const PicDevice& d = selected_device();
        mask = d.config_mask;
        image = pic_image(d, GetParam().type, kConfigWatchdogOff);
        fill_buffer(image);
        op_blank_check();
        blank = report(16);
        op_program();
        programmed = report(16);
        op_verify();
        verify_min = report(16);
        verify_max = report(18);
        std::fill(buffer_base, buffer_base + kSectionBlockSize, 0x00);
        op_read();
        read = report(16);
        sum_line = text(42, 5, 24);
        read_buffer.assign(buffer_base, buffer_base + kSectionBlockSize);
        device_id = word_of("config", 6);
    });
    const std::string end = hex4(static_cast<uint32_t>(image.program.size() * 2 - 1));
    expect_ok(blank, end);
    expect_ok(programmed, end);
    expect_ok(verify_min, end);
    expect_ok(verify_max, end);
    EXPECT_EQ(read.line, " OK !");
    EXPECT_FALSE(read.lamp) << "a read leaves the success lamp off";
    expect_cells(image, mask);

    // The buffer holds the part as laid out, the check sum counts every byte read.
    auto at = [&](uint32_t a) { return static_cast<uint16_t>(read_buffer[a] | read_buffer[a + 1] << 8); };
    for (size_t w = 0; w < image.program.size(); ++w) {
        ASSERT_EQ(at(2 * static_cast<uint32_t>(w)), image.program[w]) << "word " << w;
        sum += read_buffer[2 * w] + read_buffer[2 * w + 1];
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(at(kIdBuffer + 2 * i), image.ids[i]);
        sum += read_buffer[kIdBuffer + 2 * i] + read_buffer[kIdBuffer + 2 * i + 1];
    }
    EXPECT_EQ(at(kDeviceIdBuffer), device_id);
    EXPECT_EQ(at(kConfigBuffer) & mask, image.config & mask);
    sum += read_buffer[kDeviceIdBuffer] + read_buffer[kDeviceIdBuffer + 1];
    sum += read_buffer[kConfigBuffer] + read_buffer[kConfigBuffer + 1];
    for (size_t i = 0; i < image.eeprom.size(); ++i) {
        EXPECT_EQ(read_buffer[kEepromBuffer + i], image.eeprom[i]);
        sum += image.eeprom[i];
    }
    EXPECT_EQ(sum_line, "       Check Sum  : " + hex4(sum));
}

const auto kCaseName = [](const auto& info) { return std::string(info.param.part); };

INSTANTIATE_TEST_SUITE_P(Types, WholePart,
                         ::testing::Values(kC554, kF84, kF84A, kF877, kF877A, kF628, kF628A),
                         kCaseName);

class Auto : public PicOps, public ::testing::WithParamInterface<PicCase> {};

// On a blank part: blank check, program and both verifies on rows 15-22; on the part
// programmed by that run: the erase takes the blank check's rows and a new image goes in.
TEST_P(Auto, BlankPartSkipsTheEraseAProgrammedPartIsErasedFirst) {
    insert(GetParam().part);
    std::vector<std::string> first, second;
    PicImage image;
    uint16_t mask = 0;
    bool lamp = false;
    auto rows = [&] {
        std::vector<std::string> lines;
        for (int row = 15; row <= 22; ++row) lines.push_back(trimmed(42, row));
        return lines;
    };
    session(GetParam().type, "Y\rY\r", [&] {
        const PicDevice& d = selected_device();
        mask = d.config_mask;
        fill_buffer(pic_image(d, 1, kConfigWatchdogOff));
        op_auto();
        first = rows();
        image = pic_image(d, 2, 0x3FFF);
        fill_buffer(image);
        op_auto();
        second = rows();
        lamp = run.sim.card().ok_lamp();
    });
    const std::vector<std::string> blank_run = {
        "Blank checking now...", " OK !", "Programming now...", " OK !",
        "VDD max verifying now...", " OK !", "VDD min verifying now...", " OK !"};
    EXPECT_EQ(first, blank_run);
    std::vector<std::string> erase_run = blank_run;
    erase_run[0] = "Erase now...";
    EXPECT_EQ(second, erase_run);
    EXPECT_TRUE(lamp);
    expect_cells(image, mask);
}

INSTANTIATE_TEST_SUITE_P(FlashTypes, Auto,
                         ::testing::Values(kF84, kF84A, kF877, kF877A, kF628, kF628A), kCaseName);

}  // namespace
}  // namespace lw::test
