// The simulated printer-port programmer: what each data register bit puts on the 18-pin
// socket, the status input, the ports it answers at, the parts it takes, and the faults
// it logs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sim/lpt.h"
#include "sim/parts/pic.h"
#include "tests/support/temp_dir.h"

namespace lw::sim {
namespace {

constexpr uint16_t kData = 0x378, kStatus = 0x379;

std::unique_ptr<Part> part(const char* type) { return find_part_model(type)->create(); }

TEST(LptProgrammer, TakesExactlyThe18PinPicTypesWhosePinoutIsItsWiring) {
    int fitting = 0;
    for (const PicType& type : kPicTypes) {
        EXPECT_EQ(lpt_fits(type.name), type.pin_count == kLptSocketPins) << type.name;
        if (type.pin_count != kLptSocketPins) continue;
        ++fitting;
        EXPECT_EQ(type.mclr, kLptMclrPin) << type.name;
        EXPECT_EQ(type.vss, kLptGroundPin) << type.name;
        EXPECT_EQ(type.pgc, kLptClockPin) << type.name;
        EXPECT_EQ(type.pgd, kLptDataPin) << type.name;
        EXPECT_EQ(type.vdd, kLptVddPin) << type.name;
    }
    EXPECT_EQ(fitting, 14);
    EXPECT_FALSE(lpt_fits("Am29F010"));
    EXPECT_TRUE(lpt_fits(kLptDefaultPart));
    EXPECT_TRUE(lpt_fitting_types().starts_with("PARBURNC554, PARBURNC558, "))
        << lpt_fitting_types();
}

TEST(LptProgrammer, Insert_RefusesAPartWithAnotherPinCount) {
    LptProgrammer lpt;
    std::string why;
    EXPECT_FALSE(lpt.insert(part("PARBURNF877"), why));
    EXPECT_EQ(why,
              "PARBURNF877 has 40 pins; the printer-port programmer's socket takes 18-pin parts");
    EXPECT_EQ(lpt.part(), nullptr);
    EXPECT_TRUE(lpt.insert(part("PARBURNF84A"), why));
    EXPECT_EQ(lpt.part()->type_name(), "PARBURNF84A");
}

struct PinCase {
    uint8_t data;
    double mclr, vdd, clock, line;
};

TEST(LptProgrammer, DataRegisterBits_SwitchTheSuppliesAndDriveTheLines) {
    LptProgrammer lpt;
    std::string why;
    ASSERT_TRUE(lpt.insert(part("PARBURNF628"), why));
    const PinCase cases[] = {
        {.data = 0x10, .mclr = 0.0, .vdd = 0.0, .clock = 0.0, .line = 0.0},   // off: MCLR held low
        {.data = 0x04, .mclr = 0.0, .vdd = 5.0, .clock = 0.0, .line = 0.0},   // VDD
        {.data = 0x0C, .mclr = 13.0, .vdd = 5.0, .clock = 0.0, .line = 0.0},  // and VPP on MCLR
        {.data = 0x0F,
         .mclr = 13.0,
         .vdd = 5.0,
         .clock = 5.0,
         .line = 5.0},                                                       // clock, line released
        {.data = 0x01, .mclr = 0.0, .vdd = 0.0, .clock = 0.0, .line = 5.0},  // the pull-up
    };
    for (const PinCase& c : cases) {
        lpt.out8(kData, c.data);
        EXPECT_EQ(lpt.in8(kData), c.data);
        EXPECT_DOUBLE_EQ(lpt.pin_voltage(kLptMclrPin), c.mclr) << int{c.data};
        EXPECT_DOUBLE_EQ(lpt.pin_voltage(kLptVddPin), c.vdd) << int{c.data};
        EXPECT_DOUBLE_EQ(lpt.pin_voltage(kLptClockPin), c.clock) << int{c.data};
        EXPECT_DOUBLE_EQ(lpt.pin_voltage(kLptDataPin), c.line) << int{c.data};
        EXPECT_DOUBLE_EQ(lpt.pin_voltage(kLptGroundPin), 0.0);
        EXPECT_EQ(lpt.in8(kStatus), c.line > 0 ? 0x7F : 0x3F) << int{c.data};
    }
    EXPECT_TRUE(lpt.fault_log().empty());
}

TEST(LptProgrammer, Holder_NamesWhatHoldsEachPin) {
    LptProgrammer lpt;
    std::string why;
    ASSERT_TRUE(lpt.insert(part("PARBURNF628"), why));
    struct Case {
        uint8_t data;
        int pin;
        const char* holder;
    };
    const Case cases[] = {
        {0x10, kLptMclrPin, "reset hold"},
        {0x10, kLptVddPin, "open"},
        {0x10, kLptClockPin, "printer port"},
        {0x10, kLptDataPin, "printer port"},
        {0x10, kLptGroundPin, "ground"},
        {0x0D, kLptMclrPin, "VPP switch"},
        {0x0D, kLptVddPin, "VDD switch"},
        {0x0D, kLptDataPin, "pull-up"},
        {0x0D, 1, "open"},
        {0x18, kLptMclrPin, "VPP switch + reset hold"},
    };
    for (const Case& c : cases) {
        lpt.out8(kData, c.data);
        EXPECT_EQ(lpt.holder(c.pin), c.holder) << int{c.data} << " pin " << c.pin;
    }
}

TEST(LptProgrammer, AnswersAtEveryPrinterPortAndNowhereElse) {
    LptProgrammer lpt;
    for (uint16_t base : {0x278, 0x378, 0x3BC}) {
        lpt.out8(base, 0x01);
        EXPECT_EQ(lpt.in8(base + 1), 0x7F) << base;  // an empty socket: the line pulled up
        lpt.out8(base, 0x00);
        EXPECT_EQ(lpt.in8(base + 1), 0x3F) << base;
        lpt.out8(static_cast<uint16_t>(base + 2), 0x0B);
        EXPECT_EQ(lpt.in8(static_cast<uint16_t>(base + 2)), 0x0B);
    }
    lpt.out8(0x3BF, 0x01);
    EXPECT_EQ(lpt.in8(0x2E2), 0xFF);
    EXPECT_EQ(lpt.data_register(), 0x00);
    EXPECT_EQ(lpt.clock().now_us(), 20u);  // a microsecond an access
}

TEST(LptProgrammer, VppAgainstTheResetHold_IsAShort) {
    LptProgrammer lpt;
    lpt.out8(kData, 0x18);
    ASSERT_EQ(lpt.fault_log().size(), 1u);
    EXPECT_EQ(lpt.fault_log()[0].what, "short: VPP + reset hold");
    EXPECT_EQ(lpt.fault_log()[0].pins, std::vector<int>{kLptMclrPin});
    lpt.out8(kData, 0x19);  // still the same short: logged once
    EXPECT_EQ(lpt.fault_log().size(), 1u);
}

// In programming mode the part drives the data line while it answers a read; a port
// that holds the line low meanwhile fights it.
TEST(LptProgrammer, PartAnsweringAgainstALowDataLine_IsContention) {
    LptProgrammer lpt;
    std::string why;
    ASSERT_TRUE(lpt.insert(part("PARBURNF628"), why));
    lpt.out8(kData, 0x10);
    lpt.out8(kData, 0x00);
    lpt.out8(kData, 0x04);
    lpt.out8(kData, 0x0C);
    lpt.clock().advance(100);
    // Command 4 (read data from program memory), least significant bit first.
    for (int bit = 0; bit < 6; ++bit) {
        const uint8_t data = (4 >> bit) & 1;
        lpt.out8(kData, static_cast<uint8_t>(0x0E | data));
        lpt.clock().advance(5);
        lpt.out8(kData, static_cast<uint8_t>(0x0C | data));
        lpt.clock().advance(5);
    }
    lpt.out8(kData, 0x0C);
    for (int clock = 0; clock < 3; ++clock) {  // the data output stays low: a mistake
        lpt.out8(kData, 0x0E);
        lpt.clock().advance(5);
        lpt.out8(kData, 0x0C);
        lpt.clock().advance(5);
    }
    ASSERT_FALSE(lpt.fault_log().empty());
    EXPECT_EQ(lpt.fault_log()[0].what, "contention: part output high against the programmer");
    EXPECT_EQ(lpt.fault_log()[0].pins, std::vector<int>{kLptDataPin});
}

TEST(LptProgrammer, SupplyOnWhileTheProgramPauses_IsLogged) {
    LptProgrammer lpt;
    lpt.note_program_pause("waits for a key");
    EXPECT_TRUE(lpt.fault_log().empty());
    lpt.out8(kData, 0x0C);
    lpt.note_program_pause("ends");
    ASSERT_EQ(lpt.fault_log().size(), 2u);
    EXPECT_EQ(lpt.fault_log()[0].what, "VDD switched on while the program ends");
    EXPECT_EQ(lpt.fault_log()[1].what, "VPP switched on while the program ends");
}

TEST(LptProgrammer, Vcd_TracesThePinsAndTheSupplies) {
    lw::test::TempDir dir;
    {
        LptProgrammer lpt;
        std::string why;
        ASSERT_TRUE(lpt.start_vcd(dir.file("lpt.vcd"), why)) << why;
        lpt.out8(kData, 0x04);
        lpt.out8(kData, 0x0C);
    }
    std::ifstream in(dir.file("lpt.vcd"));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const char* name : {"pin1 ", "pin18 ", "VDD ", "MCLR "})
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
    EXPECT_NE(text.find("r13"), std::string::npos) << text;
}

}  // namespace
}  // namespace lw::sim
