// An S8253SEC run on the headless console and the simulated programmer with an
// AT89S8253 in the socket, and helpers for its screen, files and the part's memories.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "s8253sec/s8253sec.h"
#include "sim/card.h"
#include "sim/parts/at89s8253.h"
#include "tests/support/harness.h"

namespace lw::test {

// Keys that load file (in the working directory) at the default address with format
// 'B' or 'I', and return to the main menu.
inline std::string load_keys(const std::string& file, char format) {
    return "2" + file + "\r" + std::string(1, format) + (format == 'B' ? "\r" : "") + "\r\r";
}

inline std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// A seeded image of n bytes with every byte value.
inline std::vector<uint8_t> image_of(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = seed * 2654435761u + 7;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

class S8253Test : public ::testing::Test {
protected:
    S8253Test() {
        auto part = sim::make_at89s8253_part();
        chip_ = part.get();
        run.sim.insert(std::move(part));
    }
    // Every run leaves an empty fault log.
    void TearDown() override {
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

    // Types keys ("\r" Enter, "\x1b" Esc) and runs the program to Q or to the end of the
    // script.
    int start(const std::string& keys = "") {
        run.keys.type(keys);
        return run.run(s8253sec_main, "/opt/latchwork/bin/s8253sec");
    }

    std::string text(int col, int row, int width) const { return run.text(col, row, width); }
    std::string trimmed(int col, int row, int width = 38) const {
        const std::string shown = run.text(col, row, width);
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
    }
    int attr(int col, int row) const { return run.attr(col, row); }
    // The screen shows expected at (col, row), every cell in attribute (when given).
    void expect_text(int col, int row, const std::string& expected, int attribute = -1) const {
        EXPECT_EQ(run.text(col, row, static_cast<int>(expected.size())), expected)
            << "at (" << col << ", " << row << ")";
        if (attribute < 0) return;
        for (int i = 0; i < static_cast<int>(expected.size()); ++i)
            EXPECT_EQ(run.attr(col + i, row), attribute) << "attribute at (" << col + i << ", " << row << ")";
    }
    std::string counter() const { return run.text(74, 6, 4); }

    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(run.work.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write_text(const std::string& name, const std::string& text) const {
        std::ofstream(run.work.file(name), std::ios::binary) << text;
    }
    std::string read_text(const std::string& name) const {
        std::ifstream in(run.work.file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    sim::Part& chip() { return *chip_; }
    std::vector<uint8_t>& code() { return chip_->memories()[0].bytes; }
    std::vector<uint8_t>& eeprom() { return chip_->memories()[1].bytes; }

    ProgramRun run;

private:
    sim::Part* chip_ = nullptr;
};

}  // namespace lw::test
