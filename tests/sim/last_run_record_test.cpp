// The last-run record keeps every reading whole, however many digits it takes: what a
// program saved is what latchsim probe reads back.
#include "tests/sim/store_fixture.h"

namespace lw::sim::test {
namespace {

struct WideReading {
    const char* name;
    SupplyReadings supplies;
    PinReading pin;
};

void PrintTo(const WideReading& reading, std::ostream* out) { *out << reading.name; }

const WideReading kWideReadings[] = {
    {.name = "OscillatorOfEightyDigits", .supplies = {},
     .pin = {.volts = 0.0, .level = true, .clock_hz = 8.8888888888888888e79, .held_by = "TTL"}},
    {.name = "PinVoltsOfNinetyDigits", .supplies = {},
     .pin = {.volts = -1e90, .level = false, .clock_hz = 0.0, .held_by = "pull-up"}},
    {.name = "SuppliesOfFortyDigits", .supplies = {.vcc = 1e40, .vhh = -3e39, .vop = 12.5},
     .pin = {.volts = 5.0, .level = true, .clock_hz = 11059200.0, .held_by = "VCC switch"}},
};

class LastRunRecord : public StoreTest, public ::testing::WithParamInterface<WideReading> {};

INSTANTIATE_TEST_SUITE_P(Readings, LastRunRecord, ::testing::ValuesIn(kWideReadings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LastRunRecord, WideReadingsComeBackAsSaved) {
    LastRun run;
    run.program = "flashsec";
    run.supplies = GetParam().supplies;
    run.pins.assign(40, PinReading{});
    run.pins[38] = GetParam().pin;
    std::string why;
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;
    LastRun loaded;
    ASSERT_EQ(store_load_last_run(dir, loaded, why), 1) << why;
    EXPECT_EQ(loaded.supplies, run.supplies);
    ASSERT_EQ(loaded.pins.size(), 40u);
    EXPECT_EQ(loaded.pins[38], GetParam().pin);
}

}  // namespace
}  // namespace lw::sim::test
