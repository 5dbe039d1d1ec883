// The scripted console: keys in order, extended keys as two codes, keys released after
// a virtual delay, and the end of the script ending the run.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/headless.h"

namespace lw {
namespace {

class HeadlessConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_set(&virtual_clock);
        console_set_backend(&keys);
        console_reset();
        set_scripted_run(true);
    }
    void TearDown() override {
        console_set_backend(nullptr);
        clock_set(nullptr);
        set_scripted_run(false);
    }
    static int exit_status_of_next_key() {
        try {
            get_key();
        } catch (const ProgramExit& exit) {
            return exit.status;
        }
        return 0;
    }
    VirtualClock virtual_clock;
    HeadlessConsole keys;
};

TEST_F(HeadlessConsoleTest, Keys_ComeInScriptOrderWithExtendedKeysAsZeroThenScanCode) {
    keys.type("Ab").press(key::Enter).press_extended(key::PgDn).press(key::Esc);
    EXPECT_EQ(keys.keys_left(), 6u);
    const int expected[] = {'A', 'b', 13, 0, 81, 27};
    for (int code : expected) {
        EXPECT_TRUE(key_waiting());
        EXPECT_EQ(get_key(), code);
    }
    EXPECT_EQ(keys.keys_left(), 0u);
    EXPECT_FALSE(key_waiting());
}

TEST_F(HeadlessConsoleTest, Type_PassesBytesAboveAsciiAsTheirCodes) {
    keys.type("\xB3\x01");
    EXPECT_EQ(get_key(), 0xB3);
    EXPECT_EQ(get_key(), 0x01);
}

TEST_F(HeadlessConsoleTest, ScriptUsedUp_EndsTheRunWithScriptEnded) {
    keys.type("q");
    get_key();
    EXPECT_EQ(exit_status_of_next_key(), kScriptEnded);
    EXPECT_EQ(exit_status_of_next_key(), kScriptEnded);
}

TEST_F(HeadlessConsoleTest, DelayedKey_IsNotWaitingUntilTheVirtualClockReachesItsRelease) {
    keys.press('x', 5000);
    EXPECT_FALSE(key_waiting());
    virtual_clock.advance(4999);
    EXPECT_FALSE(key_waiting());
    virtual_clock.advance(1);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(now_us(), 5000u);
}

TEST_F(HeadlessConsoleTest, DelayedKey_ReadingItAdvancesTheClockToItsRelease) {
    virtual_clock.advance(100);
    keys.press('a', 1000).press('b', 250).press_extended(key::Up, 2000);
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(now_us(), 1000u);  // the first delay counts from the clock's zero
    virtual_clock.advance(50);
    EXPECT_EQ(get_key(), 'b');
    EXPECT_EQ(now_us(), 1250u);  // counted from when 'a' was read, not from now
    EXPECT_EQ(get_key(), 0);
    EXPECT_EQ(now_us(), 3250u);
    EXPECT_TRUE(key_waiting());  // the scan code follows its zero at once
    EXPECT_EQ(get_key(), key::Up);
    EXPECT_EQ(now_us(), 3250u);
}

TEST_F(HeadlessConsoleTest, DelayedKey_AlreadyReleasedDoesNotMoveTheClock) {
    keys.press('a', 10);
    virtual_clock.advance(500);
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(now_us(), 500u);
}

TEST_F(HeadlessConsoleTest, Bells_AreCounted) {
    put_char(7);
    cprintf("\a\a");
    EXPECT_EQ(keys.bells(), 3);
}

}  // namespace
}  // namespace lw
