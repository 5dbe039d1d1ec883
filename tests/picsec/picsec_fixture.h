// PICSEC runs on the headless console and the simulated programmer with a PIC part in the
// socket: the whole program with a key script (screen tests), or a body that selects a
// type and calls the operations directly (device tests). Every run must leave the
// socket's fault log empty.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/buffer.h"
#include "frontend/section.h"
#include "frontend/settings.h"
#include "picsec/device.h"
#include "picsec/picsec.h"
#include "picsec/serial.h"
#include "picsec/wiring.h"
#include "platform/console.h"
#include "sim/parts/pic.h"
#include "tests/support/harness.h"

namespace lw::test {

// The type index of each PIC the device tests run on.
struct PicCase {
    const char* part;
    uint16_t type;
};
inline void PrintTo(const PicCase& c, std::ostream* out) { *out << c.part; }

inline const PicCase kC554{"PARBURNC554", 0};
inline const PicCase kF877{"PARBURNF877", 16};
inline const PicCase kF877A{"PARBURNF877A", 17};
inline const PicCase kF84{"PARBURNF84", 19};
inline const PicCase kF84A{"PARBURNF84A", 20};
inline const PicCase kF628{"PARBURNF628", 23};
inline const PicCase kF628A{"PARBURNF628A", 24};

class PicsecTest : public ::testing::Test {
public:
    ProgramRun run;
    sim::Part* part = nullptr;

    void insert(const char* type) {
        std::unique_ptr<sim::Part> chip = sim::make_pic_part(type);
        ASSERT_TRUE(chip) << type;
        part = chip.get();
        run.sim.insert(std::move(chip));
    }

    // ---- whole-program runs ----
    void write_settings(const std::string& text) const {
        std::ofstream(run.work.file("PICSEC.DAT"), std::ios::binary | std::ios::trunc) << text;
    }
    void select_in_settings(uint16_t type) const {
        write_settings("E\r\n0\r\n" + std::to_string(type) + "\r\n0\r\n0\r\n");
    }
    int start(const std::string& keys) {
        run.keys.type(keys);
        return run.run(picsec_main, "/opt/latchwork/bin/picsec");
    }

    // ---- operations called directly ----
    // The selection, the block and the wiring as the start-up would leave them, then body.
    int session(uint16_t type, const std::string& keys, std::function<void()> body) {
        body_ = [type, body = std::move(body)] {
            buffer_reset();
            wiring_reset();
            mfr_index = 0;
            type_index = type;
            if (!buffer_allocate_fixed(kSectionBlockSize)) throw std::runtime_error("no block");
            type_validate_and_size();
            wiring_setup();
            body();
        };
        run.keys.type(keys);
        return run.run(&PicsecTest::session_main, "picsec");
    }

    // ---- the part's cells ----
    std::vector<uint8_t>& memory(const std::string& name) {
        for (sim::Memory& m : part->memories())
            if (m.name == name) return m.bytes;
        throw std::runtime_error("no memory " + name);
    }
    uint16_t word_of(const std::string& name, size_t index) {
        const std::vector<uint8_t>& bytes = memory(name);
        return static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    }
    void set_word_of(const std::string& name, size_t index, uint16_t value) {
        std::vector<uint8_t>& bytes = memory(name);
        bytes[2 * index] = static_cast<uint8_t>(value);
        bytes[2 * index + 1] = static_cast<uint8_t>(value >> 8);
    }

    // ---- the screen ----
    std::string text(int col, int row, int width) const { return run.text(col, row, width); }
    std::string trimmed(int col, int row, int width = 38) const {
        const std::string t = run.text(col, row, width);
        const size_t end = t.find_last_not_of(' ');
        return end == std::string::npos ? "" : t.substr(0, end + 1);
    }
    void expect_text(int col, int row, const std::string& expected, int attribute = -1) const {
        EXPECT_EQ(run.text(col, row, static_cast<int>(expected.size())), expected)
            << "at (" << col << ", " << row << ")";
        if (attribute < 0) return;
        for (int i = 0; i < static_cast<int>(expected.size()); ++i)
            EXPECT_EQ(run.attr(col + i, row), attribute) << "attribute at (" << col + i << ", " << row << ")";
    }

protected:
    void TearDown() override {
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

private:
    static int session_main(int, char**) {
        body_();
        return 0;
    }
    static inline std::function<void()> body_;
};

// The buffer image of a whole part: every program word, the IDs, the configuration word
// and the EEPROM from a seeded sequence; program words and IDs 14 bits wide.
struct PicImage {
    std::vector<uint16_t> program;
    uint16_t ids[4];
    uint16_t config;
    std::vector<uint8_t> eeprom;
};

inline PicImage pic_image(const PicDevice& d, uint32_t seed, uint16_t config) {
    PicImage image;
    uint32_t x = seed * 2654435761u + 7;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (int w = 0; w < d.program_size / 2; ++w) image.program.push_back(next() & 0x3FFF);
    for (uint16_t& id : image.ids) id = next() & 0x3FFF;
    image.config = config;
    for (int i = 0; i < d.eeprom_size; ++i) image.eeprom.push_back(static_cast<uint8_t>(next()));
    return image;
}

inline void put_buffer_word(uint32_t a, uint16_t w) {
    block_put(a, static_cast<uint8_t>(w));
    block_put(a + 1, static_cast<uint8_t>(w >> 8));
}
inline uint16_t buffer_le16(uint32_t a) {
    return static_cast<uint16_t>(block_get(a) | block_get(a + 1) << 8);
}

inline void fill_buffer(const PicImage& image) {
    for (size_t w = 0; w < image.program.size(); ++w) put_buffer_word(2 * static_cast<uint32_t>(w), image.program[w]);
    for (int i = 0; i < 4; ++i) put_buffer_word(kIdBuffer + 2 * i, image.ids[i]);
    put_buffer_word(kConfigBuffer, image.config);
    for (size_t i = 0; i < image.eeprom.size(); ++i) block_put(kEepromBuffer + static_cast<uint32_t>(i), image.eeprom[i]);
}

}  // namespace lw::test
