// Long work that reaches no console routine still gives the backend its chances to
// show pending output: every few thousand port accesses and before every wait.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ports.h"

namespace lw {
namespace {

class CountingBackend : public ConsoleBackend {
public:
    int read_key() override { return 27; }
    bool key_ready() override { return false; }
    void bell() override {}
    void keep_fresh() override { ++chances; }
    int chances = 0;
};

class KeepFresh : public ::testing::Test {
protected:
    KeepFresh() {
        console_set_backend(&backend);
        clock_set(&virtual_clock);
    }
    ~KeepFresh() override {
        console_set_backend(nullptr);
        clock_set(nullptr);
    }
    CountingBackend backend;
    VirtualClock virtual_clock;
};

TEST_F(KeepFresh, ALongRunOfPortAccessesGivesTheConsoleItsChances) {
    for (int i = 0; i < 100000; ++i) (void)in8(0x2E2);
    EXPECT_GE(backend.chances, 20);
    EXPECT_LE(backend.chances, 30);
}

TEST_F(KeepFresh, EveryWaitGivesTheConsoleAChance) {
    delay_ms(10);
    delay_us(5);
    EXPECT_EQ(backend.chances, 2);
}

}  // namespace
}  // namespace lw
