// The built hwtest in a real terminal (tmux) on the simulated programmer, measured from
// outside with latchsim probe while it waits at a step or polls in a loop.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HwtestTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_installed()) GTEST_SKIP() << "tmux is missing";
    }
    std::string env() const { return "LATCHWORK_SIM_DIR=" + shell_quoted(sim_dir.path()); }
    void start() {
        tmux.start("cd " + shell_quoted(work.path()) + " && " + env() + " TERM=xterm-256color " +
                   shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/hwtest") + "; echo $? > " +
                   shell_quoted(work.file("exit-status")) + "; sleep 60");
    }
    // latchsim probe PIN as the technician runs it beside the program.
    std::string probe(int pin) const {
        std::string out;
        shell_command(env() + " " + shell_quoted(std::string(LATCHWORK_BIN_DIR) + "/latchsim") +
                          " probe " + std::to_string(pin) + " 2>&1",
                      &out);
        return out;
    }
    // Polls the probe (bounded) until it reads expected; returns the last reading.
    std::string probe_until(int pin, const std::string& expected) const {
        std::string reading;
        wait_until([&] { return (reading = probe(pin)) == expected; }, 20);
        return reading;
    }

    TempDir sim_dir, work;
    TmuxSession tmux{"e2e-hwtest"};
};

TEST_F(HwtestTerminal, VhhPinTest_TheProbeReadsTheSteppedPinAt12V) {
    start();
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    EXPECT_NE(tmux.row(2).find("MODEL: KAVRO-7"), std::string::npos) << tmux.screen();

    tmux.send("H");
    ASSERT_TRUE(tmux.wait_row(19, "STEP  1: P9")) << tmux.screen();
    EXPECT_EQ(probe_until(9, "pin 9: 12.00 V high, held by VHH switch\n"),
              "pin 9: 12.00 V high, held by VHH switch\n");
    tmux.send("S S S S");
    ASSERT_TRUE(tmux.wait_row(19, "STEP  5: P13")) << tmux.screen();
    EXPECT_EQ(probe_until(13, "pin 13: 12.00 V high, held by VHH switch\n"),
              "pin 13: 12.00 V high, held by VHH switch\n");
    EXPECT_EQ(probe(9), "pin 9: 5.00 V high, held by pull-up\n");
    // Pin 20: the ground moves to pins 11 and 30.
    tmux.send("S S S S S S S");
    ASSERT_TRUE(tmux.wait_row(19, "STEP 12: P20")) << tmux.screen();
    EXPECT_EQ(probe_until(20, "pin 20: 12.00 V high, held by VHH switch\n"),
              "pin 20: 12.00 V high, held by VHH switch\n");
    EXPECT_EQ(probe(30), "pin 30: 0.00 V low, held by ground\n");

    // In the multiplexer test the program never waits: the loop's socket is published
    // while it polls for a key.
    tmux.send("Enter");
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    tmux.send("D");
    ASSERT_TRUE(tmux.wait_text("MULTIPLEXER TEST")) << tmux.screen();
    EXPECT_EQ(probe_until(8, "pin 8: 0.00 V low, held by TTL\n"), "pin 8: 0.00 V low, held by TTL\n");
    tmux.send("S");
    EXPECT_EQ(probe_until(16, "pin 16: 0.00 V low, held by TTL\n"), "pin 16: 0.00 V low, held by TTL\n");

    tmux.send("Enter");
    ASSERT_TRUE(tmux.wait_row(25, "Select function ?")) << tmux.screen();
    tmux.send("Q");
    ASSERT_TRUE(wait_until([&] { return !file_text(work.file("exit-status")).empty(); }, 20))
        << tmux.screen();
    EXPECT_EQ(file_text(work.file("exit-status")), "0\n");
    // As the program left the socket: idle, every supply at 0 V.
    EXPECT_EQ(probe(13), "pin 13: 5.00 V high, held by pull-up\n");
}

}  // namespace
}  // namespace lw::test
