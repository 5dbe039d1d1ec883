// The latch and OTHER-bit tests: one card register written over and over, as fast as the
// loop runs, while the technician probes the selected latch's select line (D) or one
// bit of OTHER (B). The only other work in the loop is the test for a waiting key.
#include <iterator>

#include "cardio/card.h"
#include "frontend/screen.h"
#include "hwtest/frame.h"
#include "hwtest/hwtest.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr TextLine kStepKeys[] = {
    {24, "Press 'S' key to change testing step"},
    {25, "Press <CR> back to main menu"},
};

}  // namespace

void demuxer_test() {
    struct Step {
        uint16_t reg;
        uint16_t index;
        const char* line;
    };
    static constexpr Step kSteps[] = {
        {TTL, 0, " STEP 1    TTL[0] (Pin 1-8)"},
        {TTL, 1, " STEP 2    TTL[1] (Pin 9-16)"},
        {TTL, 2, " STEP 3    TTL[2] (Pin 17-24)"},
        {TTL, 3, " STEP 4    TTL[3] (Pin 25-32)"},
        {TTL, 4, " STEP 5    TTL[4] (Pin 33-40)"},
        {VOP, 0, " STEP 6    VOP[0] (Pin 1,5,7)"},
        {VOP, 1, " STEP 7    VOP[1] (Pin 9-16)"},
        {VOP, 2, " STEP 8    VOP[2] (Pin 17-24)"},
        {VOP, 3, " STEP 9    VOP[3] (Pin 25-32)"},
        {VOP, 4, " STEP 10   VOP[4]"},
        {VHH, 1, " STEP 11   VHH[1] (Pin 9-16)"},
        {VHH, 2, " STEP 12   VHH[2] (Pin 17-24)"},
        {VHH, 3, " STEP 13   VHH[3] (Pin 25-32)"},
        {VHHC, 0, " STEP 14  VHHC[0] (Pin 28-32)"},
        {VCC, 0, " STEP 15   VCC[0] (Pin 28-32,34,36,40)"},
        {VCC, 1, " STEP 16   VCC[1] (Pin 1,5,7,9,26,27)"},
        {OTHER, 0, " STEP 17    OTHER"},
        {USER, 0, " STEP 18     USER"},
    };
    constexpr int kFirstStepRow = 4;

    whole_screen_open(" MULTIPLEXER TEST ");
    print_at(2, 2, " STEP       LATCH  REMARKS");
    print_at(2, 3, "--------------------------------------");
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i)
        print_at(2, kFirstStepRow + i, "%s", kSteps[i].line);
    print_lines(2, kStepKeys);
    // Every latch visited is left at 0 (a TTL latch: its eight pins low) until the
    // menu sets the card idle.
    size_t step = 0;
    for (;;) {
        goto_xy(2, kFirstStepRow + static_cast<int>(step));
        card_write(kSteps[step].reg, kSteps[step].index, 0);
        const int key = poll_step_key();
        if (ends_test(key)) return;
        if (key == 'S') step = (step + 1) % std::size(kSteps);
    }
}

void other_bit_test() {
    constexpr int kBits = 8;
    whole_screen_open(" BIT POSITION TEST ");
    print_at(2, 2, " STEP      OTHER-BIT");
    print_at(2, 3, "--------------------------------------");
    print_lines(2, kStepKeys);
    int bit = 0;
    print_at(2, 4, " STEP %d   OTHER.%d (Pin )", bit + 1, bit);
    for (;;) {
        card_write(OTHER, 0, static_cast<uint16_t>(1u << bit));  // exactly one bit set
        const int key = poll_step_key();
        if (ends_test(key)) return;
        if (key == 'S') {
            bit = (bit + 1) % kBits;
            print_at(2, 4, " STEP %d   OTHER.%d (Pin )", bit + 1, bit);
        }
    }
}

}  // namespace lw
