// Timer delay: the count formula and the end condition, measured on the virtual clock.
#include "tests/cardio/card_fixture.h"

namespace lw::test {
namespace {

using TimerTest = CardFixture;

TEST_F(TimerTest, TimerDelay_WaitsCountPlusOneTimerClocks) {
    struct Case {
        uint16_t us;
        uint64_t waited_us;  // (us * 118 / 100 + 1) clocks of 1.193182 MHz, rounded up
    };
    const Case cases[] = {
        {0, 1},          // c = 0: one clock
        {1, 2},          // c = 1: two clocks, 1.68 us
        {100, 100},      // c = 118: 119 clocks, 99.73 us
        {20000, 19780},  // c = 23600
        {25000, 24725},  // c = 29500
        {27769, 27463},  // c = 0x7FFF, the longest wait
        {27770, 0},      // c = 0x8000: bit 15 set from the start
        {40000, 0},      // c = 47200
        {55535, 0},      // c = 65531: still bit 15
        {55540, 2},      // c = 65537 taken as 16 bits: 1
    };
    for (const Case& c : cases) {
        const uint64_t start = sim.clock().now_us();
        timer_delay(c.us);
        EXPECT_EQ(sim.clock().now_us() - start, c.waited_us) << c.us;
    }
}

TEST_F(TimerTest, TimerDelay_LeavesTheCardAndTheSpeakerAlone) {
    timer_delay(500);
    EXPECT_TRUE(sim.trace().empty());
}

}  // namespace
}  // namespace lw::test
