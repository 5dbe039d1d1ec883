// The printer-port protocol against the simulated programmer and its PARBURNF628: the
// data register sequence of the power changes, the serial frames, the reads through the
// status input, the walks to the configuration word, and the programming time.
#include "cardio/card.h"
#include "parburn/lpt.h"
#include "platform/clock.h"
#include "tests/parburn/parburn_fixture.h"

namespace lw::test {
namespace {

class Lpt : public ParburnTest {
protected:
    Lpt() {
        lpt_reset();
        lpt_init_buffer();
        lpt.set_tracing(true);
    }
    std::vector<uint8_t> data_writes() const {
        std::vector<uint8_t> values;
        for (const sim::PortAccess& access : lpt.trace())
            if (access.write && access.port == kLptLpt1) values.push_back(access.value);
        return values;
    }
    // The data line at each falling clock edge, as '0' and '1'.
    std::string clocked_bits() const {
        std::string bits;
        uint8_t latch = 0;
        for (const sim::PortAccess& access : lpt.trace()) {
            if (!access.write || access.port != kLptLpt1) continue;
            if ((latch & kLptClock) && !(access.value & kLptClock))
                bits += access.value & kLptDataOut ? '1' : '0';
            latch = access.value;
        }
        return bits;
    }
    std::string events() const { return serial_events(lpt.trace()); }
};

TEST_F(Lpt, PowerOnFromOff_WritesOffThenTheThreeSupplyStepsWithTheirWaits) {
    lpt_power(1);
    EXPECT_EQ(data_writes(), (std::vector<uint8_t>{0x10, 0x00, 0x04, 0x0C}));
    EXPECT_EQ(lpt_latch, 0x0C);
    EXPECT_EQ(lpt_address, 0);
    // 100 ms after the switch-off and 100 ms after the last step.
    EXPECT_GE(now_us(), 200000u);
    EXPECT_LT(now_us(), 201000u);
    lpt.clear_trace();
    lpt_power(0);
    EXPECT_EQ(data_writes(), (std::vector<uint8_t>{0x10}));
    EXPECT_EQ(lpt.data_register(), 0x10);
    expect_no_faults();
}

TEST_F(Lpt, WordOut_ClocksAStartBitFourteenBitsAndAStopBit) {
    lpt_word_out(0x3FFF);
    EXPECT_EQ(clocked_bits(), "0111111111111110");
    lpt.clear_trace();
    lpt_word_out(0xC001);  // only the low 14 bits travel
    EXPECT_EQ(clocked_bits(), "0100000000000000");
}

TEST_F(Lpt, CommandOut_ClocksSixBitsLeastSignificantFirst) {
    lpt_command(6);
    EXPECT_EQ(clocked_bits(), "011000");
}

TEST_F(Lpt, WordInWithTheStatusInputConstantlyHigh_Is3FFF) {
    lpt.remove();  // an empty socket: the pull-up holds the data line high
    EXPECT_EQ(lpt_word_in(), 0x3FFF);
    EXPECT_EQ(lpt_latch & kLptDataOut, 0);  // the data output is low again afterwards
}

TEST_F(Lpt, ConfigurationRegionAlone_LoadsConfigurationAndIncrementsSevenTimes) {
    EXPECT_EQ(lpt_scan(kLptConfigRegion | kLptBlank), 1);
    EXPECT_EQ(events(), "off on load(0,0000) inc inc inc inc inc inc inc read(4)=3FFF off");
    expect_no_faults();
}

TEST_F(Lpt, ConfigurationAfterTheUserIds_OnlyIncrementsFrom2004To2007) {
    EXPECT_EQ(lpt_scan(kLptIdRegion | kLptConfigRegion | kLptBlank), 1);
    EXPECT_EQ(events(),
              "off on load(0,0000) read(4)=3FFF inc read(4)=3FFF inc read(4)=3FFF inc "
              "read(4)=3FFF inc inc inc inc read(4)=3FFF off");
}

TEST_F(Lpt, ProtectPass_ProgramsOnlyTheConfigurationWordProtectedAndChecksItAfresh) {
    lpt_image[kLptConfig] = 0x3FF4;  // as a HEX file sets it: bits 7 and 9 included
    EXPECT_EQ(lpt_program(kLptConfigRegion | kLptCompare | kLptProtect), 0x90);
    EXPECT_EQ(events(),
              "off on load(0,0000) inc inc inc inc inc inc inc load(2,02F4) begin "
              "off on load(0,0000) inc inc inc inc inc inc inc read(4)=02F4 off");
    EXPECT_EQ(config_word(7), 0x02F4);
    expect_no_faults();
}

TEST_F(Lpt, ReadConfig_ReadsThePartsConfigurationWord) {
    set_config_word(7, 0x3F21);
    EXPECT_EQ(lpt_read_config(), 0x3F21);
    EXPECT_EQ(lpt.data_register(), 0x10);
}

TEST_F(Lpt, ProgramRegions_WriteEveryWordAndByteTheBufferHolds) {
    for (uint16_t w = 0; w < kLptProgramEnd; ++w)
        lpt_image[w] = static_cast<uint16_t>((w * 0x1F3) & 0x3FFF);
    for (uint16_t b = 0; b < 128; ++b)
        lpt_image[kLptEepromFirst + b] = static_cast<uint16_t>(b ^ 0x5A);
    lpt_image[kLptIdFirst + 2] = 0x1234;
    lpt_image[kLptConfig] = 0x3F7A;
    EXPECT_EQ(lpt_program(kLptRegions | kLptCompare) & kLptRegions, 0);
    for (uint16_t w = 0; w < kLptProgramEnd; ++w) ASSERT_EQ(program_word(w), lpt_image[w]) << w;
    for (uint16_t b = 0; b < 128; ++b) ASSERT_EQ(eeprom_byte(b), b ^ 0x5A) << b;
    EXPECT_EQ(config_word(2), 0x1234);
    EXPECT_EQ(config_word(7), 0x3F7A);
    EXPECT_EQ(program_word(kLptProgramEnd), 0x3FFF);  // beyond the routines' range
    // Read back through the scan, verified and read into a cleared buffer.
    EXPECT_EQ(lpt_scan(kLptRegions | kLptCompare), 1);
    const auto programmed = lpt_image;
    lpt_image.fill(0);
    EXPECT_EQ(lpt_scan(kLptRegions | kLptRead), 1);
    for (uint16_t w : {0x0000, 0x03FF, 0x2000, 0x2002, 0x2003, 0x2007, 0x2100, 0x217F})
        EXPECT_EQ(lpt_image[w], programmed[w]) << w;
    expect_no_faults();
}

TEST_F(Lpt, VerifyAndBlankCheck_StopAtTheFirstLocationThatDiffers) {
    set_program_word(0x123, 0x0FFF);
    EXPECT_EQ(lpt_scan(kLptRegions | kLptBlank), 0);
    EXPECT_EQ(lpt_address, 0x123);
    EXPECT_EQ(lpt.data_register(), 0x10);
    EXPECT_EQ(lpt_scan(kLptEepromRegion | kLptIdRegion | kLptConfigRegion | kLptBlank), 1);
    EXPECT_EQ(lpt_scan(kLptProgramRegion | kLptCompare), 0);
    EXPECT_EQ(lpt_address, 0x123);
}

// The part is programmed by its own timing; a command that does not wait for it takes
// nothing, however slow the printer port's clocks are.
TEST_F(Lpt, ProgrammingCutShortBeforeItsTime_DoesNotTake) {
    lpt_power(1);
    lpt_load(2, 0x0123);
    lpt_command(8);
    timer_delay(2000);  // the 16F628 writes in 5 ms or more
    lpt_power(0);
    EXPECT_EQ(program_word(0), 0x3FFF);
    lpt_power(1);
    lpt_load(2, 0x0123);
    lpt_command(8);
    lpt_wait();
    lpt_power(0);
    EXPECT_EQ(program_word(0), 0x0123);
    expect_no_faults();
}

TEST_F(Lpt, Erase_ClearsAProtectedPartWhole) {
    set_program_word(5, 0x0000);
    set_config_word(0, 0x0000);
    set_config_word(7, 0x00FF);  // code and data protected
    lpt_erase();
    EXPECT_EQ(program_word(5), 0x3FFF);
    EXPECT_EQ(config_word(0), 0x3FFF);
    EXPECT_EQ(config_word(7), 0x3FFF);
    EXPECT_EQ(events(),
              "off on load(0,3FFF) inc inc inc inc inc inc inc setup1 setup2 begin "
              "setup1 setup2 off");
    expect_no_faults();
}

}  // namespace
}  // namespace lw::test
