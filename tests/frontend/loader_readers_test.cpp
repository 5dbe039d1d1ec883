// The loader's three readers against files made at test time, raw and by real tools
// (objcopy, srec_cat), in the memory form and the C:\BUFF.TMP form of the buffer.
#include <cstdio>

#include "frontend/loader.h"
#include "tests/frontend/tool_fixture.h"

namespace lw::test {
namespace {

class ReaderTest : public ToolTest, public ::testing::WithParamInterface<Form> {
protected:
    void use_buffer(uint32_t size, uint8_t fill = 0xFF) {
        if (GetParam() == Form::Memory)
            use_memory(size, fill);
        else
            use_file(size, std::vector<uint8_t>(size, fill));
    }
    std::vector<uint8_t> buffer_bytes(uint32_t from, uint32_t count) {
        std::vector<uint8_t> bytes;
        if (buffer_base) return {buffer_base + from, buffer_base + from + count};
        std::vector<uint8_t> file = read_host(buffer_file_host());
        for (uint32_t k = 0; k < count; ++k)
            bytes.push_back(from + k < file.size() ? file[from + k] : 0xFF);
        return bytes;
    }
    // A binary image at C:\name and the DOS name of the file a tool makes from it.
    std::string image(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_host(drive_c.file(name), bytes);
        return drive_c.file(name);
    }
};

INSTANTIATE_TEST_SUITE_P(BothForms, ReaderTest, ::testing::Values(Form::Memory, Form::File),
                         form_test_name);

// ---- BIN ----------------------------------------------------------------------------

TEST_P(ReaderTest, LoadBin_WholeImageEndsAtLastAddressAndSumsEveryByte) {
    use_buffer(0x20000);
    std::vector<uint8_t> bytes = pattern_bytes(0x20000);
    image("FULL.BIN", bytes);
    LoadResult result = load_bin("C:\\FULL.BIN", 0);
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0x1FFFFu);
    EXPECT_EQ(checksum, sum16(bytes));
    EXPECT_EQ(buffer_bytes(0, 0x20000), bytes);
}

TEST_P(ReaderTest, LoadBin_PartBeyondTheBufferIsDroppedAndNotCounted) {
    use_buffer(0x20000, 0x00);
    std::vector<uint8_t> bytes = pattern_bytes(0x20000);
    image("FULL.BIN", bytes);
    LoadResult result = load_bin("C:\\FULL.BIN", 0x10000);
    EXPECT_EQ(result.end_address, 0x1FFFFu);
    EXPECT_EQ(checksum, sum16(bytes, 0, 0x10000));
    EXPECT_EQ(buffer_bytes(0x10000, 0x10000),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x10000));
    EXPECT_EQ(buffer_bytes(0, 0x10000), std::vector<uint8_t>(0x10000, 0x00));
    if (GetParam() == Form::File) {
        EXPECT_EQ(read_host(buffer_file_host()).size(), 0x20000u);
    }
}

TEST_P(ReaderTest, LoadBin_EmptyFileEndsAtAllOnesWithCheckSumZero) {
    use_buffer(0x20000);
    checksum = 0x1234;
    image("EMPTY.BIN", {});
    LoadResult result = load_bin("C:\\EMPTY.BIN", 0);
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0xFFFFFFFFu);
    EXPECT_EQ(checksum, 0);
}

TEST_P(ReaderTest, LoadBin_LeavesBytesBelowTheLoadAddressAsTheyWere) {
    use_buffer(0x20000, 0x5A);
    image("SMALL.BIN", pattern_bytes(16));
    load_bin("C:\\SMALL.BIN", 0x100);
    EXPECT_EQ(buffer_bytes(0, 0x100), std::vector<uint8_t>(0x100, 0x5A));
    EXPECT_EQ(buffer_bytes(0x100, 16), pattern_bytes(16));
    EXPECT_EQ(buffer_bytes(0x110, 1)[0], 0x5A);
}

