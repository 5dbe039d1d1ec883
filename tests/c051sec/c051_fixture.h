// A C051SEC run on the headless console and the simulated programmer with an AT89Cx051
// in the socket; helpers for the settings file, a buffer image loaded through the menu,
// and the screen. Every run leaves an empty socket fault log.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c051sec/c051sec.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "sim/card.h"
#include "sim/parts/at89cx051.h"
#include "tests/support/harness.h"

namespace lw::test {

}  // namespace lw::test

namespace lw::sim {
inline void PrintTo(const At89cx051Type& type, std::ostream* out) { *out << type.name; }
}  // namespace lw::sim

namespace lw::test {

// The type index of each simulated part in C051SEC's table.
inline uint16_t type_index_of(const std::string& part) {
    for (size_t i = 0; i < sim::kAt89cx051Types.size(); ++i)
        if (part == sim::kAt89cx051Types[i].name) return static_cast<uint16_t>(i);
    ADD_FAILURE() << "no type " << part;
    return 0;
}

// A seeded, repeatable image with every byte value and runs of 0xFF.
inline std::vector<uint8_t> test_image(size_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t a = 0; a < size; ++a) {
        x = x * 1664525u + 1013904223u;
        image[a] = (a & 0xFF) < 0x10 ? 0xFF : static_cast<uint8_t>(x >> 24);
    }
    return image;
}

inline uint16_t sum16(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint16_t>(sum);
}

class C051Test : public ::testing::Test {
protected:
    void TearDown() override {
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

    // A fresh part of the type in the socket, and C051SEC set to that type.
    sim::Part& insert(const std::string& part) {
        std::unique_ptr<sim::Part> chip = sim::make_at89cx051_part(part);
        EXPECT_NE(chip, nullptr) << part;
        chip_ = chip.get();
        run.sim.insert(std::move(chip));
        select(type_index_of(part));
        return *chip_;
    }
    std::vector<uint8_t>& code() { return chip_->memories().front().bytes; }

    void select(uint16_t type) { write_settings("E\r\n0\r\n" + std::to_string(type) + "\r\n0\r\n0\r\n"); }
    void write_settings(const std::string& text) const {
        std::ofstream(run.work.file("C051SEC.DAT"), std::ios::binary | std::ios::trunc) << text;
    }
    std::string settings_text() const {
        std::ifstream in(run.work.file("C051SEC.DAT"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Keys that load image as IMAGE.BIN at buffer address 0 through the menu's key 2.
    std::string load_keys(const std::vector<uint8_t>& image) const {
        std::ofstream(run.work.file("IMAGE.BIN"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return "2IMAGE.BIN\rb\r\r";
    }

    // Types keys (plain text; "\r" is Enter, "\x1b" Esc) and runs the program to Q or to
    // the end of the script.
    int start(const std::string& keys) {
        run.keys.type(keys);
        return run.run(c051sec_main, "/opt/latchwork/bin/c051sec");
    }

    std::string text(int col, int row, int width) const { return run.text(col, row, width); }
    int attr(int col, int row) const { return run.attr(col, row); }
    // A row of the operation window from column 42, without trailing blanks.
    std::string line(int row) const {
        const std::string shown = run.text(42, row, 38);
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
    }
    std::string counter() const { return run.text(74, 6, 4); }
    bool ok_lamp() { return run.sim.card().ok_lamp(); }

    // The screen shows expected at (col, row), every cell in attribute (when given).
    void expect_text(int col, int row, const std::string& expected, int attribute = -1) const {
        EXPECT_EQ(run.text(col, row, static_cast<int>(expected.size())), expected)
            << "at (" << col << ", " << row << ")";
        if (attribute < 0) return;
        for (int i = 0; i < static_cast<int>(expected.size()); ++i)
            EXPECT_EQ(run.attr(col + i, row), attribute)
                << "attribute at (" << col + i << ", " << row << ")";
    }

    ProgramRun run;

private:
    sim::Part* chip_ = nullptr;
};

}  // namespace lw::test
