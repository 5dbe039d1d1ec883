// S8253SEC's seven operations against the simulated AT89S8253, through the main menu:
// what each shows, sounds and leaves in the part, the buffer and the success lamp.
#include <algorithm>

#include "frontend/buffer.h"
#include "s8253sec/device.h"
#include "sim/card.h"
#include "tests/s8253sec/s8253_fixture.h"

namespace lw::test {
namespace {

constexpr uint32_t kCodeSize = 0x3000;
constexpr uint32_t kBufferSize = 0x3800;

class Ops : public S8253Test {
protected:
    // A whole-buffer image in the working directory, loaded by the keys this returns.
    std::string loaded_image(const std::vector<uint8_t>& image) {
        write_file("IMAGE.BIN", image);
        return load_keys("IMAGE.BIN", 'B');
    }
    std::vector<uint8_t> part_contents() {
        std::vector<uint8_t> all = code();
        all.insert(all.end(), eeprom().begin(), eeprom().end());
        return all;
    }
    std::vector<uint8_t> buffer_contents() const { return {buffer_base, buffer_base + kBufferSize}; }
    int bells_since(int& seen) {
        const int now = run.keys.bells();
        const int count = now - seen;
        seen = now;
        return count;
    }
    // The levels above 0 V a run set on VCC, in the order it set them, as DAC codes (the
    // code of 0 V is the switch's 15; the identification strobes use 0 to 3).
    std::vector<int> vcc_codes() const {
        std::vector<int> codes;
        uint8_t index = 0;
        for (const sim::PortAccess& access : run.sim.trace()) {
            if (!access.write) continue;
            if (access.port == 0x2E0) index = access.value;
            else if (access.port == 0x2E2 && index == 0xE7 && access.value > 15) codes.push_back(access.value);
        }
        return codes;
    }
    void expect_rows_empty(int first, int last) const {
        for (int row = first; row <= last; ++row) EXPECT_EQ(text(42, row, 38), std::string(38, ' ')) << row;
    }
};

TEST_F(Ops, BlankCheck_FreshPartIsBlankWithCounterAtTheEnd) {
    start("BY");
    expect_text(46, 13, "   BLANK CHECK device:", 0x1F);
    expect_text(42, 14, "Ready to check (Y/<CR>)? ", 0x3F);
    expect_text(42, 15, "Blank checking now... ", 0x3F);
    expect_text(42, 16, " OK !", 0x3F);
    EXPECT_EQ(counter(), "37FF");
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_EQ(run.keys.bells(), 1);
}

TEST_F(Ops, BlankCheck_StopsAtTheFirstByteThatIsNotFF) {
    struct Case {
        bool in_code;
        uint32_t address;
        const char* shown;
    };
    for (const Case& c : {Case{true, 0x0123, "0123"}, Case{false, 0x0010, "3010"}}) {
        (c.in_code ? code() : eeprom())[c.address] = 0x7F;
        int bells = run.keys.bells();
        start("BY");
        expect_text(42, 16, std::string("Blank check error at ") + c.shown, 0x4F);
        EXPECT_EQ(counter(), c.shown);
        EXPECT_EQ(bells_since(bells), 3);
        EXPECT_FALSE(run.sim.card().ok_lamp());
        (c.in_code ? code() : eeprom())[c.address] = 0xFF;
    }
}

TEST_F(Ops, Program_WritesCodeAndEepromFromTheBuffer) {
    const std::vector<uint8_t> image = image_of(kBufferSize, 1);
    start(loaded_image(image) + "PY");
    expect_text(46, 13, "   PROGRAM :", 0x1F);
    expect_text(42, 15, "Programming now... ", 0x3F);
    expect_text(42, 16, " OK !", 0x3F);
    EXPECT_EQ(counter(), "37FF");
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_TRUE(part_contents() == image);
}

TEST_F(Ops, Program_AReadyLineThatStaysLowFailsOnePastTheFirstPage) {
    chip().faults().busy_stuck = true;
    int bells = run.keys.bells();
    start("PY");
    expect_text(42, 16, "Program error ! at 0040", 0x4F);
    EXPECT_EQ(bells_since(bells), 3);
    EXPECT_FALSE(run.sim.card().ok_lamp());
    // The socket is off again.
    EXPECT_LT(run.sim.pin_voltage(40), 0.1);
    EXPECT_LT(run.sim.pin_voltage(31), 0.1);
}

// A locked part takes no page and an empty socket no write at all: RDY/BSY never goes
// low, and the operation fails at once instead of reporting success.
TEST_F(Ops, WritesNobodyTakes_FailWithoutLightingTheLamp) {
    struct Case {
        const char* keys;
        const char* text;
        bool locked_part_fails;  // the lock bits and the erase are taken by a locked part
    };
    const Case cases[] = {
        {"PY", "Program error ! at 0040", true},
        {"LY", "Program error ! at 0000", false},
        {"SY", " ERROR ! ", false},
    };
    chip().set_state("lock", "000");
    for (bool empty : {false, true}) {
        if (empty) run.sim.remove();
        for (const Case& c : cases) {
            if (!empty && !c.locked_part_fails) continue;
            start(c.keys);
            expect_text(42, 16, c.text, 0x4F);
            EXPECT_FALSE(run.sim.card().ok_lamp()) << c.keys;
        }
    }
}

TEST_F(Ops, Verify_PassesAtVddMinThenVddMax) {
    const std::vector<uint8_t> image = image_of(kBufferSize, 2);
    std::copy(image.begin(), image.begin() + kCodeSize, code().begin());
    std::copy(image.begin() + kCodeSize, image.end(), eeprom().begin());
    run.sim.set_tracing(true);
    int bells = run.keys.bells();
    start(loaded_image(image) + "VE");
    expect_text(46, 13, "   VERIFY with buffer :", 0x1F);
    expect_text(42, 15, "Verifying now @ VDDmin... ", 0x3F);
    expect_text(42, 16, " OK !");
    expect_text(42, 17, "Verifying now @ VDDmax... ", 0x3F);
    expect_text(42, 18, " OK !");
    EXPECT_EQ(counter(), "37FF");
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_EQ(bells_since(bells), 3) << "the load's and one per pass";
    // 4.0 V and 5.5 V, at their DAC codes (tenths x 10 / 4, 15 codes for the switch).
    const std::vector<int> expected = {40 * 10 / 4 + 15, 55 * 10 / 4 + 15};
    EXPECT_EQ(vcc_codes(), expected);
}

TEST_F(Ops, Verify_AFailureAtVddMinIsNotTriedAtVddMax) {
    const std::vector<uint8_t> image = image_of(kBufferSize, 3);
    std::copy(image.begin(), image.begin() + kCodeSize, code().begin());
    std::copy(image.begin() + kCodeSize, image.end(), eeprom().begin());
    eeprom()[0x7FE] ^= 0x01;
    start(loaded_image(image) + "VY");
    expect_text(42, 16, " VERIFY ERROR ! at 37FE", 0x4F);
    expect_rows_empty(17, 18);
    EXPECT_EQ(counter(), "37FE");
}

TEST_F(Ops, Read_FillsTheBufferSumsItAndShowsWhatThePartHolds) {
    const std::vector<uint8_t> image = image_of(kBufferSize, 4);
    std::copy(image.begin(), image.begin() + kCodeSize, code().begin());
    std::copy(image.begin() + kCodeSize, image.end(), eeprom().begin());
    ASSERT_TRUE(chip().set_state("fuses", "0110"));
    uint16_t sum = 0;
    for (uint8_t b : image) sum = static_cast<uint16_t>(sum + b);
    for (const char* answer : {"Y", "e", "O"}) {
        start(std::string("R") + answer);
        expect_text(46, 13, "   READ to buffer :", 0x1F);
        expect_text(42, 14, "Ready to start (Y/Even/Odd/<CR>)? ");
        expect_text(42, 16, " OK !", 0x3F);
        expect_text(42, 5, "       Check Sum  : " + hex4(sum), 0x1F);
        expect_text(55, 9, "73", 0x1F);
        expect_text(64, 10, "07 06", 0x1F);
        EXPECT_EQ(counter(), "3800");
        EXPECT_FALSE(run.sim.card().ok_lamp());
        EXPECT_TRUE(buffer_contents() == image) << answer;
    }
}

TEST_F(Ops, ProtectionBits_SetOnTheScreenWrittenByLAndReadBackByR) {
    start("EC" "E" "H" "\r" "LY");
    expect_text(43, 13, " Program ID & CFG & protect bits: ", 0x1F);
    expect_text(42, 15, "Programming now... ");
    expect_text(42, 16, " OK !");
    EXPECT_EQ(counter(), "37FF");
    EXPECT_EQ(chip().state().at("lock"), "100");
    EXPECT_EQ(chip().state().at("fuses"), "1001");

    // A fresh run starts at "none" and "enable"; R brings the part's values.
    start("RY\r");
    expect_text(64, 10, "04 09");
    start("RY\rE");
    expect_text(14, 4, "MOVC & VERIFY           ", 0x1F);
    expect_text(14, 6, "disable", 0x1F);
    expect_text(14, 7, "enable ", 0x1F);
    expect_text(14, 9, "disable", 0x1F);
}

TEST_F(Ops, VerifyLock_MakesVerifyFail) {
    const std::vector<uint8_t> image = image_of(kBufferSize, 5);
    start(loaded_image(image) + "PY\rVY\r" + "EC\rLY\r" + "VY");
    const auto first_programmed = std::find_if(image.begin(), image.end(), [](uint8_t b) { return b != 0xFF; });
    expect_text(42, 16, " VERIFY ERROR ! at " + hex4(static_cast<unsigned>(first_programmed - image.begin())), 0x4F);
    EXPECT_EQ(chip().state().at("lock"), "100");
    EXPECT_TRUE(part_contents() == image) << "the part still holds its program";
}

TEST_F(Ops, LockValueFive_ShowsNoneAndLWritesSeven) {
    ASSERT_TRUE(chip().set_state("lock", "101"));
    start("RY\rE");
    expect_text(14, 4, "none                    ", 0x1F);
    EXPECT_EQ(lock_bits, 7);
    start("RY\rE\r");
    expect_text(64, 10, "07 00");
}

TEST_F(Ops, Erase_SetsThePartBackAndClearsItsLines) {
    start(loaded_image(image_of(kBufferSize, 6)) + "PY\r" + "EB\rLY\r");
    ASSERT_EQ(chip().state().at("lock"), "110");
    int bells = run.keys.bells();
    start("SY");
    expect_text(46, 13, "  EEPROM Erase:", 0x1F);
    expect_text(42, 14, "Ready to erase (Y/<CR>)? ", 0x3F);
    expect_rows_empty(15, 23);
    EXPECT_EQ(bells_since(bells), 1);
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_EQ(std::count(code().begin(), code().end(), 0xFF), 0x3000);
    EXPECT_EQ(std::count(eeprom().begin(), eeprom().end(), 0xFF), 0x800);
    EXPECT_EQ(chip().state().at("lock"), "111");
}

TEST_F(Ops, Erase_APartThatStaysBusyShowsTheErrorUntilAKey) {
    chip().faults().busy_stuck = true;
    int bells = run.keys.bells();
    start("SY");
    expect_text(42, 16, " ERROR ! ", 0x4F);
    expect_text(42, 22, "press any key to continue", 0x3F);
    EXPECT_EQ(bells_since(bells), 3);
    start("SYx");
    expect_text(42, 14, "Ready to erase (Y/<CR>)? ");
    expect_rows_empty(15, 23);
}

TEST_F(Ops, Auto_OnABlankPartProgramsAtOnceAndVerifiesAtVddMaxThenVddMin) {
    const std::vector<uint8_t> image = image_of(kBufferSize, 7);
    int bells = run.keys.bells();
    run.sim.set_tracing(true);
    start(loaded_image(image) + "AO");
    EXPECT_EQ(bells_since(bells), 3) << "the load's, then VDDmax and VDDmin; the blank check is silent";
    expect_text(46, 13, "   AUTO :", 0x1F);
    const char* rows[] = {"Blank checking now...", " OK !", "Programming now...", " OK !",
                          "VDD max verifying now...", " OK !", "VDD min verifying now...", " OK !"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(trimmed(42, 15 + i), rows[i]) << "row " << 15 + i;
    EXPECT_TRUE(part_contents() == image);
    EXPECT_TRUE(run.sim.card().ok_lamp());
    EXPECT_EQ(counter(), "37FF");
    const std::vector<int> supplies = {50 * 10 / 4 + 15, 50 * 10 / 4 + 15, 55 * 10 / 4 + 15,
                                       40 * 10 / 4 + 15};
    EXPECT_EQ(vcc_codes(), supplies);
}

TEST_F(Ops, Auto_OnAProgrammedPartErasesInPlaceOfTheBlankCheck) {
    std::fill(code().begin(), code().end(), 0x00);
    const std::vector<uint8_t> image = image_of(kBufferSize, 8);
    int bells = run.keys.bells();
    start(loaded_image(image) + "AY");
    EXPECT_EQ(bells_since(bells), 1 + 3 + 2) << "the load's, the blank check's error, both verifies";
    const char* rows[] = {"Erase now...", " OK !", "Programming now...", " OK !",
                          "VDD max verifying now...", " OK !", "VDD min verifying now...", " OK !"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(trimmed(42, 15 + i), rows[i]) << "row " << 15 + i;
    EXPECT_TRUE(part_contents() == image);
}

TEST_F(Ops, Auto_StopsAtTheFirstStepThatFails) {
    chip().faults().weak_cells = {0x0200};
    start("AY");  // the buffer holds 0x00 throughout
    expect_text(42, 20, " VERIFY ERROR ! at 0200", 0x4F);
    expect_rows_empty(21, 22);
    EXPECT_FALSE(run.sim.card().ok_lamp());
}

TEST_F(Ops, Question_EnterAndEscLeaveAndTheMainMenuClearsTheArea) {
    start("B\x1b" "P\r" "VY\r");
    expect_text(1, 25, "Select function ? ");
    EXPECT_EQ(attr(42, 15), 0x7E);
    EXPECT_FALSE(run.sim.card().ok_lamp()) << "the main loop writes USER 0 after every key";
}

}  // namespace
}  // namespace lw::test