TEST_F(ToolTest, LoadBin_FileFormCreatesAMissingBufferFile) {
    use_file(0x20000, {}, false);
    write_host(drive_c.file("SMALL.BIN"), {1, 2, 3});
    LoadResult result = load_bin("C:\\SMALL.BIN", 2);
    EXPECT_EQ(result.end_address, 4u);
    std::vector<uint8_t> file = read_host(buffer_file_host());
    ASSERT_EQ(file.size(), 5u);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[4], 3);
}

TEST_F(ToolTest, Loaders_ReportAMissingFileAsOpenError) {
    use_memory(0x20000);
    EXPECT_EQ(load_bin("C:\\NONE.BIN", 0).status, LoadStatus::OpenError);
    EXPECT_EQ(load_intel_hex("C:\\NONE.HEX").status, LoadStatus::OpenError);
    EXPECT_EQ(load_motorola("C:\\NONE.S19", 0).status, LoadStatus::OpenError);
}

TEST_F(ToolTest, Loaders_FileFormWithoutABufferFileThatCanBeMadeIsAnOpenError) {
    use_file(0x20000, {}, false);
    // A folder where C:\BUFF.TMP should be: it can be neither opened nor created.
    ASSERT_TRUE(shell_ok("mkdir " + buffer_file_host()));
    write_host(drive_c.file("SMALL.BIN"), {1, 2, 3});
    EXPECT_EQ(load_bin("C:\\SMALL.BIN", 0).status, LoadStatus::OpenError);
}

// Anything but a regular file, as the file to load or as C:\BUFF.TMP, is refused before a
// byte is read: a device would never end and a FIFO would block.
class ReaderNotAFileTest : public ToolTest, public ::testing::WithParamInterface<NotAFile> {};

INSTANTIATE_TEST_SUITE_P(Kinds, ReaderNotAFileTest, ::testing::ValuesIn(kNotAFile),
                         not_a_file_name);

TEST_P(ReaderNotAFileTest, Loaders_ASourceThatIsNotARegularFileIsAnOpenError) {
    use_memory(0x20000, 0x5A);
    make_not_a_file(drive_c.file("DEV"), GetParam().kind);
    EXPECT_EQ(load_bin("C:\\DEV", 0).status, LoadStatus::OpenError);
    EXPECT_EQ(load_intel_hex("C:\\DEV").status, LoadStatus::OpenError);
    EXPECT_EQ(load_motorola("C:\\DEV", 0).status, LoadStatus::OpenError);
    EXPECT_EQ(buffer_base[0], 0x5A);
}

TEST_P(ReaderNotAFileTest, Loaders_FileFormWithABufferFileThatIsNotARegularFileIsAnOpenError) {
    use_file(0x20000, {}, false);
    make_not_a_file(buffer_file_host(), GetParam().kind);
    write_host(drive_c.file("SMALL.BIN"), {1, 2, 3});
    write_text(drive_c.file("SMALL.HEX"), ":0100000055AA\n");
    write_text(drive_c.file("SMALL.S19"), "S104000011EA\n");
    EXPECT_EQ(load_bin("C:\\SMALL.BIN", 0).status, LoadStatus::OpenError);
    EXPECT_EQ(load_intel_hex("C:\\SMALL.HEX").status, LoadStatus::OpenError);
    EXPECT_EQ(load_motorola("C:\\SMALL.S19", 0).status, LoadStatus::OpenError);
}

// ---- Intel HEX ----------------------------------------------------------------------

TEST_P(ReaderTest, IntelHex_FromObjcopyLoadsAtItsOwnAddresses) {
    if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (binutils) is not installed";
    use_buffer(0x20000, 0x00);
    std::vector<uint8_t> bytes = pattern_bytes(1000);
    std::string bin = image("PART.BIN", bytes);
    ASSERT_TRUE(shell_ok("objcopy -I binary -O ihex --change-addresses 0x1230 " + bin + " " +
                         drive_c.file("PART.HEX")));
    LoadResult result = load_intel_hex("C:\\PART.HEX");
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0x1230u + 1000 - 1);
    EXPECT_EQ(checksum, sum16(bytes));
    EXPECT_EQ(buffer_bytes(0x1230, 1000), bytes);
    EXPECT_EQ(buffer_bytes(0x122F, 1)[0], 0x00);
}

