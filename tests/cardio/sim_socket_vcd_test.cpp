// The socket's Value Change Dump trace, read back by a real VCD reader.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/card.h"
#include "sim/socket.h"
#include "tests/cardio/card_fixture.h"
#include "tests/support/temp_dir.h"

namespace lw::test {
namespace {

std::string command_output(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

bool have_sigrok() {
    int status;
    command_output("command -v sigrok-cli >/dev/null 2>&1", status);
    return status == 0;
}

// The latches start at 0 (every pin low) and are set high 2 us in; pin 5 then goes
// low at 102 us and high again at 304 us; VCC comes up on pin 32 and settles with VHH;
// the oscillator runs on pin 19 for 102 us from then on.
std::string record_trace(const TempDir& dir) {
    const std::string path = dir.file("socket.vcd");
    setenv("LATCHWORK_VCD", path.c_str(), 1);
    {
        sim::SimProgrammer sim;
        unsetenv("LATCHWORK_VCD");
        auto write = [&](uint8_t code, uint8_t value) {
            sim.out8(0x2E0, code);
            sim.out8(0x2E2, value);
        };
        for (uint8_t i = 0; i < 5; ++i) write(static_cast<uint8_t>(sim::reg::TTL + i), 0xFF);
        sim.clock().advance(100 - sim.clock().now_us());
        write(sim::reg::TTL, 0xEF);
        sim.clock().advance(200);
        write(sim::reg::TTL, 0xFF);
        write(sim::reg::VCC_LEVEL, 140);
        write(sim::reg::VCC, 0x08);
        write(sim::reg::VHH_LEVEL, 210);  // no switch connects VHH: still traced
        settle_supplies(sim);
        write(sim::reg::OTHER, 0x20);
        sim.clock().advance(100);
        write(sim::reg::OTHER, 0x00);
    }
    return path;
}

TEST(SocketVcd, TraceHoldsEveryPinTheSuppliesAndOther) {
    TempDir dir;
    const std::string path = record_trace(dir);
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    const std::string vcd = text.str();
    EXPECT_NE(vcd.find("$timescale 1 us $end"), std::string::npos);
    for (int pin = 1; pin <= 40; ++pin)
        EXPECT_NE(vcd.find(" pin" + std::to_string(pin) + " $end"), std::string::npos) << pin;
    for (const char* name : {" VOP $end", " VHH $end", " VCC $end", " OTHER0 $end", " OTHER7 $end"})
        EXPECT_NE(vcd.find(name), std::string::npos) << name;
    EXPECT_NE(vcd.find("#102\n"), std::string::npos);  // pin 5 low after the data write
    EXPECT_NE(vcd.find("r5 "), std::string::npos);     // VCC 5.0 V
    EXPECT_NE(vcd.find("r12 "), std::string::npos);    // VHH 12.0 V
}

TEST(SocketVcd, UnwritableFileIsRefusedWithAReason) {
    sim::SimProgrammer sim;
    std::string why;
    EXPECT_FALSE(sim.socket().start_vcd("/nonexistent-dir/socket.vcd", why));
    EXPECT_NE(why.find("/nonexistent-dir/socket.vcd"), std::string::npos) << why;
}

TEST(SocketVcd, SigrokReadsTheTraceBack) {
    if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    TempDir dir;
    const std::string path = record_trace(dir);
    int status;
    const std::string shown = command_output("sigrok-cli -I vcd -i '" + path + "' --show 2>&1", status);
    ASSERT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("Channels: 48"), std::string::npos) << shown;
    EXPECT_NE(shown.find("- pin40: logic"), std::string::npos) << shown;

    // One sample per microsecond.
    const std::string csv = command_output(
        "sigrok-cli -I vcd -i '" + path + "' -C pin5,pin32,OTHER5 -O csv 2>&1", status);
    ASSERT_EQ(status, 0) << csv;
    std::istringstream lines(csv);
    std::string line;
    int pin5_low = 0, pin32_high = 0, oscillator = 0, samples = 0;
    while (std::getline(lines, line)) {
        if (line.size() != 5 || line[1] != ',' || line[3] != ',') continue;
        ++samples;
        pin5_low += line[0] == '0';
        pin32_high += line[2] == '1';
        oscillator += line[4] == '1';
    }
    EXPECT_GT(samples, 300);
    EXPECT_EQ(pin5_low, 2 + 202);
    EXPECT_GE(pin32_high, 300);
    EXPECT_EQ(oscillator, 102);
}

}  // namespace
}  // namespace lw::test
