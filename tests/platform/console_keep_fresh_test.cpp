// Long work that reaches no console routine still gives the backend its chances to
// show pending output: every few thousand port accesses and before every wait; a
// millisecond wait first has everything written so far shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // What the screen held each time a millisecond wait began, and the wait's length.
    void wait_begins(uint64_t ms) override {
        ++chances;
        shown_at_waits.push_back(screen_text(1, 1, 20));
        wait_lengths.push_back(ms);
    }
    int chances = 0;
    std::vector<std::string> shown_at_waits;
    std::vector<uint64_t> wait_lengths;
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

TEST_F(KeepFresh, MillisecondWait_ShowsWhatWasWrittenBeforeItBegins) {
    console_reset();
    goto_xy(1, 1);
    put_text("File open error !");
    delay_ms(1000);
    goto_xy(1, 1);
    clear_to_eol();
    delay_ms(63);
    ASSERT_EQ(backend.shown_at_waits.size(), 2u);
    EXPECT_EQ(backend.shown_at_waits[0], "File open error !   ");
    EXPECT_EQ(backend.shown_at_waits[1], std::string(20, ' '));
    EXPECT_EQ(backend.wait_lengths, (std::vector<uint64_t>{1000, 63}));
    EXPECT_EQ(virtual_clock.now_us(), 1063000u);
}

}  // namespace
}  // namespace lw
