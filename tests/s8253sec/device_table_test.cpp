// The device table's invariants: pins on the socket and apart, sizes that fit the
// block, pages that divide the memories, voltages the card can produce.
#include <gtest/gtest.h>

#include <set>

#include "s8253sec/device.h"

namespace lw {
namespace {

TEST(S8253DeviceTable, EveryTypeFitsTheSocketTheBlockAndTheCard) {
    for (const Manufacturer<S8253Type>& mfr : s8253_manufacturers) {
        for (const S8253Type& t : mfr.types) {
            SCOPED_TRACE(t.name);
            std::set<int> used;
            auto take = [&](int pin) {
                EXPECT_GE(pin, 1);
                EXPECT_LE(pin, 40);
                EXPECT_TRUE(used.insert(pin).second) << "pin " << pin << " twice";
            };
            for (int pin : {t.rst_pin, t.rdy_pin, t.prog_pin, t.vcc_pin, t.vpp_pin, t.gnd_pin}) take(pin);
            for (int pin : t.mode_pins) take(pin);
            for (int pin : t.data_pins) take(pin);
            for (int pin : t.addr_pins)
                if (pin != 0) take(pin);
            EXPECT_LE(t.data_start + t.data_size, 0x8000u);
            EXPECT_EQ(t.has_data, t.data_size != 0 ? 1 : 0);
            EXPECT_GT(t.data_start, 0u);
            EXPECT_EQ(t.data_start % t.code_page, 0u);
            if (t.data_size) {
                EXPECT_EQ(t.data_size % t.data_page, 0u);
            }
            // Address bits reach the larger memory.
            int address_bits = 0;
            for (int pin : t.addr_pins) address_bits += pin != 0;
            EXPECT_GE(1u << address_bits, t.data_start);
            for (uint16_t width : t.pulse) EXPECT_GT(width, 0);
            // VCC up to 9.6 V and VOP up to 24.9 V reach a pin (DAC codes of 0.04 and
            // 0.1 V, less 0.6 V in the switch).
            EXPECT_LT(t.vdd_min, t.vdd_max);
            EXPECT_LE(t.vdd_max, 96);
            EXPECT_LE(t.vpp, 249);
        }
    }
}

}  // namespace
}  // namespace lw