TEST_P(ReaderTest, IntelHex_LastRecordEndingAtFFFFWrapsSoTheEndComesFromTheRecordBefore) {
    if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (binutils) is not installed";
    use_buffer(0x20000);
    std::vector<uint8_t> bytes = pattern_bytes(0x10000);
    std::string bin = image("64K.BIN", bytes);
    ASSERT_TRUE(shell_ok("objcopy -I binary -O ihex " + bin + " " + drive_c.file("64K.HEX")));
    LoadResult result = load_intel_hex("C:\\64K.HEX");
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0xFFEFu);
    EXPECT_EQ(checksum, sum16(bytes));
    EXPECT_EQ(buffer_bytes(0, 0x10000), bytes);
}

// One Intel HEX record line with its check byte.
std::string hex_record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t byte : bytes) sum += byte;
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        line += pair;
    }
    return line + "\r\n";
}
std::string data_record(uint16_t address, const std::vector<uint8_t>& data) {
    return hex_record(0x00, address, data);
}
std::string segment_record(uint16_t segment) {
    return hex_record(0x02, 0, {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
}
std::string linear_record(uint16_t upper) {
    return hex_record(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}
const std::string kEndRecord = ":00000001FF\r\n";

// Extended segment (02) and linear (04) records set the upper address of the data records
// that follow; they store nothing themselves, and a byte past the buffer is dropped.
struct PlacedBytes {
    uint32_t address;
    std::vector<uint8_t> bytes;
};
struct ExtendedHexCase {
    const char* name;
    uint32_t buffer_size;
    std::string text;
    std::vector<PlacedBytes> placed;  // every other byte keeps its 0x00
    uint32_t end_address;
    uint16_t checksum;
};
void PrintTo(const ExtendedHexCase& hex, std::ostream* out) { *out << hex.name; }

class ExtendedHexTest : public ToolTest, public ::testing::WithParamInterface<ExtendedHexCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedHexTest,
    ::testing::Values(
        ExtendedHexCase{"LinearRecordMovesTheRecordsThatFollow",
                        0x20000,
                        linear_record(0x0001) + data_record(0x0010, {1, 2, 3, 4}) + kEndRecord,
                        {{0x10010, {1, 2, 3, 4}}},
                        0x10013,
                        10},
        ExtendedHexCase{"SegmentRecordMovesTheRecordsThatFollowBySixteenTimesItsValue",
                        0x20000,
                        segment_record(0x1234) + data_record(0x0010, {1, 2}) + kEndRecord,
                        {{0x12350, {1, 2}}},
                        0x12351,
                        3},
        ExtendedHexCase{"EachRecordReplacesTheUpperAddressOfTheOneBefore",
                        0x40000,
                        linear_record(0x0003) + data_record(0x0000, {7}) + segment_record(0x1000) +
                            data_record(0x0001, {8}) + linear_record(0x0000) +
                            data_record(0x0002, {9}),
                        {{0x00002, {9}}, {0x10001, {8}}, {0x30000, {7}}},
                        0x30000,
                        24},
        ExtendedHexCase{"LinearOffsetCarriesIntoTheNext64K",
                        0x40000,
                        linear_record(0x0001) + data_record(0xFFFE, {1, 2, 3, 4}),
                        {{0x1FFFE, {1, 2, 3, 4}}},
                        0x20001,
                        10},
        ExtendedHexCase{"SegmentOffsetWrapsInItsSegmentAndTheEndIsItsHighestByte",
                        0x40000,
                        segment_record(0x1000) + data_record(0xFFFE, {1, 2, 3, 4}),
                        {{0x1FFFE, {1, 2}}, {0x10000, {3, 4}}},
                        0x1FFFF,
                        10},
        ExtendedHexCase{"BytesPastTheBufferAreDroppedAndNotCounted",
                        0x20000,
                        linear_record(0x0001) + data_record(0xFFFE, {1, 2, 3, 4}) +
                            linear_record(0x0002) + data_record(0x0000, {5, 6}),
                        {{0x1FFFE, {1, 2}}},
                        0x1FFFF,
                        3},
        ExtendedHexCase{"ARecordWhollyPastTheBufferLeavesTheEndAddress",
                        0x20000,
                        linear_record(0x0008) + data_record(0x0000, {5, 6}) + kEndRecord,
                        {},
                        0xFFFFFFFF,
                        0},
        ExtendedHexCase{"StartAddressRecordsStoreNothingAndMoveNothing",
                        0x20000,
                        hex_record(0x03, 0, {0x12, 0x34, 0x56, 0x78}) +
                            hex_record(0x05, 0, {0x00, 0x01, 0x00, 0x00}) +
                            data_record(0x0010, {1}),
                        {{0x00010, {1}}},
                        0x10,
                        1},
        // Without an extended record the classic 16-bit rules hold: in a buffer smaller than
        // 64 KB a record past its end is dropped, and it does not move the end address.
        ExtendedHexCase{"WithoutExtendedRecordsARecordPastASmallBufferLeavesTheEnd",
                        0x8000,
                        data_record(0x0000, {1}) + data_record(0x9000, {2}),
                        {{0x0000, {1}}},
                        0x0,
                        1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ExtendedHexTest, IntelHex_ExtendedAddressRecordsPlaceTheRecordsThatFollow) {
    const ExtendedHexCase& hex = GetParam();
    use_memory(hex.buffer_size, 0x00);
    write_text(drive_c.file("EXT.HEX"), hex.text);
    LoadResult result = load_intel_hex("C:\\EXT.HEX");
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, hex.end_address);
    EXPECT_EQ(checksum, hex.checksum);
    std::vector<uint8_t> expected(hex.buffer_size, 0x00);
    for (const PlacedBytes& run : hex.placed)
        std::copy(run.bytes.begin(), run.bytes.end(), expected.begin() + run.address);
    for (uint32_t a = 0; a < hex.buffer_size; ++a)
        if (buffer_base[a] != expected[a]) {
            ADD_FAILURE() << std::hex << "byte " << a << " is " << int(buffer_base[a])
                          << ", not " << int(expected[a]);
            break;
        }
}

// Whole images from real tools: srec_cat writes extended linear records, objcopy extended
// segment records below 1 MB.
struct ToolHexCase {
    const char* name;
    uint32_t buffer_size;
    uint32_t image_size;
    std::string tool;  // the command, with BIN and HEX for the two files
    const char* record;  // the extended record the file must hold
};

class ToolHexTest : public ReaderTest {};

INSTANTIATE_TEST_SUITE_P(BothForms, ToolHexTest, ::testing::Values(Form::Memory, Form::File),
                         form_test_name);

TEST_P(ToolHexTest, IntelHex_ImagesAbove64KFromRealToolsLoadWhole) {
    for (const ToolHexCase& hex :
         {ToolHexCase{"SrecCat512K", 0x80000, 0x80000, "srec_cat BIN -binary -o HEX -Intel",
                      ":02000004"},
          ToolHexCase{"Objcopy128K", 0x20000, 0x20000, "objcopy -I binary -O ihex BIN HEX",
                      ":02000002"},
          ToolHexCase{"SrecCat256KIntoA128KBuffer", 0x20000, 0x40000,
                      "srec_cat BIN -binary -o HEX -Intel", ":02000004"}}) {
        SCOPED_TRACE(hex.name);
        std::string program = hex.tool.substr(0, hex.tool.find(' '));
        if (!have_tool(program.c_str())) GTEST_SKIP() << program << " is not installed";
        use_buffer(hex.buffer_size, 0x00);
        std::vector<uint8_t> bytes = pattern_bytes(hex.image_size, hex.image_size);
        std::string command = hex.tool;
        command.replace(command.find("BIN"), 3, image("IMAGE.BIN", bytes));
        command.replace(command.find("HEX"), 3, drive_c.file("IMAGE.HEX"));
        ASSERT_TRUE(shell_ok(command));
        ASSERT_TRUE(shell_ok(std::string("grep -q '^") + hex.record + "' " +
                             drive_c.file("IMAGE.HEX")));
        LoadResult result = load_intel_hex("C:\\IMAGE.HEX");
        EXPECT_EQ(result.status, LoadStatus::Loaded);
        EXPECT_EQ(result.end_address, hex.buffer_size - 1);
        EXPECT_EQ(checksum, sum16(bytes, 0, hex.buffer_size));
        EXPECT_TRUE(buffer_bytes(0, hex.buffer_size) ==
                    std::vector<uint8_t>(bytes.begin(), bytes.begin() + hex.buffer_size));
        buffer_file_close();
        if (buffer_base) far_free(buffer_base);
        buffer_base = nullptr;
    }
}

TEST_F(ToolTest, IntelHex_InA32KBufferTheBytesPastItsEndAreDroppedAndNotCounted) {
    use_memory(0x8000, 0x00);
    // 16 bytes at 7FF8: eight fit.
    write_text(drive_c.file("EDGE.HEX"),
               ":107FF8000102030405060708090A0B0C0D0E0F10F1\n:00000001FF\n");
    LoadResult result = load_intel_hex("C:\\EDGE.HEX");
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0x7FFFu);
    EXPECT_EQ(checksum, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8);
    EXPECT_EQ(buffer_base[0x7FFF], 8);
    EXPECT_EQ(buffer_base[0], 0);
}

TEST_F(ToolTest, IntelHex_SkipsLinesThatAreNotRecords) {
    use_memory(0x20000, 0x00);
    write_text(drive_c.file("NOTES.HEX"), "; a comment\n\n   \n:0100000055AA\n:00000001FF\n");
    LoadResult result = load_intel_hex("C:\\NOTES.HEX");
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0u);
    EXPECT_EQ(buffer_base[0], 0x55);
}

TEST_F(ToolTest, IntelHex_NoDataRecordsEndAtAllOnes) {
    use_memory(0x20000);
    write_text(drive_c.file("NONE.HEX"), ":00000001FF\n");
    EXPECT_EQ(load_intel_hex("C:\\NONE.HEX").end_address, 0xFFFFFFFFu);
}

// A failed record stops the load with its line number; what was stored stays.
struct BadHexCase {
    const char* name;
    std::string text;
    LoadStatus status;
    uint32_t line;
    std::vector<uint8_t> at_0;  // buffer bytes 0..3 afterwards (0x00 unwritten)
};
void PrintTo(const BadHexCase& bad, std::ostream* out) { *out << bad.name; }

class BadIntelHexTest : public ToolTest, public ::testing::WithParamInterface<BadHexCase> {};

const std::string kLongLine = ":" + std::string(170, '0');

INSTANTIATE_TEST_SUITE_P(Cases, BadIntelHexTest,
                         ::testing::Values(
                             // The bad record's own bytes stay, as do the earlier records'.
                             BadHexCase{"BadCheckByte",
                                        ":0100000011EE\n:0100010022FF\n:0100020033CA\n",
                                        LoadStatus::BadChecksum,
                                        2,
                                        {0x11, 0x22, 0x00, 0x00}},
                             BadHexCase{"LineLongerThanTheLimit",
                                        ":0100000011EE\n" + kLongLine + "\n",
                                        LoadStatus::BadRecord,
                                        2,
                                        {0x11, 0x00, 0x00, 0x00}},
                             BadHexCase{"CountRunsPastTheLine",
                                        ":0100000011EE\r\n:0400010022\r\n:0100020033CA\r\n",
                                        LoadStatus::BadRecord,
                                        2,
                                        {0x11, 0x00, 0x00, 0x00}},
                             // Where the records after it belong is not known.
                             BadHexCase{"AddressRecordWithoutTwoBytes",
                                        ":0100000011EE\n:0100000400FB\n:0100020033CA\n",
                                        LoadStatus::BadRecord,
                                        2,
                                        {0x11, 0x00, 0x00, 0x00}},
                             BadHexCase{"RecordCutAfterItsCount",
                                        "\n:01\n",
                                        LoadStatus::BadRecord,
                                        2,
                                        {0x00, 0x00, 0x00, 0x00}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BadIntelHexTest, IntelHex_FailedRecordStopsTheLoadWithItsLineNumber) {
    use_memory(0x20000, 0x00);
    write_text(drive_c.file("BAD.HEX"), GetParam().text);
    LoadResult result = load_intel_hex("C:\\BAD.HEX");
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.line, GetParam().line);
    EXPECT_EQ(std::vector<uint8_t>(buffer_base, buffer_base + 4), GetParam().at_0);
    uint16_t stored = 0;
    for (uint8_t byte : GetParam().at_0) stored += byte;
    EXPECT_EQ(checksum, stored);
    EXPECT_EQ(keys.bells(), 3);
}

// ---- Both record formats ------------------------------------------------------------

// What an editor may put before the records: a UTF-8 byte-order mark at the start of the
// file, blanks before each record's mark. The file loads as it does without them.
struct LeadCase {
    const char* name;
    std::string file_start;  // before the first line
    std::string indent;      // before every line
};
void PrintTo(const LeadCase& lead, std::ostream* out) { *out << lead.name; }

class RecordLeadTest : public ToolTest, public ::testing::WithParamInterface<LeadCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, RecordLeadTest,
                         ::testing::Values(LeadCase{"ByteOrderMark", "\xEF\xBB\xBF", ""},
                                           LeadCase{"IndentedWithSpaces", "", "    "},
                                           LeadCase{"IndentedWithTabs", "", "\t\t"},
                                           LeadCase{"ByteOrderMarkThenBlanks", "\xEF\xBB\xBF",
                                                    " \t "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RecordLeadTest, Records_AfterAByteOrderMarkOrIndentedLoadAsWithout) {
    if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (binutils) is not installed";
    std::vector<uint8_t> bytes = pattern_bytes(300);
    write_host(drive_c.file("P.BIN"), bytes);
    for (std::string format : {"ihex", "srec"}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(shell_ok("objcopy -I binary -O " + format + " --change-addresses 0x100 " +
                             drive_c.file("P.BIN") + " " + drive_c.file("P.TXT")));
        std::string plain = read_text(drive_c.file("P.TXT"));
        std::string led = GetParam().file_start;
        for (size_t at = 0; at < plain.size();) {
            size_t end = plain.find('\n', at);
            end = end == std::string::npos ? plain.size() : end + 1;
            led += GetParam().indent + plain.substr(at, end - at);
            at = end;
        }
        write_text(drive_c.file("P.TXT"), led);
        use_memory(0x20000, 0x00);
        LoadResult result = format == "ihex" ? load_intel_hex("C:\\P.TXT")
                                             : load_motorola("C:\\P.TXT", 0);
        EXPECT_EQ(result.status, LoadStatus::Loaded);
        EXPECT_EQ(result.end_address, 0x100u + 300 - 1);
        EXPECT_EQ(checksum, sum16(bytes));
        EXPECT_EQ(std::vector<uint8_t>(buffer_base + 0x100, buffer_base + 0x100 + 300), bytes);
        far_free(buffer_base);
        buffer_base = nullptr;
    }
}

// ---- Motorola S records ------------------------------------------------------------

struct SrecCase {
    const char* name;
    int address_length;  // srec_cat -address-length: 2 gives S1, 3 S2, 4 S3
    const char* record;  // the data record type the file must hold
};

class SrecTest : public ReaderTest {};

INSTANTIATE_TEST_SUITE_P(BothForms, SrecTest, ::testing::Values(Form::Memory, Form::File),
                         form_test_name);

TEST_P(SrecTest, Motorola_S1S2S3FromSrecCatLoadAtRecordAddressPlusLoadAddress) {
    if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (srecord) is not installed";
    for (SrecCase kind :
         {SrecCase{"S1", 2, "S1"}, SrecCase{"S2", 3, "S2"}, SrecCase{"S3", 4, "S3"}}) {
        SCOPED_TRACE(kind.name);
        use_buffer(0x20000, 0x00);
        std::vector<uint8_t> bytes = pattern_bytes(700, kind.address_length);
        std::string bin = image("PART.BIN", bytes);
        std::string out = drive_c.file(std::string("PART.") + kind.name);
        ASSERT_TRUE(shell_ok("srec_cat " + bin + " -binary -offset 0x300 -o " + out +
                             " -motorola -address-length=" + std::to_string(kind.address_length)));
        ASSERT_TRUE(shell_ok(std::string("grep -q '^") + kind.record + "' " + out));
        LoadResult result = load_motorola(std::string("C:\\PART.") + kind.name, 0x1000);
        EXPECT_EQ(result.status, LoadStatus::Loaded);
        EXPECT_EQ(result.end_address, 0x1300u + 700 - 1);
        EXPECT_EQ(checksum, sum16(bytes));
        EXPECT_EQ(buffer_bytes(0x1300, 700), bytes);
        EXPECT_EQ(buffer_bytes(0x12FF, 1)[0], 0x00);
        buffer_file_close();
        if (buffer_base) far_free(buffer_base);
        buffer_base = nullptr;
    }
}

TEST_P(SrecTest, Motorola_FullImagesOf32KAnd512K) {
    if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (srecord) is not installed";
    for (uint32_t size : {0x8000u, 0x80000u}) {
        SCOPED_TRACE(size);
        use_buffer(size, 0x00);
        std::vector<uint8_t> bytes = pattern_bytes(size, size);
        std::string bin = image("FULL.BIN", bytes);
        ASSERT_TRUE(
            shell_ok("srec_cat " + bin + " -binary -o " + drive_c.file("FULL.MOT") + " -motorola"));
        LoadResult result = load_motorola("C:\\FULL.MOT", 0);
        EXPECT_EQ(result.status, LoadStatus::Loaded);
        EXPECT_EQ(result.end_address, size - 1);
        EXPECT_EQ(checksum, sum16(bytes));
        EXPECT_EQ(buffer_bytes(0, size), bytes);
        buffer_file_close();
        if (buffer_base) far_free(buffer_base);
        buffer_base = nullptr;
    }
}

TEST_F(ToolTest, Motorola_BytesAtOrBeyondTheBufferEndAreNeitherStoredNorCounted) {
    if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (srecord) is not installed";
    use_memory(0x8000, 0x00);
    std::vector<uint8_t> bytes = pattern_bytes(0x100);
    write_host(drive_c.file("TAIL.BIN"), bytes);
    ASSERT_TRUE(shell_ok("srec_cat " + drive_c.file("TAIL.BIN") + " -binary -o " +
                         drive_c.file("TAIL.S19") + " -motorola"));
    // Loaded at 7F80: half of it fits.
    LoadResult result = load_motorola("C:\\TAIL.S19", 0x7F80);
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0x7FFFu);
    EXPECT_EQ(checksum, sum16(bytes, 0, 0x80));
    EXPECT_EQ(buffer_base[0x7FFF], bytes[0x7F]);
    EXPECT_EQ(buffer_base[0], 0x00);
}

TEST_F(ToolTest, Motorola_EndRecordFromObjcopyEndsTheFile) {
    if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (binutils) is not installed";
    use_memory(0x20000, 0x00);
    std::vector<uint8_t> bytes = pattern_bytes(100);
    write_host(drive_c.file("P.BIN"), bytes);
    ASSERT_TRUE(shell_ok("objcopy -I binary -O srec " + drive_c.file("P.BIN") + " " +
                         drive_c.file("P.SRC")));
    // Whatever follows the S9 end record is not read.
    ASSERT_TRUE(shell_ok("echo S1040200AA4F >> " + drive_c.file("P.SRC")));
    LoadResult result = load_motorola("C:\\P.SRC", 0);
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 99u);
    EXPECT_EQ(buffer_base[0x200], 0x00);
    EXPECT_EQ(std::vector<uint8_t>(buffer_base, buffer_base + 100), bytes);
}

TEST_F(ToolTest, Motorola_NothingStoredEndsAtAllOnes) {
    use_memory(0x20000);
    write_text(drive_c.file("HEAD.S19"), "S00600004844521B\nS9030000FC\n");
    LoadResult result = load_motorola("C:\\HEAD.S19", 0);
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 0xFFFFFFFFu);
    EXPECT_EQ(checksum, 0);
}

