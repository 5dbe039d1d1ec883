// Card identification and the I/O base dialog, on the simulated card and the headless
// console.
#include "frontend/window.h"
#include "platform/console.h"
#include "sim/card.h"
#include "tests/cardio/card_fixture.h"
#include "tests/support/harness.h"

namespace lw::test {
namespace {

using ProbeTest = CardFixture;

// The VCC_LEVEL writes and IDENT reads of one exchange with n pulses.
std::string exchange(int pulses, const char* answer) {
    std::string text = "VCC_LEVEL=00 VCC_LEVEL=01 VCC_LEVEL=00 VCC_LEVEL=02";
    for (int i = 0; i < pulses; ++i) text += " VCC_LEVEL=03 VCC_LEVEL=02";
    return text + " VCC_LEVEL=00 IDENT?" + answer;
}

std::string idle_writes() {
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "TTL" + std::to_string(i) + "=FF VOP" + std::to_string(i) + "=00 VHH" +
                std::to_string(i) + "=00 ";
    return text + "VCC0=00 VHHC0=00 VCC1=00 VHHC1=00 OTHER=00";
}

TEST_F(ProbeTest, ProbeStep_ClocksThePulsesAndComparesTheLowNibble) {
    EXPECT_EQ(probe_step(3, 0x1B), 0);  // the card answers 11 to three pulses
    EXPECT_EQ(accesses(), exchange(3, "FB"));
    EXPECT_EQ(probe_step(3, 10), 1);
    accesses();
    EXPECT_EQ(probe_step(0, 11), 1);
    EXPECT_EQ(accesses(), exchange(0, "F0"));
}

TEST_F(ProbeTest, CardProbe_IdlesTheCardThenRunsFiveSteps) {
    card_write(OTHER, 0, 0x21);
    accesses();
    EXPECT_EQ(card_probe(), 1);
    EXPECT_EQ(accesses(), idle_writes() + " " + exchange(31, "F7") + " " + exchange(23, "F2") +
                              " " + exchange(3, "FB") + " " + exchange(22, "F9") + " " +
                              exchange(11, "F8"));
}

TEST_F(ProbeTest, CardProbe_LeavesTheLatchesIdleAndTheVccDacAtZero) {
    supply_set(VCC_LEVEL, 50);
    card_write(TTL, 1, 0);
    for (uint16_t base : {uint16_t{0x2E0}, uint16_t{0x250}}) {
        io_base = base;
        card_probe();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(card_shadow.ttl[i], 0xFF);
        EXPECT_EQ(card_shadow.other, 0);
    }
    EXPECT_EQ(sim.card().latch(VCC_LEVEL), 0);
    EXPECT_EQ(sim.card().latch(TTL + 1), 0xFF);
    EXPECT_TRUE(sim.fault_log().empty());
}

TEST_F(ProbeTest, CardProbe_CardAtAnotherBaseFailsAfterTheFirstStep) {
    io_base = 0x2D0;
    EXPECT_EQ(card_probe(), 0);
    EXPECT_EQ(accesses(), idle_writes() + " " + exchange(31, "FF"));
}

TEST_F(ProbeTest, CardProbe_FourMatchingStepsOfFiveAreNotACard) {
    sim.card().set_ident_answer(11, 9);
    EXPECT_EQ(card_probe(), 0);
    EXPECT_NE(accesses().find(exchange(11, "F9")), std::string::npos);
}

// Programs for the in-process runs: what a section program does at start-up.
int identify_program(int, char**) {
    card_identify();
    return 0;
}

int identify_at_wrong_base_program(int, char**) {
    io_base = 0x2A0;
    card_identify();
    put_text("continued");
    // A later pass of the start-up block is silent.
    text_attr(0x07);
    window_clear(0, 0, 24, 79);
    card_identify();
    return 7;
}

TEST(CardIdentify, CardThatAnswersGivesNoScreen) {
    ProgramRun run;
    EXPECT_EQ(run.run(identify_program, "flashsec"), 0);
    EXPECT_EQ(card_present, 1);
    EXPECT_EQ(identify_done, 1);
    EXPECT_EQ(run.text(1, 11, 27), std::string(27, ' '));
    EXPECT_TRUE(run.sim.fault_log().empty());
}

TEST(CardIdentify, MissingCardShowsTheErrorScreenAndQuitsWithQ) {
    ProgramRun run;
    run.keys.type("x").press(0).press(key::F1).type("Q");
    EXPECT_EQ(run.run(identify_at_wrong_base_program, "flashsec"), 0);
    const struct {
        int row;
        const char* text;
    } lines[] = {
        {11, "Error identifying hardware!"},
        {13, "(May be a mismatch between DIPSW position on"},
        {14, "the IF card and I/O baseadr. in the software)"},
        {15, "Press <Q> to Quit or"},
        {16, "press <CR> to continue ..."},
    };
    for (const auto& line : lines) {
        const int width = static_cast<int>(std::string(line.text).size());
        EXPECT_EQ(run.text(1, line.row, width), line.text);
        EXPECT_EQ(run.attr(1, line.row), 0x0C);
    }
    EXPECT_EQ(run.attr(80, 25), 0x0C);  // the whole screen was cleared in light red
    EXPECT_EQ(run.keys.keys_left(), 0u);
    EXPECT_EQ(identify_done, 0);
}

TEST(CardIdentify, EnterContinuesOnceAndTheScreenIsNeverShownAgain) {
    for (int enter : {key::Enter, key::LineFeed}) {
        ProgramRun run;
        run.keys.press(enter);
        EXPECT_EQ(run.run(identify_at_wrong_base_program, "flashsec"), 7);
        EXPECT_EQ(identify_done, 1);
        EXPECT_EQ(card_present, 0);
        EXPECT_EQ(run.text(1, 11, 27), std::string(27, ' '));
    }
}

// The dialog as a section program opens it from its main menu.
int dialog_program(int, char**) {
    card_identify();
    io_base_dialog();
    put_text("left");
    return 0;
}

// The dialog's screen as each key is about to be read at its prompt: a hook runs before
// every key read.
class DialogTest : public ::testing::Test {
protected:
    struct Seen {
        std::vector<std::string> rows;  // columns 41-80 of rows 11-23
        std::string base, status;
        int status_attr;
        int title_attr, list_attr;
    };
    DialogTest() {
        current_ = this;
        console_set_wait_hook([] {
            Seen s;
            for (int row = 11; row <= 23; ++row) s.rows.push_back(current_->run.text(41, row, 40));
            s.base = current_->run.text(42, 21, 27);
            s.status = current_->run.text(43, 22, 33);
            s.status_attr = current_->run.attr(43, 22);
            s.title_attr = current_->run.attr(44, 11);
            s.list_attr = current_->run.attr(43, 12);
            current_->seen.push_back(s);
        });
    }
    ~DialogTest() override { console_set_wait_hook(nullptr); }

