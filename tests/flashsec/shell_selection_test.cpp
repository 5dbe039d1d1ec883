#include "tests/flashsec/shell_fixture.h"

namespace lw::test {
namespace {

using DeviceSelection = FlashsecShellTest;

constexpr uint8_t kPanel = 0x1F, kDialog = 0x3F;

TEST_F(DeviceSelection, TypeScreenListsTheManufacturersTypes) {
    write_settings("E\r\n0\r\n0\r\n");
    start("T");
    expect_text(46, 12, "  TYPE SELECT:", kPanel);
    const char* const names[] = {"0.Am29LV010/A/B", "1.Am29LV020/A/B", "2.Am29LV040/A/B",
                                 "3.Am29F010",      "4.Am29F020",      "5.Am29F040"};
    int row = 13;
    for (const char* name : names) expect_text(42, row++, name, kDialog);
    EXPECT_EQ(text(42, 19, 10), std::string(10, ' '));
    expect_text(42, 22, "<CR> back to main menu.", kDialog);
    expect_text(42, 23, "SELECT NUMBER ?", kDialog);
    EXPECT_EQ(screen_cell(41, 12).ch, 0xDA);
    EXPECT_EQ(screen_cell(80, 24).ch, 0xD9);
}

TEST_F(DeviceSelection, MfrScreenListsBothManufacturers) {
    start("M");
    expect_text(46, 12, "  MFR SELECT:", kPanel);
    expect_text(42, 13, "0.AMD/MMI", kDialog);
    expect_text(42, 14, "1.MXIC", kDialog);
    EXPECT_EQ(text(42, 15, 10), std::string(10, ' '));
}

// Where a line of keys typed in the type screen leaves the selection: starting from
// Am29F010 (type 3) so that every change shows.
TEST_F(DeviceSelection, TypeNumberEntryTakesOnlyNumbersInsideTheList) {
    struct Case {
        const char* keys;
        const char* type_line;  // main screen after the selection, or nullptr: still open
        const char* entry;      // what the entry shows when still open
    };
    const Case cases[] = {
        {"00\r", "*TYPE: Am29LV010/A/B", nullptr},
        {"5\r", "*TYPE: Am29F040", nullptr},
        {"x3z\r", "*TYPE: Am29F010", nullptr},   // other keys leave the entry alone
        {"6\b4\r", "*TYPE: Am29F020", nullptr},  // Backspace removes the last digit
        {"\b\b1\r", "*TYPE: Am29LV020/A/B", nullptr},
        {"0000000005\r", "*TYPE: Am29LV010/A/B", nullptr},  // a tenth digit is ignored
        {"\x1b", "*TYPE: Am29F010", nullptr},
        {"\r", nullptr, " "},      // Enter on an empty entry does nothing
        {"6\r", nullptr, "6 "},    // outside the list: the screen stays open
        {"12\r", nullptr, "12 "},
        {"123456789012", nullptr, "123456789 "},
    };
    for (const Case& c : cases) {
        ProgramRun each;
        put_settings(each, "E\r\n0\r\n3\r\n0\r\n0\r\n");
        run_program(each, std::string("T") + c.keys);
        if (c.type_line) {
            // The type name field runs up to the next status column, 63.
            const std::string line = c.type_line;
            EXPECT_EQ(each.text(41, 2, 22), line + std::string(22 - line.size(), ' '))
                << "keys " << c.keys;
            EXPECT_EQ(each.text(1, 25, 18), "Select function ? ") << "keys " << c.keys;
        } else {
            EXPECT_EQ(each.text(46, 12, 14), "  TYPE SELECT:") << "keys " << c.keys;
            EXPECT_EQ(each.text(57, 23, static_cast<int>(std::string(c.entry).size())), c.entry)
                << "keys " << c.keys;
            EXPECT_EQ(each.text(41, 2, 15), "*TYPE: Am29F010") << "keys " << c.keys;
        }
        expect_no_faults(each);
    }
}

TEST_F(DeviceSelection, ExtendedKeysInTheEntryAreIgnored) {
    run.keys.type("T");
    run.keys.press_extended(key::F1);
    run.keys.press_extended(key::End);
    start("2\r");
    expect_text(41, 2, "*TYPE: Am29LV040/A/B", kPanel);
}

TEST_F(DeviceSelection, SelectingTheLargestTypeSizesBufferAndTargetZone) {
    start("T5\r");
    expect_text(41, 2, "*TYPE: Am29F040", kPanel);
    expect_text(63, 3, "*VCP :5.0V", kPanel);
    expect_text(42, 7, "       end   addr.: 7FFFF", kPanel);
    expect_text(1, 23, "Buffer size      : 512K bytes", kDialog);
}

TEST_F(DeviceSelection, SelectingALowVoltageTypeShowsItsVcpAndEnd) {
    write_settings("E\r\n0\r\n5\r\n");
    start("T0\r");
    expect_text(41, 2, "*TYPE: Am29LV010/A/B", kPanel);
    expect_text(63, 3, "*VCP :3.3V", kPanel);
    expect_text(42, 7, "       end   addr.: 1FFFF", kPanel);
    expect_text(1, 23, "Buffer size      : 128K bytes", kDialog);
}

TEST_F(DeviceSelection, ChangingManufacturerKeepsATypeItHasAndResetsOneItLacks) {
    struct Case {
        const char* settings;
        const char* type_line;
        const char* size_line;
        const char* written;
    };
    const Case cases[] = {
        {"E\r\n0\r\n5\r\n", "*TYPE: MX29F010", "Buffer size      : 128K bytes",
         "E\r\n1\r\n0\r\n0\r\n0\r\n"},
        {"E\r\n0\r\n2\r\n", "*TYPE: MX29F040", "Buffer size      : 512K bytes",
         "E\r\n1\r\n2\r\n0\r\n0\r\n"},
    };
    for (const Case& c : cases) {
        ProgramRun each;
        put_settings(each, c.settings);
        run_program(each, "M1\r");
        EXPECT_EQ(each.text(41, 1, 12), "*Mfr.: MXIC ");
        EXPECT_EQ(each.text(41, 2, 16), std::string(c.type_line) + " ");
        EXPECT_EQ(each.text(1, 23, 29), c.size_line);
        expect_no_faults(each);

        ProgramRun quit;
        put_settings(quit, c.settings);
        EXPECT_EQ(run_program(quit, "M1\rQ"), 0);
        EXPECT_EQ(read_settings(quit), c.written);
    }
}

TEST_F(DeviceSelection, MfrOutOfRangeAndEscKeepTheSelection) {
    write_settings("E\r\n1\r\n1\r\n");
    start("M2\r\x1b");
    expect_text(41, 1, "*Mfr.: MXIC", kPanel);
    expect_text(41, 2, "*TYPE: MX29F020", kPanel);
}

TEST_F(DeviceSelection, SettingsIndexesOutsideTheTableSelectTheFirstEntry) {
    struct Case {
        const char* settings;
        const char* mfr_line;
        const char* type_line;
        const char* written;
    };
    const Case cases[] = {
        {"E\r\n1\r\n4\r\n", "*Mfr.: MXIC   ", "*TYPE: MX29F010 ", "E\r\n1\r\n0\r\n0\r\n0\r\n"},
        {"1F\r\n5\r\n9\r\n", "*Mfr.: AMD/MMI", "*TYPE: Am29LV010", "E\r\n0\r\n0\r\n0\r\n0\r\n"},
        {"E\r\n-1\r\n-3\r\n", "*Mfr.: AMD/MMI", "*TYPE: Am29LV010", "E\r\n0\r\n0\r\n0\r\n0\r\n"},
    };
    for (const Case& c : cases) {
        ProgramRun look;  // the first screen, before Q would clear it
        put_settings(look, c.settings);
        run_program(look, "");
        EXPECT_EQ(look.text(1, 10, 27), "6. Display loaded file hist") << "no error screen";
        EXPECT_EQ(look.text(41, 1, 14), c.mfr_line) << c.settings;
        EXPECT_EQ(look.text(41, 2, 16), c.type_line) << c.settings;
        expect_no_faults(look);

        ProgramRun quit;
        put_settings(quit, c.settings);
        EXPECT_EQ(run_program(quit, "Q"), 0);
        EXPECT_EQ(read_settings(quit), c.written) << c.settings;
    }
}

}  // namespace
}  // namespace lw::test
