// The protection and configuration screen behind key E: its layout, the lock-mode and
// fuse fields, the option keys in either case, and the values it leaves for L.
#include "s8253sec/device.h"
#include "tests/s8253sec/s8253_fixture.h"

namespace lw::test {
namespace {

using Protection = S8253Test;

TEST_F(Protection, Layout_FramesLabelsOptionsAndTheValuesOfAFreshRun) {
    start("E");
    expect_text(6, 2, " Configuration Bit Setting :", 0x1F);
    expect_text(29, 12, " Configuration Options :", 0x1F);
    expect_text(2, 4, "Protection: ", 0x3F);
    expect_text(2, 6, "Serial Pgm: ", 0x3F);
    expect_text(2, 7, "x2 clock  : ", 0x3F);
    expect_text(2, 8, "UsrRow Pgm: ", 0x3F);
    expect_text(2, 9, "CrystalClk: ", 0x3F);
    expect_text(5, 15, "A : no protection", 0x3F);
    expect_text(44, 15, "B : MOVC protection", 0x3F);
    expect_text(5, 16, "C : VERIFY protection", 0x3F);
    expect_text(44, 16, "D : EXT_EXEC protection", 0x3F);
    expect_text(5, 18, "E : Serial Pgm Enable toggle");
    expect_text(5, 19, "F : x2 Clock Enable toggle");
    expect_text(5, 20, "G : UsrRow Pgm Enable toggle");
    expect_text(5, 21, "H : Crystal Clock Enable toggle");
    expect_text(5, 24, "Select options or <CR><ESC> to go back to the main menu ?", 0x3F);
    expect_text(14, 4, "none", 0x1F);
    for (int row = 6; row <= 9; ++row) expect_text(14, row, "enable", 0x1F);
    // The two frames: rows 2-11 over columns 1-40 and rows 12-25 over columns 2-79.
    EXPECT_EQ(screen_cell(1, 2).ch, 0xDA);
    EXPECT_EQ(screen_cell(40, 11).ch, 0xD9);
    EXPECT_EQ(screen_cell(2, 12).ch, 0xDA);
    EXPECT_EQ(screen_cell(79, 25).ch, 0xD9);
}

TEST_F(Protection, LockField_ShowsOnlyTheCurrentModeText) {
    struct Case {
        const char* keys;
        const char* shown;
        uint16_t lock;
    };
    const Case cases[] = {
        {"ED", "MOVC & VERIFY & EXT_EXEC", 0}, {"EDA", "none", 7}, {"EDB", "MOVC", 6},
        {"EDC", "MOVC & VERIFY", 4},          {"Ecb", "MOVC", 6},
    };
    for (const Case& c : cases) {
        start(c.keys);
        const std::string field = std::string(c.shown) + std::string(24 - std::string(c.shown).size(), ' ');
        expect_text(14, 4, field, 0x1F);
        EXPECT_EQ(lock_bits, c.lock) << c.keys;
    }
}

TEST_F(Protection, FuseKeys_ToggleTheirBitInEitherCase) {
    struct Case {
        const char* keys;
        uint16_t fuses;
    };
    const Case cases[] = {{"EE", 1}, {"EEE", 0}, {"Ef", 2}, {"Eg", 4}, {"EH", 8}, {"Eefgh", 15}};
    for (const Case& c : cases) {
        start(c.keys);
        EXPECT_EQ(fuse_bits, c.fuses) << c.keys;
        for (int bit = 0; bit < 4; ++bit)
            expect_text(14, 6 + bit, (c.fuses >> bit) & 1 ? "disable" : "enable ", 0x1F);
    }
}

TEST_F(Protection, OtherKeys_ChangeNothing) {
    run.keys.type("EB");
    run.keys.press_extended(key::F1);
    start("Z9 ");
    EXPECT_EQ(lock_bits, 6);
    EXPECT_EQ(fuse_bits, 0);
    expect_text(14, 4, "MOVC    ");
}

TEST_F(Protection, EnterOrEsc_ReturnsToTheRedrawnMainScreenWithTheValues) {
    for (const char* keys : {"EDF\r", "EDF\x1b"}) {
        start(keys);
        expect_text(1, 25, "Select function ? ");
        expect_text(64, 10, "00 02", 0x1F);
        expect_text(1, 4, "-------------  Main Menu  -------------");
    }
}

}  // namespace
}  // namespace lw::test
