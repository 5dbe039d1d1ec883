// Every row of C051SEC's device table against the card and the parts' datasheet: pins
// inside the socket where the simulated part has them, RST/VPP and VCC on pins the
// card can switch, sizes and verify supplies inside what the part offers.
#include "c051sec/device.h"
#include "cardio/card.h"
#include "tests/c051sec/c051_fixture.h"

namespace lw::test {
namespace {

namespace pin = sim::at89cx051_pin;

// Part pin k of the 20-pin part sits in socket pin k + 10.
constexpr int kOffset = 10;

bool has_switch(uint16_t kind, int socket_pin) { return pin_table(kind)[socket_pin - 1].latch >= 0; }

TEST(C051DeviceTable, EveryTypeMatchesTheSimulatedPartInTheBottomOfTheSocket) {
    const Manufacturer<C051Type>& atmel = c051_manufacturers[0];
    EXPECT_STREQ(atmel.name, "ATMEL");
    ASSERT_EQ(atmel.types.size(), sim::kAt89cx051Types.size());
    for (size_t i = 0; i < atmel.types.size(); ++i) {
        const C051Type& type = atmel.types[i];
        const sim::At89cx051Type& part = sim::kAt89cx051Types[i];
        SCOPED_TRACE(type.name);
        EXPECT_STREQ(type.name, part.name);
        EXPECT_EQ(type.size, part.size);
        EXPECT_LE(type.size, 0x8000) << "inside the 32 KB buffer";
        EXPECT_EQ(type.data_size, 0);

        EXPECT_EQ(type.vpp_pin, pin::rst_vpp + kOffset);
        EXPECT_EQ(type.rdy_pin, pin::rdy + kOffset);
        EXPECT_EQ(type.prog_pin, pin::prog + kOffset);
        EXPECT_EQ(type.xtal1_pin, pin::xtal1 + kOffset);
        EXPECT_EQ(type.vcc_pin, pin::vcc + kOffset);
        EXPECT_EQ(type.gnd_pin, pin::gnd + kOffset);
        for (int bit = 0; bit < 4; ++bit) EXPECT_EQ(type.mode_pins[bit], pin::mode[bit] + kOffset);
        for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(type.data_pins[bit], pin::p1[bit] + kOffset);

        EXPECT_TRUE(has_switch(VOP, type.vpp_pin)) << "12 V reaches RST/VPP without a wire";
        EXPECT_TRUE(has_switch(VCC, type.vcc_pin));
        EXPECT_GE(type.vdd_min * 100, part.vcc_min_mv);
        EXPECT_LE(type.vdd_max * 100, part.vcc_max_mv);
        EXPECT_LT(type.vdd_min, type.vdd_max);
    }
}

}  // namespace
}  // namespace lw::test