class BadMotorolaTest : public ToolTest, public ::testing::WithParamInterface<BadHexCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, BadMotorolaTest,
                         ::testing::Values(BadHexCase{"BadCheckByte",
                                                      "S104000011EA\nS104000122FF\n",
                                                      LoadStatus::BadChecksum,
                                                      2,
                                                      {0x11, 0x00, 0x00, 0x00}},
                                           BadHexCase{"CountRunsPastTheLine",
                                                      "S104000011EA\nS10700012233\n",
                                                      LoadStatus::BadRecord,
                                                      2,
                                                      {0x11, 0x00, 0x00, 0x00}},
                                           BadHexCase{"CountRecordDisagrees",
                                                      "S104000011EA\nS5030002FA\n",
                                                      LoadStatus::BadRecord,
                                                      2,
                                                      {0x11, 0x00, 0x00, 0x00}},
                                           BadHexCase{"NotAHexDigit",
                                                      "S104000011EA\nS10400G122C8\n",
                                                      LoadStatus::BadRecord,
                                                      2,
                                                      {0x11, 0x00, 0x00, 0x00}},
                                           BadHexCase{"CountTooSmallForItsAddress",
                                                      "S2030000FC\n",
                                                      LoadStatus::BadRecord,
                                                      1,
                                                      {0x00, 0x00, 0x00, 0x00}},
                                           BadHexCase{
                                               "LineLongerThanAnyRecord",
                                               "S104000011EA\nS3" + std::string(600, '0') + "\n",
                                               LoadStatus::BadRecord,
                                               2,
                                               {0x11, 0x00, 0x00, 0x00}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BadMotorolaTest, Motorola_FailedRecordStopsTheLoadWithItsLineNumber) {
    use_memory(0x20000, 0x00);
    write_text(drive_c.file("BAD.S19"), GetParam().text);
    LoadResult result = load_motorola("C:\\BAD.S19", 0);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.line, GetParam().line);
    EXPECT_EQ(std::vector<uint8_t>(buffer_base, buffer_base + 4), GetParam().at_0);
    EXPECT_EQ(keys.bells(), 3);
}

TEST_F(ToolTest, Motorola_MatchingCountRecordIsAccepted) {
    use_memory(0x20000, 0x00);
    write_text(drive_c.file("CNT.S19"), "S104000011EA\nS104000122D8\nS5030002FA\n");
    LoadResult result = load_motorola("C:\\CNT.S19", 0);
    EXPECT_EQ(result.status, LoadStatus::Loaded);
    EXPECT_EQ(result.end_address, 1u);
    EXPECT_EQ(checksum, 0x33);
}

}  // namespace
}  // namespace lw::test
