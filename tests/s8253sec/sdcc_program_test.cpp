// An 8051 program compiled now with sdcc and packihx, loaded as Intel HEX together with
// EEPROM bytes at buffer 0x3000, programmed into the simulated AT89S8253, verified at
// 4.0 V and 5.5 V and read back.
#include <cstdio>
#include <map>
#include <sstream>

#include "frontend/buffer.h"
#include "tests/s8253sec/s8253_fixture.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

// Runs a light along P1 from a table in code memory: real compiler output.
constexpr const char* kProgram = R"(#include <8051.h>
__code unsigned char pattern[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
static void wait(unsigned int n) { while (n--) ; }
void main(void) {
    unsigned char i = 0;
    for (;;) {
        P1 = pattern[i & 7];
        ++i;
        wait(20000);
    }
}
)";

constexpr uint32_t kEepromAddress = 0x3000;
const std::vector<uint8_t> kEepromBytes = {0x4C, 0x41, 0x54, 0x43, 0x48, 0x00, 0xFF, 0x7E,
                                           0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

// One Intel HEX data record.
std::string data_record(uint32_t address, const std::vector<uint8_t>& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(bytes.size()), address);
    std::string record = text;
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%02X", b);
        record += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return record + text + "\r\n";
}

// The data records of an Intel HEX text as address -> byte.
std::map<uint32_t, uint8_t> hex_bytes(const std::string& hex) {
    std::map<uint32_t, uint8_t> bytes;
    std::istringstream lines(hex);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        const uint32_t address = std::stoul(line.substr(3, 4), nullptr, 16);
        for (unsigned i = 0; i < count; ++i)
            bytes[address + i] = static_cast<uint8_t>(std::stoul(line.substr(9 + 2 * i, 2), nullptr, 16));
    }
    return bytes;
}

using SdccProgram = S8253Test;

TEST_F(SdccProgram, CompiledProgramWithEepromBytes_ProgrammedVerifiedAndReadBack) {
    if (shell_command("command -v sdcc >/dev/null && command -v packihx >/dev/null") != 0)
        GTEST_SKIP() << "sdcc is missing (Debian package sdcc)";
    write_text("blink.c", kProgram);
    const std::string dir = shell_quoted(run.work.path());
    ASSERT_EQ(shell_command("cd " + dir + " && sdcc -mmcs51 --code-size 0x3000 blink.c >/dev/null 2>&1 &&"
                            " packihx blink.ihx > blink.hex 2>/dev/null"),
              0);
    std::string hex = read_text("blink.hex");
    const size_t eof = hex.find(":00000001FF");
    ASSERT_NE(eof, std::string::npos) << hex;
    hex.insert(eof, data_record(kEepromAddress, kEepromBytes));
    write_text("PROG.HEX", hex);

    // What the buffer holds after the load: the records, 0x00 everywhere else.
    std::vector<uint8_t> expected(0x3800, 0x00);
    const std::map<uint32_t, uint8_t> records = hex_bytes(hex);
    ASSERT_GT(records.size(), 100u) << "a real program";
    for (const auto& [address, byte] : records) expected.at(address) = byte;
    uint16_t sum = 0;
    for (uint8_t b : expected) sum = static_cast<uint16_t>(sum + b);

    start(load_keys("PROG.HEX", 'I') + "PY\r" + "VY\r" + "RY");
    std::vector<uint8_t> in_part = code();
    in_part.insert(in_part.end(), eeprom().begin(), eeprom().end());
    EXPECT_TRUE(in_part == expected) << "code and EEPROM hold the file";
    EXPECT_EQ(std::vector<uint8_t>(eeprom().begin(), eeprom().begin() + 16), kEepromBytes);

    EXPECT_TRUE(std::vector<uint8_t>(buffer_base, buffer_base + 0x3800) == expected) << "read back";
    expect_text(42, 5, "       Check Sum  : " + hex4(sum), 0x1F);
    expect_text(42, 16, " OK !");

    // The verify passes at both supplies: run it again to look at its lines.
    start(load_keys("PROG.HEX", 'I') + "VY");
    expect_text(42, 15, "Verifying now @ VDDmin... ");
    expect_text(42, 16, " OK !");
    expect_text(42, 17, "Verifying now @ VDDmax... ");
    expect_text(42, 18, " OK !");
}

}  // namespace
}  // namespace lw::test
