// A supply switch still closed when a program leaves the socket to the user (a key
// wait, its end) is in the fault log, except at the key waits of a program that holds
// states on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/harness.h"

namespace lw::test {
namespace {

// VCC at 5.0 V onto socket pin 36, and VHH at 12.0 V onto pins 30 and 31, settled.
void switch_on() {
    card_idle();
    supply_set(VCC_LEVEL, 50);
    supply_set(VHH_LEVEL, 120);
    delay_ms(100);
    pin_set(36, VCC, 1);
    pin_set(30, VHH, 1);
    pin_set(31, VHH, 1);
}

int waits_powered(int, char**) {
    switch_on();
    get_key();
    card_idle();
    return 0;
}

int ends_powered(int, char**) {
    get_key();
    switch_on();
    return 0;
}

int switches_off_first(int, char**) {
    switch_on();
    card_idle();
    get_key();
    return 0;
}

constexpr const char* kSwitched = "VHH switch on pins 30, 31 (12.0 V); VCC switch on pin 36 (5.0 V)";

struct Case {
    const char* rule;  // as the test listing names the case
    ProgramMain program;
    bool holds_state;
    std::vector<std::string> faults;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.rule; }

class LeftPowered : public testing::TestWithParam<Case> {};

TEST_P(LeftPowered, IsLoggedWithTheSuppliesAndPins) {
    const Case& c = GetParam();
    ProgramRun run;
    run.sim.set_holds_state(c.holds_state);
    run.keys.type("x");
    EXPECT_EQ(run.run(c.program, "program"), 0);
    std::vector<std::string> faults;
    for (const sim::FaultRecord& fault : run.sim.fault_log()) {
        faults.push_back(fault.what);
        EXPECT_EQ(fault.pins, (std::vector<int>{30, 31, 36}));
    }
    EXPECT_EQ(faults, c.faults);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LeftPowered,
    testing::Values(
        Case{"AKeyWaitWithTheSuppliesOn", waits_powered, false,
             {std::string("socket powered while waiting (for a key): ") + kSwitched}},
        Case{"TheEndWithTheSuppliesOn", ends_powered, false,
             {std::string("socket powered while waiting (at exit): ") + kSwitched}},
        Case{"SuppliesOffBeforeTheKeyWait", switches_off_first, false, {}},
        Case{"AProgramHoldingStatesWaitsPowered", waits_powered, true, {}},
        Case{"AProgramHoldingStatesStillEndsUnpowered", ends_powered, true,
             {std::string("socket powered while waiting (at exit): ") + kSwitched}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace lw::test
