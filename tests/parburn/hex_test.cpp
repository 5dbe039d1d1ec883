// Intel HEX reading into the word buffer and writing from it: the records of a fresh
// buffer, the address map, the record checks, and files that cannot be read or written.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "parburn/hex.h"
#include "parburn/lpt.h"
#include "tests/parburn/parburn_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Hex : public ParburnTest {
protected:
    Hex() {
        lpt_reset();
        lpt_init_buffer();
        fresh = lpt_image;
    }
    int read(const std::string& text) {
        std::ofstream(file("in.hex"), std::ios::binary) << text;
        return hex_read("in.hex");
    }
    std::array<uint16_t, kLptImageWords> fresh;
};

// The records of a fresh buffer, each on a DOS text line.
std::string fresh_buffer_records() {
    std::string text;
    const std::vector<uint8_t> blank_words = {0xFF,
                                              0x3F,
                                              0xFF,
                                              0x3F,
                                              0xFF,
                                              0x3F,
                                              0xFF,
                                              0x3F,
                                              0xFF,
                                              0x3F,
                                              0xFF,
                                              0x3F,
                                              0xFF,
                                              0x3F,
                                              0xFF,
                                              0x3F};
    for (uint16_t w = 0; w < 0x400; w += 8)
        text += hex_record(static_cast<uint16_t>(2 * w), blank_words);
    for (uint16_t j = 0; j < 128; j += 16)
        text += hex_record(static_cast<uint16_t>(0x4200 + j), std::vector<uint8_t>(16, 0xFF));
    text += hex_record(0x4000, {0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F});
    text += hex_record(0x400C, {0xC0, 0x07, 0xFF, 0x3F});
    text += ":00000001FF\n";
    std::string dos;
    for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return dos;
}

TEST_F(Hex, FreshBuffer_WritesTheListedRecordsAndReadsBackTheSame) {
    ASSERT_EQ(hex_write("fresh.hex"), 1);
    EXPECT_EQ(file_text(file("fresh.hex")), fresh_buffer_records());
    // Every word the file holds changed; the file puts each back.
    for (uint16_t w = 0; w < kLptImageWords; ++w)
        if (w < kLptProgramEnd || (w >= kLptIdFirst && w < kLptIdEnd) || w == kLptDeviceId ||
            w == kLptConfig || w >= kLptEepromFirst)
            lpt_image[w] = 0x1234;
    EXPECT_EQ(hex_read("fresh.hex"), 1);
    // Bits 7 and 9 of the configuration word are set in the fresh buffer already.
    EXPECT_EQ(lpt_image, fresh);
}

TEST_F(Hex, WrittenFile_IsAcceptedBySrecCatWithTheWordsInPlace) {
    if (shell_command("command -v srec_cat >/dev/null") != 0) GTEST_SKIP() << "srec_cat is missing";
    ASSERT_EQ(hex_write("fresh.hex"), 1);
    EXPECT_EQ(shell_command("srec_cat " + shell_quoted(file("fresh.hex")) +
                            " -Intel -o /dev/null 2>/dev/null"),
              0);
    for (uint16_t w = 0; w < 0x400; ++w) lpt_image[w] = static_cast<uint16_t>(w * 7 & 0x3FFF);
    ASSERT_EQ(hex_write("words.hex"), 1);
    EXPECT_EQ(shell_command("srec_cat " + shell_quoted(file("words.hex")) +
                            " -Intel -o /dev/null 2>/dev/null"),
              0);
    // srec_cat's own reading of the file: words 8..15 at HEX address 0x0010.
    std::string listing;
    EXPECT_EQ(shell_command("srec_cat " + shell_quoted(file("words.hex")) +
                                " -Intel -crop 0x10 0x20 -o - -Intel 2>&1",
                            &listing),
              0);
    EXPECT_NE(listing.find(hex_record(0x0010,
                                      {0x38,
                                       0x00,
                                       0x3F,
                                       0x00,
                                       0x46,
                                       0x00,
                                       0x4D,
                                       0x00,
                                       0x54,
                                       0x00,
                                       0x5B,
                                       0x00,
                                       0x62,
                                       0x00,
                                       0x69,
                                       0x00})),
              std::string::npos)
        << listing;
}

TEST_F(Hex, OnlyTheEndRecord_ChangesOnlyBits7And9OfTheConfigurationWord) {
    lpt_image[kLptConfig] = 0x0001;
    EXPECT_EQ(read(":00000001FF\n"), 1);
    EXPECT_EQ(lpt_image[kLptConfig], 0x0281);
    lpt_image[kLptConfig] = fresh[kLptConfig];
    EXPECT_EQ(lpt_image, fresh);
}