    ProgramRun run;
    std::vector<Seen> seen;
    static inline DialogTest* current_ = nullptr;
};

TEST_F(DialogTest, ListsTheSixteenBasesInAFramedWindow) {
    run.keys.press(key::Enter);
    EXPECT_EQ(run.run(dialog_program, "flashsec"), 0);
    ASSERT_EQ(seen.size(), 1u);
    const std::vector<std::string>& rows = seen[0].rows;
    EXPECT_EQ(rows[0].substr(3, 25), " CHANGE I/O BASE ADDRESS ");
    EXPECT_EQ(seen[0].title_attr, 0x1F);
    EXPECT_EQ(seen[0].list_attr, 0x3F);
    EXPECT_EQ(run.attr(44, 11), 0x3F);  // cleared since; the title was drawn in 0x1F
    const char* left[] = {"0. 200", "1. 210", "2. 220", "3. 230", "4. 240", "5. 250", "6. 260", "7. 270"};
    const char* right[] = {"8. 280", "9. 290", "A. 2A0", "B. 2B0", "C. 2C0", "D. 2D0", "E. 2E0", "F. 2F0"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[1 + i].substr(2, 6), left[i]);
        EXPECT_EQ(rows[1 + i].substr(20, 6), right[i]);
    }
    EXPECT_EQ(rows[9].substr(2, 23), "<CR> back to main menu.");
    EXPECT_EQ(rows[12].substr(1, 16), "Select number ? ");
    EXPECT_EQ(seen[0].base, "Current I/O base-addr.: 2E0");
    EXPECT_EQ(seen[0].status, "   --- Programmer   exists ---   ");
    EXPECT_EQ(seen[0].status_attr, 0x3F);
    // Left with Enter: the dialog's area is cleared in 0x3F, the base is kept.
    for (int row = 11; row <= 24; ++row) EXPECT_EQ(run.text(41, row, 40), std::string(40, ' '));
    EXPECT_EQ(run.attr(41, 11), 0x3F);
    EXPECT_EQ(io_base, 0x2E0);
    EXPECT_EQ(card_present, 1);
}

TEST_F(DialogTest, DigitsAndLettersPickTheBaseAndEveryKeyProbesAgain) {
    run.keys.type("3").type("x").press(0).press(key::Up).type("e").type("a").press(key::Esc);
    run.run(dialog_program, "flashsec");

    const std::string exists = "   --- Programmer   exists ---   ";
    const std::string missing = "--- Programmer does not exist ---";
    // Only the prompt's key reads count: the extended key's second code is read too.
    std::vector<Seen> prompts;
    for (size_t i = 0; i < seen.size(); ++i)
        if (i != 3) prompts.push_back(seen[i]);
    ASSERT_EQ(prompts.size(), 6u);
    EXPECT_EQ(prompts[0].base, "Current I/O base-addr.: 2E0");
    EXPECT_EQ(prompts[0].status, exists);
    EXPECT_EQ(prompts[0].status_attr, 0x3F);
    EXPECT_EQ(prompts[1].base, "Current I/O base-addr.: 230");  // after '3'
    EXPECT_EQ(prompts[1].status, missing);
    EXPECT_EQ(prompts[1].status_attr, 0x4F);
    EXPECT_EQ(prompts[2].base, "Current I/O base-addr.: 230");  // 'x' probes again
    EXPECT_EQ(prompts[2].status, missing);
    EXPECT_EQ(prompts[3].base, "Current I/O base-addr.: 230");  // an extended key too
    EXPECT_EQ(prompts[4].base, "Current I/O base-addr.: 2E0");  // 'e' is 'E'
    EXPECT_EQ(prompts[4].status, exists);
    EXPECT_EQ(prompts[5].base, "Current I/O base-addr.: 2A0");  // 'a' is 'A'
    EXPECT_EQ(prompts[5].status, missing);
    // Esc keeps the base chosen last, with or without a card there.
    EXPECT_EQ(io_base, 0x2A0);
    EXPECT_EQ(card_present, 0);
    EXPECT_EQ(identify_done, 1);
    EXPECT_EQ(run.text(43, 22, 33), std::string(33, ' '));  // the dialog's area is cleared
    EXPECT_EQ(run.attr(43, 22), 0x3F);
}

}  // namespace
}  // namespace lw::test
