// Key E: the configuration word's bits by letter, its decoded display, and the ID and
// configuration commands against the simulated parts.
#include "picsec/config_editor.h"
#include "tests/picsec/picsec_fixture.h"

namespace lw::test {
namespace {

using ConfigEditor = PicsecTest;

TEST(ConfigToggle, EachLetterChangesItsBitsAndNothingElse) {
    struct Case {
        int key;
        uint16_t before, after;
    };
    const Case cases[] = {
        {'A', 0x3FFC, 0x3FFD}, {'A', 0x3FFF, 0x3FFC},  // the oscillator wraps inside bits 1..0
        {'B', 0x0000, 0x0004}, {'C', 0x3FFF, 0x3FF7}, {'D', 0x0000, 0x0040},
        {'E', 0x0080, 0x0000}, {'L', 0x0000, 0x0100}, {'M', 0x0000, 0x0200},
        {'N', 0x3FFF, 0x37FF},
        // Both code-protection pairs count up together; the carry reaches neither bit 6
        // nor bit 14.
        {'K', 0x0000, 0x1010}, {'K', 0x2020, 0x3030}, {'K', 0x3FFF, 0x0FCF},
        {'Q', 0x1234, 0x1234},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config_toggle(c.before, c.key), c.after)
            << static_cast<char>(c.key) << " on " << std::hex << c.before;
    uint16_t value = 0x2A55;
    for (int i = 0; i < 4; ++i) value = config_toggle(value, 'A');
    EXPECT_EQ(value, 0x2A55);
}

TEST_F(ConfigEditor, ShowsTheBufferWordDecodedWithItsOptions) {
    select_in_settings(kF877.type);
    EXPECT_EQ(start("EK"), kScriptEnded);  // 0x0000, then CP 01 in both pairs
    expect_text(6, 2, " Configuration Bit Setting :", 0x1F);
    expect_text(29, 12, " Configuration Options :", 0x1F);
    expect_text(2, 3, "Current Oscillator Selection :", 0x3F);
    expect_text(33, 3, "LP", 0x1F);
    expect_text(2, 4, "      Watchdog :");
    expect_text(19, 4, "Disabled");
    expect_text(19, 5, "Enabled ");
    expect_text(19, 6, " 2000 - 3FFF ");
    expect_text(19, 7, "Enabled ");
    expect_text(19, 8, "Disabled");
    expect_text(19, 9, "Disabled");
    expect_text(19, 10, "Disabled");
    expect_text(64, 10, "1010", 0x1F);
    expect_text(5, 13, "A : Oscillator option toggle");
    expect_text(44, 22, "6 : program configuration code");
    expect_text(5, 24, "Select options or <CR><ESC> to go back to the main menu ?");
    EXPECT_EQ(start("EKK"), kScriptEnded);
    expect_text(19, 6, " 0000 - 1FFF ");
}

TEST_F(ConfigEditor, N_ChangesOnlyTheHexadecimalField) {
    select_in_settings(kF84A.type);
    EXPECT_EQ(start("E"), kScriptEnded);
    std::vector<std::string> before;
    for (int row = 1; row <= 25; ++row) before.push_back(text(1, row, 80));
    EXPECT_EQ(start("EN"), kScriptEnded);
    for (int row = 1; row <= 25; ++row) {
        if (row == 10) continue;
        EXPECT_EQ(text(1, row, 80), before[row - 1]) << "row " << row;
    }
    expect_text(64, 10, "0800");
}

TEST_F(ConfigEditor, LeavingWritesTheEditedWordBack) {
    insert(kF84A.part);
    select_in_settings(kF84A.type);
    EXPECT_EQ(start("E\x1b"), kScriptEnded);
    EXPECT_EQ(buffer_le16(kConfigBuffer), 0x0000) << "unchanged";
    EXPECT_EQ(start("EBC\r"), kScriptEnded);
    EXPECT_EQ(buffer_le16(kConfigBuffer), 0x000C);
    expect_text(64, 10, "000C  ID : 0000");  // the main screen again
}

TEST_F(ConfigEditor, Key5ReadsTheConfigurationWordOfTheBlankPart) {
    insert(kF84A.part);
    select_in_settings(kF84A.type);
    EXPECT_EQ(start("E5"), kScriptEnded);
    expect_text(64, 10, "3FFF");
    expect_text(33, 3, "RC");
    expect_text(19, 4, "Enabled ");
    expect_text(19, 5, "Disabled");
    expect_text(19, 6, "Not protected");
}

// Key 6 programs the edited word; the 8-latch parts (PARBURNF877A) get it in the latch
// of 0x2007. Key 4 programs the buffer's ID words, key 3 reads them back.
TEST_F(ConfigEditor, IdAndConfigurationCommandsReachThePart) {
    for (const PicCase& type : {kF84A, kF877A, kF628}) {
        SCOPED_TRACE(type.part);
        insert(type.part);
        select_in_settings(type.type);
        EXPECT_EQ(start("E5B6\x1b"), kScriptEnded);
        EXPECT_EQ(word_of("config", 7) & 0x0004, 0) << "watchdog off in the part";
        EXPECT_EQ(word_of("config", 7) & 0x2003, 0x2003);
        for (int i = 0; i < 4; ++i) set_word_of("config", i, static_cast<uint16_t>(0x0A00 + i));
        EXPECT_EQ(start("E3\x1b"), kScriptEnded);
        expect_text(55, 9, "00 01 02 03 ");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer_le16(kIdBuffer + 2 * i), 0x0A00 + i);
    }
    insert(kF84A.part);
    select_in_settings(kF84A.type);
    EXPECT_EQ(start("E4\x1b"), kScriptEnded);  // the buffer's IDs: 0000 after the start
    for (int i = 0; i < 4; ++i) EXPECT_EQ(word_of("config", i), 0x0000);
}

}  // namespace
}  // namespace lw::test