TEST_F(Hex, AddressMap_PlacesEachByteOfTheRecords) {
    EXPECT_EQ(read(hex_record(0x0000, {0x34, 0xFF, 0x56}) +  // word 0 = 0x3F34, low byte of word 1
                   hex_record(0x0101, {0x12}) +              // high byte of word 0x80
                   hex_record(0x4002, {0xAB, 0x2C}) +        // second user ID word
                   hex_record(0x400E, {0xFF, 0x3F}) +        // configuration word
                   hex_record(0x4200, {0x01, 0x02}) +        // data EEPROM, a byte an address
                   hex_record(0x427E, {0x7E, 0x7F, 0x80, 0x81})),  // two bytes beyond the EEPROM
              1);
    EXPECT_EQ(lpt_image[0x0000], 0x3F34);
    EXPECT_EQ(lpt_image[0x0001], 0x3F56);
    EXPECT_EQ(lpt_image[0x0080], 0x12FF);
    EXPECT_EQ(lpt_image[0x2001], 0x2CAB);
    EXPECT_EQ(lpt_image[kLptConfig], 0x3FFF);
    EXPECT_EQ(lpt_image[0x2100], 0x0001);
    EXPECT_EQ(lpt_image[0x2101], 0x0002);
    EXPECT_EQ(lpt_image[0x217E], 0x007E);
    EXPECT_EQ(lpt_image[0x217F], 0x007F);
}

TEST_F(Hex, DataAt0x4280AndAbove_IsIgnored) {
    EXPECT_EQ(read(hex_record(0x4280, {0x00, 0x00}) + hex_record(0xFFFE, {0x00, 0x00, 0x00, 0x00})),
              1);
    EXPECT_EQ(lpt_image, fresh);
}

TEST_F(Hex, LowerCaseDigits_ReadAsTheirValues) {
    std::string text = hex_record(0x0010, {0xAB, 0x2C, 0xEF, 0x1D}) + hex_record(0x4208, {0xFA});
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(read(text), 1);
    EXPECT_EQ(lpt_image[0x0008], 0x2CAB);
    EXPECT_EQ(lpt_image[0x0009], 0x1DEF);
    EXPECT_EQ(lpt_image[0x2108], 0x00FA);
}

TEST_F(Hex, AddressRecordsAndOtherLines_AreSkippedUnchecked) {
    EXPECT_EQ(read("; a comment\n\n:020000040000FA\n:02000002FFFF00\n" +
                   hex_record(0x0002, {0x11, 0x22})),
              1);
    EXPECT_EQ(lpt_image[0x0001], 0x2211);  // the address records do not move the data
}

struct BadRecord {
    const char* name;
    std::string text;
};

void PrintTo(const BadRecord& c, std::ostream* out) { *out << c.name; }

class HexBadRecord : public Hex, public ::testing::WithParamInterface<BadRecord> {};

// The file reads with 0 at the failing record; the records before it stay stored, the
// failing one's bytes do not, and the end of the file is not reached.
TEST_P(HexBadRecord, FailsTheReadAndStoresNothingOfIt) {
    EXPECT_EQ(
        read(hex_record(0x0000, {0x11, 0x22}) + GetParam().text + hex_record(0x0004, {0x33, 0x00})),
        0);
    EXPECT_EQ(lpt_image[0x0000], 0x2211);
    EXPECT_EQ(lpt_image[0x0001], 0x3FFF);
    EXPECT_EQ(lpt_image[0x0002], 0x3FFF);
    lpt_image[0x0000] = fresh[0x0000];
    EXPECT_EQ(lpt_image, fresh);
}

// 36 data bytes make a line of 83 characters: the first 79 end inside the data.
std::string long_hex_record() {
    std::string line = hex_record(0x0002, std::vector<uint8_t>(36, 0x00));
    return line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    HexBadRecord,
    ::testing::Values(BadRecord{"BadChecksum", ":02000200FF3F00\n"},
                      BadRecord{"CountPastTheEndOfTheLine", ":10000200FF3F\n"},
                      BadRecord{"ChecksumMissing", ":02000200FF3F\n"},
                      BadRecord{"NotAHexDigit", ":02000200FG3FBE\n"},
                      BadRecord{"BlankInsideTheRecord", ":02000200FF 3FBE\n"},
                      BadRecord{"HeaderCutShort", ":0200\n"},
                      BadRecord{"LineLongerThan79Characters", long_hex_record()}),
    [](const ::testing::TestParamInfo<BadRecord>& info) { return std::string(info.param.name); });

TEST_F(Hex, FileThatCannotBeOpened_ReadsAndWritesWith0) {
    EXPECT_EQ(hex_read("missing.hex"), 0);
    ASSERT_EQ(mkdir(file("folder.hex").c_str(), 0755), 0);
    EXPECT_EQ(hex_read("folder.hex"), 0);
    EXPECT_EQ(hex_write("folder.hex"), 0);
    EXPECT_EQ(hex_write("no-such-folder/out.hex"), 0);
}

TEST_F(Hex, FileThatDoesNotTakeEveryRecord_IsNoSuccess) {
    FileSizeLimit disk_full(1000);
    EXPECT_EQ(hex_write("full.hex"), 0);
}

}  // namespace
}  // namespace lw::test
