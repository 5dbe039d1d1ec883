// The bus primitives against a part that decodes the datasheet pinout.
#include <cmath>

#include "tests/flashsec/bus_recorder.h"

namespace lw::test {
namespace {

using FlashBus = BusBench;

// Socket pins whose TTL level changed, in the order the latch writes changed them,
// decoded from the port trace (index port at io_base, data port at io_base + 2).
std::vector<int> ttl_pin_changes(const std::vector<sim::PortAccess>& trace,
                                 const uint8_t (&start)[5]) {
    uint8_t latch[5];
    std::copy(std::begin(start), std::end(start), latch);
    std::vector<int> pins;
    uint8_t index = 0;
    for (const sim::PortAccess& access : trace) {
        if (!access.write) continue;
        if (access.port == io_base) {
            index = access.value;
        } else if (access.port == io_base + 2 && index >= TTL && index < TTL + 5) {
            const int n = index - TTL;
            const uint8_t changed = latch[n] ^ access.value;
            for (int bit = 0; bit < 8; ++bit)
                if (changed & (1u << bit)) pins.push_back(n * 8 + bit + 1);
            latch[n] = access.value;
        }
    }
    return pins;
}

// The card registers written, in order, as "reg=value" in hex, and the TTL groups read
// as "rREG", decoded from the port trace.
std::vector<std::string> register_accesses(const std::vector<sim::PortAccess>& trace) {
    std::vector<std::string> accesses;
    uint8_t index = 0;
    char text[16];
    for (const sim::PortAccess& access : trace) {
        if (access.write && access.port == io_base) {
            index = access.value;
            continue;
        }
        if (access.port != io_base + 2) continue;
        if (access.write)
            std::snprintf(text, sizeof text, "%02X=%02X", index, access.value);
        else
            std::snprintf(text, sizeof text, "r%02X", index);
        accesses.push_back(text);
    }
    return accesses;
}

// Control-pin changes ("26-" CE# low, "26+" high) and TTL group reads ("rE2") in order.
std::vector<std::string> control_events(const std::vector<sim::PortAccess>& trace,
                                        const uint8_t (&start)[5]) {
    uint8_t latch[5];
    std::copy(std::begin(start), std::end(start), latch);
    std::vector<std::string> events;
    uint8_t index = 0;
    for (const sim::PortAccess& access : trace) {
        if (access.write && access.port == io_base) {
            index = access.value;
        } else if (access.port == io_base + 2 && index >= TTL && index < TTL + 5) {
            const int n = index - TTL;
            if (!access.write) {
                char text[8];
                std::snprintf(text, sizeof text, "r%02X", index);
                events.push_back(text);
                continue;
            }
            const uint8_t changed = latch[n] ^ access.value;
            for (int bit = 0; bit < 8; ++bit) {
                const int pin = n * 8 + bit + 1;
                if ((changed & (1u << bit)) &&
                    (pin == kFlashPinCE || pin == kFlashPinOE || pin == kFlashPinWE))
                    events.push_back(std::to_string(pin) + ((access.value >> bit) & 1 ? "+" : "-"));
            }
            latch[n] = access.value;
        }
    }
    return events;
}

struct PowerCase {
    uint16_t mfr, type;
    double volts;
};
void PrintTo(const PowerCase& c, std::ostream* out) {
    *out << type_name_of(c.mfr, c.type) << " at " << c.volts << " V";
}

class FlashBusPower : public BusBench, public testing::WithParamInterface<PowerCase> {};

TEST_P(FlashBusPower, On_IdlesTheSocketThenSwitchesVccAtTheTypesLevel) {
    select(GetParam().mfr, GetParam().type);
    flash_power(1);
    EXPECT_NEAR(sim.pin_voltage(kFlashPinVCC), GetParam().volts, 0.15);
    for (uint8_t ttl : card_shadow.ttl) EXPECT_EQ(ttl, 0xFF);
    EXPECT_EQ(address_cache, 0xFFFFFFFFu);
    for (uint16_t pin : {kFlashPinCE, kFlashPinOE, kFlashPinWE}) EXPECT_TRUE(sim.pin_level(pin));
    EXPECT_EQ(card_shadow.vop_level, 0);
    EXPECT_EQ(card_shadow.vhh_level, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, FlashBusPower,
                         testing::Values(PowerCase{0, 5, 5.0}, PowerCase{0, 0, 3.3},
                                         PowerCase{1, 1, 5.0}),
                         [](const testing::TestParamInfo<PowerCase>& info) {
                             return test_name_of(type_name_of(info.param.mfr, info.param.type));
                         });

// Supplies to 0 and every switch open before any TTL latch goes high; the VCC level is
// set and given its 100 ms before the VCC switch closes, and that switch is the last
// write.
TEST_F(FlashBus, Power_IdlesSuppliesSwitchesAndLatchesInOrderBeforeVcc) {
    for (uint16_t on : {1, 0}) {
        SCOPED_TRACE(on ? "on" : "off");
        sim.set_tracing(true);
        sim.clear_trace();
        const uint64_t started = now_us();
        flash_power(on);
        EXPECT_GE(now_us() - started, 100'000u);
        const std::vector<std::string> writes = register_accesses(sim.trace());
        const std::vector<std::string> idle = {
            "E6", "E5", "EF=00", "F5=00", "F6=00", "ED=00", "EE=00",
            "E8=00", "F0=00", "E0=FF", "E9=00", "F1=00", "E1=FF", "EA=00", "F2=00", "E2=FF",
            "EB=00", "F3=00", "E3=FF", "EC=00", "F4=00", "E4=FF", "E7"};
        ASSERT_GT(writes.size(), idle.size());
        for (size_t i = 0; i < idle.size(); ++i)
            EXPECT_EQ(writes[i].substr(0, idle[i].size()), idle[i]) << "write " << i;
        // The DAC codes of levels 0 (VHH, VOP) and of the VCC level.
        EXPECT_EQ(card_shadow.vhh_level, 0);
        EXPECT_EQ(card_shadow.vop_level, 0);
        EXPECT_EQ(card_shadow.vcc_level, on ? 50 : 0);
        EXPECT_EQ(writes.back().substr(0, 3), "ED=") << "the VCC switch of pin 36 comes last";
        EXPECT_EQ((card_shadow.vcc[0] & 0x02) != 0, on == 1) << "pin 36's VCC switch";
    }
}

TEST_F(FlashBus, Off_DisconnectsVccAndLeavesEverySupplyAtZero) {
    flash_power(1);
    flash_set_address(0x12345);
    flash_power(0);
    EXPECT_EQ(card_shadow.vcc[0] & 0x02, 0);  // pin 36's VCC switch
    EXPECT_EQ(card_shadow.vcc_level, 0);
    EXPECT_EQ(card_shadow.vop_level, 0);
    EXPECT_EQ(card_shadow.vhh_level, 0);
    EXPECT_EQ(address_cache, 0xFFFFFFFFu);
}

TEST_F(FlashBus, SetAddress_WritesOnlyChangedPinsInLineOrder) {
    flash_power(1);
    sim.set_tracing(true);

    sim.clear_trace();
    flash_set_address(0x7FFFF);  // idle already has every address pin high
    EXPECT_EQ(latch_writes(), 0u);

    sim.clear_trace();
    uint8_t before[5];
    std::copy(std::begin(card_shadow.ttl), std::end(card_shadow.ttl), before);
    flash_set_address(0);
    const std::vector<int> expected(flash_pin_table, flash_pin_table + kFlashAddressLines);
    EXPECT_EQ(ttl_pin_changes(sim.trace(), before), expected);
    for (int line = 0; line < kFlashAddressLines; ++line)
        EXPECT_FALSE(sim.pin_level(flash_pin_table[line])) << "A" << line;

    sim.clear_trace();
    flash_set_address(0x80000);  // bit 19 has no pin
    EXPECT_EQ(latch_writes(), 0u);
    EXPECT_EQ(address_cache, 0x80000u);

    sim.clear_trace();
    std::copy(std::begin(card_shadow.ttl), std::end(card_shadow.ttl), before);
    flash_set_address(0x80001);
    EXPECT_EQ(ttl_pin_changes(sim.trace(), before), std::vector<int>{16});  // A0
}

TEST_F(FlashBus, WriteCycle_EveryAddressAndDataLineReachesItsPartPin) {
    flash_power(1);
    std::string expected;
    for (int line = 0; line < kFlashAddressLines; ++line) {
        const uint32_t address = 1u << line;
        const uint8_t data = static_cast<uint8_t>(1u << (line % 8));
        flash_write_cycle(address, data);
        char token[16];
        std::snprintf(token, sizeof token, "%sW%X:%02X", line ? " " : "", address, data);
        expected += token;
    }
    flash_write_cycle(0x2AA, 0x55);
    flash_write_cycle(0x555, 0xAA);
    EXPECT_EQ(part->log(), expected + " W2AA:55 W555:AA");
    for (uint16_t pin : {kFlashPinCE, kFlashPinOE, kFlashPinWE}) EXPECT_TRUE(sim.pin_level(pin));
}

TEST_F(FlashBus, ReadCycle_AssemblesTheByteFromDQ7DownToDQ0) {
    flash_power(1);
    flash_set_address(0x4321);
    const uint8_t values[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xA5, 0x00};
    part->answers.assign(std::begin(values), std::end(values));
    for (uint8_t value : values) EXPECT_EQ(flash_read_cycle(), value);
    EXPECT_EQ(part->log(), "R4321*10");
    for (uint16_t pin : {kFlashPinCE, kFlashPinOE, kFlashPinWE}) EXPECT_TRUE(sim.pin_level(pin));
}

// OE# goes high before CE# and WE# fall, WE# pulses inside CE#, CE# rises last; a
// cycle begun with OE# left low still writes and never reads.
TEST_F(FlashBus, WriteCycle_OutputEnableHighThenChipEnableThenTheWritePulse) {
    flash_power(1);
    flash_set_address(0x2AA);
    pin_set(kFlashPinOE, TTL, 0);
    part->clear_log();
    sim.set_tracing(true);
    sim.clear_trace();
    uint8_t before[5];
    std::copy(std::begin(card_shadow.ttl), std::end(card_shadow.ttl), before);
    flash_write_cycle(0x2AA, 0x55);
    const std::vector<std::string> expected = {"28+", "26-", "35-", "35+", "26+"};
    EXPECT_EQ(control_events(sim.trace(), before), expected);
    EXPECT_EQ(part->log(), "W2AA:55");
}

// WE# high, CE# low, OE# low; the eight data reads (D7 in group E3 first) come while both
// are low; then OE# rises before CE#.
TEST_F(FlashBus, ReadCycle_EnablesChipThenOutputsAndReadsTheDataPinsBetween) {
    flash_power(1);
    flash_set_address(0x00100);
    pin_set(kFlashPinWE, TTL, 0);  // CE# is high: no cycle yet
    part->answers = {0x96};
    sim.set_tracing(true);
    sim.clear_trace();
    uint8_t before[5];
    std::copy(std::begin(card_shadow.ttl), std::end(card_shadow.ttl), before);
    EXPECT_EQ(flash_read_cycle(), 0x96);
    const std::vector<std::string> expected = {"35+", "26-", "28-", "rE3", "rE2", "rE2", "rE2",
                                               "rE2", "rE2", "rE2", "rE2", "28+", "26+"};
    EXPECT_EQ(control_events(sim.trace(), before), expected);
    EXPECT_EQ(part->log(), "R100");
}

TEST_F(FlashBus, ReleaseData_LetsThePartDriveAfterAWriteOfZeros) {
    flash_power(1);
    flash_write_cycle(0x100, 0x00);
    flash_release_data();
    for (int bit = 0; bit < kFlashDataLines; ++bit)
        EXPECT_TRUE(sim.pin_level(flash_pin_table[kFlashAddressLines + bit])) << "D" << bit;
    part->answers = {0x3C};
    EXPECT_EQ(flash_read_cycle(), 0x3C);
}

}  // namespace
}  // namespace lw::test
