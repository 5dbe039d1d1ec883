// The multiplexer and OTHER-bit tests: one register written over and over while the
// loop polls for a key, their steps and wrap-around, and the socket at every step.
#include <sstream>

#include "tests/hwtest/hwtest_fixture.h"

namespace lw::test {
namespace {

constexpr int kPanel = 0x1F, kDialog = 0x3F;
constexpr uint64_t kStepUs = 100;  // how long the loop runs before the next key comes

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

class LatchTest : public HwtestTest {
protected:
    // The test's key, then each key after the loop has run a while, then Enter and Q.
    void run_keys(char test, const std::string& keys) {
        run.keys.press(test);
        for (char key : keys) run.keys.press(key, kStepUs);
        run.keys.press(key::Enter, kStepUs);
        run.keys.type("Q");
        EXPECT_EQ(start_scripted(), 0);
    }

    // Up to a key read inside the loop, the loop wrote the step's register with 0 and
    // did nothing else: one write for every test for a waiting key, over and over.
    void expect_one_write_per_poll(const Moment& m, const std::string& write) {
        const std::vector<std::string> writes = words(m.accesses);
        EXPECT_GE(writes.size(), kStepUs / 4) << m.accesses;
        EXPECT_EQ(static_cast<int>(writes.size()), m.polls);
        for (const std::string& each : writes) ASSERT_EQ(each, write) << m.accesses;
    }
};

struct DemuxStep {
    const char* write;  // the card access, as the trace names it
    const char* line;
};

const DemuxStep kDemuxSteps[] = {
    {"TTL0=00", " STEP 1    TTL[0] (Pin 1-8)"},   {"TTL1=00", " STEP 2    TTL[1] (Pin 9-16)"},
    {"TTL2=00", " STEP 3    TTL[2] (Pin 17-24)"}, {"TTL3=00", " STEP 4    TTL[3] (Pin 25-32)"},
    {"TTL4=00", " STEP 5    TTL[4] (Pin 33-40)"}, {"VOP0=00", " STEP 6    VOP[0] (Pin 1,5,7)"},
    {"VOP1=00", " STEP 7    VOP[1] (Pin 9-16)"},  {"VOP2=00", " STEP 8    VOP[2] (Pin 17-24)"},
    {"VOP3=00", " STEP 9    VOP[3] (Pin 25-32)"}, {"VOP4=00", " STEP 10   VOP[4]"},
    {"VHH1=00", " STEP 11   VHH[1] (Pin 9-16)"},  {"VHH2=00", " STEP 12   VHH[2] (Pin 17-24)"},
    {"VHH3=00", " STEP 13   VHH[3] (Pin 25-32)"}, {"VHHC0=00", " STEP 14  VHHC[0] (Pin 28-32)"},
    {"VCC0=00", " STEP 15   VCC[0] (Pin 28-32,34,36,40)"},
    {"VCC1=00", " STEP 16   VCC[1] (Pin 1,5,7,9,26,27)"},
    {"OTHER=00", " STEP 17    OTHER"},             {"USER=00", " STEP 18     USER"},
};

TEST_F(LatchTest, Demuxer_Screen) {
    start("D\r");
    // The screen as the loop left it when Enter came.
    ASSERT_EQ(polls.size(), 1u);
    const Moment& m = polls[0];
    expect_row(m, 4, 1, " MULTIPLEXER TEST ", kPanel);
    expect_row(m, 2, 2, " STEP       LATCH  REMARKS", kDialog);
    expect_row(m, 2, 3, "--------------------------------------");
    for (int i = 0; i < 18; ++i) expect_row(m, 2, 4 + i, kDemuxSteps[i].line, kDialog);
    expect_row(m, 2, 24, "Press 'S' key to change testing step");
    expect_row(m, 2, 25, "Press <CR> back to main menu");
    EXPECT_EQ(m.cursor_col, 2);
    EXPECT_EQ(m.cursor_row, 4);
}

// S walks the 18 registers and wraps; every latch visited stays at 0 (its TTL pins low)
// until the menu sets the card idle.
TEST_F(LatchTest, Demuxer_WritesEachStepsRegisterAsFastAsTheLoopRunsAndWraps) {
    run_keys('D', std::string(18, 'S'));
    ASSERT_EQ(polls.size(), 19u);
    ASSERT_EQ(waits.size(), 21u);  // the menu, 18 S and Enter in the loop, the menu
    for (int k = 0; k <= 18; ++k) {
        SCOPED_TRACE("step " + std::to_string(k % 18 + 1));
        expect_one_write_per_poll(waits[1 + k], kDemuxSteps[k % 18].write);
        EXPECT_EQ(polls[k].cursor_col, 2);
        EXPECT_EQ(polls[k].cursor_row, 4 + k % 18);
    }
    // The TTL latches went to 0 one after the other, and stay so for the later steps.
    for (int k = 0; k < 18; ++k) {
        const int low_up_to = 8 * std::min(k + 1, 5);
        for (int pin : {1, 8, 9, 16, 17, 24, 25, 32, 33, 40})
            EXPECT_EQ(polls[k].pin(pin).held_by, pin <= low_up_to ? "TTL" : "pull-up") << k << " pin " << pin;
    }
    EXPECT_EQ(waits.back().held_apart(), "20 ground");  // idle again at the menu
}

// Other keys, and extended keys, do not interrupt the writes.
TEST_F(LatchTest, Demuxer_OtherKeysKeepTheStep) {
    run.keys.press('D');
    run.keys.press('x', kStepUs);
    run.keys.press_extended(key::Right, kStepUs);
    run.keys.press('S', kStepUs);
    run.keys.press(key::Esc, kStepUs);
    run.keys.type("Q");
    EXPECT_EQ(start_scripted(), 0);
    ASSERT_EQ(waits.size(), 7u);  // the menu; x, 0 and the scan code, S, Esc; the menu
    for (int i : {1, 2}) expect_one_write_per_poll(waits[i], "TTL0=00");
    EXPECT_EQ(waits[3].accesses, "") << "the scan code follows its 0 at once";
    expect_one_write_per_poll(waits[4], "TTL0=00");
    expect_one_write_per_poll(waits[5], "TTL1=00");
    EXPECT_EQ(polls.back().cursor_row, 5);
}

TEST_F(LatchTest, OtherBits_OneBitAtATimeAndBackToBitZero) {
    run_keys('B', std::string(8, 'S'));
    ASSERT_EQ(polls.size(), 9u);
    ASSERT_EQ(waits.size(), 11u);
    expect_row(polls[0], 4, 1, " BIT POSITION TEST ", kPanel);
    expect_row(polls[0], 2, 2, " STEP      OTHER-BIT", kDialog);
    expect_row(polls[0], 2, 24, "Press 'S' key to change testing step", kDialog);
    // What each bit does to the socket: ground to 11 and 30, the 17.5 V level on 7 and
    // 25 (at 0 V with VOP off), the oscillator on 2 and 19 with 3 and 18 let go.
    const char* socket[] = {
        "11 ground, 30 ground",
        "7 17.5 V level, 20 ground",
        "20 ground, 25 17.5 V level",
        "2 oscillator, 3 open, 20 ground",
        "20 ground",
        "18 open, 19 oscillator, 20 ground",
        "20 ground",
        "20 ground",
    };
    for (int k = 0; k <= 8; ++k) {
        const int bit = k % 8;
        SCOPED_TRACE("bit " + std::to_string(bit));
        char line[40];
        std::snprintf(line, sizeof line, " STEP %d   OTHER.%d (Pin )", bit + 1, bit);
        expect_row(polls[k], 2, 4, line);
        EXPECT_EQ(polls[k].held_apart(), socket[bit]);
        char write[16];
        std::snprintf(write, sizeof write, "OTHER=%02X", 1u << bit);
        expect_one_write_per_poll(waits[1 + k], write);
    }
    EXPECT_DOUBLE_EQ(polls[3].pin(2).clock_hz, 2e6);
}

// The tests cover the whole screen; the menu comes back whole afterwards.
TEST_F(LatchTest, AfterTheTest_TheWholeMainScreenIsDrawnAgain) {
    for (char test : {'D', 'B'}) {
        waits.clear();
        run_keys(test, "");
        ASSERT_EQ(waits.size(), 3u) << test;  // the menu, Enter in the loop, the menu
        EXPECT_EQ(waits[2].rows, waits[0].rows) << test;
        EXPECT_EQ(waits[2].attrs, waits[0].attrs) << test;
    }
}

}  // namespace
}  // namespace lw::test
