// A FLASHSEC run on the headless console and the simulated programmer, with helpers for
// its settings file and screen.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flashsec/flashsec.h"
#include "platform/console.h"
#include "tests/support/harness.h"

namespace lw::test {

class FlashsecShellTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

    // Types keys (plain text; "\r" is Enter, "\x1b" Esc) and runs the program to Q or to
    // the end of the script.
    static int run_program(ProgramRun& program, const std::string& keys) {
        program.keys.type(keys);
        return program.run(flashsec_main, "/opt/latchwork/bin/flashsec");
    }
    static void put_settings(const ProgramRun& program, const std::string& text) {
        std::ofstream out(program.work.file("FLASHSEC.DAT"), std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string read_settings(const ProgramRun& program) {
        std::ifstream in(program.work.file("FLASHSEC.DAT"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void expect_no_faults(const ProgramRun& program) {
        EXPECT_TRUE(program.sim.fault_log().empty());
    }

    // The same for the fixture's own run.
    int start(const std::string& keys = "") { return run_program(run, keys); }
    void write_settings(const std::string& text) const { put_settings(run, text); }
    std::string settings_text() const { return read_settings(run); }
    std::string settings_path() const { return run.work.file("FLASHSEC.DAT"); }

    std::string text(int col, int row, int width) const { return run.text(col, row, width); }
    int attr(int col, int row) const { return run.attr(col, row); }

    // The screen shows expected at (col, row), every cell in attribute (when given).
    void expect_text(int col, int row, const std::string& expected, int attribute = -1) const {
        EXPECT_EQ(run.text(col, row, static_cast<int>(expected.size())), expected)
            << "at (" << col << ", " << row << ")";
        if (attribute < 0) return;
        for (int i = 0; i < static_cast<int>(expected.size()); ++i)
            EXPECT_EQ(run.attr(col + i, row), attribute)
                << "attribute at (" << col + i << ", " << row << ")";
    }

    struct Snapshot {
        std::vector<uint8_t> chars, attrs;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot snapshot() {
        Snapshot shot;
        for (int row = 1; row <= kScreenRows; ++row)
            for (int col = 1; col <= kScreenCols; ++col) {
                shot.chars.push_back(screen_cell(col, row).ch);
                shot.attrs.push_back(screen_cell(col, row).attr);
            }
        return shot;
    }

    ProgramRun run;
};

}  // namespace lw::test
