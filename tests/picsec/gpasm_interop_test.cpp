// Real programs: small sources assembled with gpasm (gputils) at test time, loaded as
// Intel HEX, programmed, verified and read back; what the part holds and what the read
// brings back are the file's words.
#include <map>

#include "frontend/loader.h"
#include "picsec/ops.h"
#include "tests/picsec/picsec_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace lw::test {
namespace {

struct Source {
    PicCase type;
    const char* text;
};
void PrintTo(const Source& s, std::ostream* out) { *out << s.type.part; }

// A loop, a table at the top of program memory, the IDs and a configuration word with
// nothing protected (the 16F628A's runs its internal oscillator with MCLR off, so every
// entry after the first needs VPP before VDD).
const Source kSources[] = {
    {kF84A, "        list p=16f84a\n"
            "        __config 0x3FF1\n"
            "        __idlocs 0x1A2B\n"
            "        org 0\n"
            "start   bsf 3,5\n"
            "        clrf 6\n"
            "        bcf 3,5\n"
            "loop    incf 6,f\n"
            "        call table\n"
            "        goto loop\n"
            "        org 0x3F0\n"
            "table   addwf 2,f\n"
            "        retlw 0x12\n"
            "        retlw 0x34\n"
            "        retlw 0x56\n"
            "        end\n"},
    {kF628A, "        list p=16f628a\n"
             "        __config 0x3F50\n"
             "        __idlocs 0x4321\n"
             "        org 0\n"
             "        movlw 7\n"
             "        movwf 0x1F\n"
             "loop    decfsz 0x20,f\n"
             "        goto loop\n"
             "        goto 0\n"
             "        org 0x7F8\n"
             "        retlw 0x3F\n"
             "        retlw 0x00\n"
             "        end\n"},
    {kF877A, "        list p=16f877a\n"
             "        __config 0x3F31\n"
             "        __idlocs 0x1234\n"
             "        org 0\n"
             "start   bsf 3,5\n"
             "        clrf 6\n"
             "        bcf 3,5\n"
             "loop    incf 6,f\n"
             "        goto loop\n"
             "        org 0x1FF5\n"
             "        retlw 0x12\n"
             "        retlw 0x34\n"
             "        retlw 0x56\n"
             "        end\n"},
};

// The file's bytes by address, read independently of the loader.
std::map<uint32_t, uint8_t> hex_bytes(const std::string& path) {
    std::map<uint32_t, uint8_t> bytes;
    std::ifstream in(path);
    std::string line;
    uint32_t upper = 0;
    while (std::getline(in, line)) {
        if (line.size() < 11 || line[0] != ':') continue;
        auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16)); };
        const int count = byte(0);
        const uint32_t address = upper + (byte(1) << 8 | byte(2));
        if (byte(3) == 0x04) upper = static_cast<uint32_t>(byte(4) << 8 | byte(5)) << 16;
        if (byte(3) != 0x00) continue;
        for (int i = 0; i < count; ++i) bytes[address + i] = byte(4 + i);
    }
    return bytes;
}

class GpasmProgram : public PicsecTest, public ::testing::WithParamInterface<Source> {};

TEST_P(GpasmProgram, AssembledFileIsWhatThePartHoldsAndWhatReadBrings) {
    if (shell_command("command -v gpasm >/dev/null 2>&1") != 0) GTEST_SKIP() << "gpasm is missing";
    const Source& source = GetParam();
    TempDir dir;
    std::ofstream(dir.file("prog.asm")) << source.text;
    ASSERT_EQ(shell_command("cd " + shell_quoted(dir.path()) + " && gpasm -o prog.hex prog.asm >/dev/null"), 0);
    const std::map<uint32_t, uint8_t> file = hex_bytes(dir.file("prog.hex"));
    ASSERT_FALSE(file.empty());

    insert(source.type.part);
    std::string programmed, verified_min, verified_max;
    std::vector<uint8_t> loaded, read_back;
    session(source.type.type, "Y\rY\rY\r", [&] {
        buffer_size = kSectionBlockSize;  // as key 2 loads, over the whole block
        const LoadResult result = load_intel_hex(dir.file("prog.hex"));
        type_validate_and_size();
        ASSERT_EQ(result.status, LoadStatus::Loaded);
        loaded.assign(buffer_base, buffer_base + kSectionBlockSize);
        op_program();
        programmed = trimmed(42, 16);
        op_verify();
        verified_min = trimmed(42, 16);
        verified_max = trimmed(42, 18);
        std::fill(buffer_base, buffer_base + kSectionBlockSize, 0x00);
        op_read();
        read_back.assign(buffer_base, buffer_base + kSectionBlockSize);
    });
    EXPECT_EQ(programmed, " OK !");
    EXPECT_EQ(verified_min, " OK !");
    EXPECT_EQ(verified_max, " OK !");
    const uint16_t mask = pic_manufacturers[0].types[source.type.type].config_mask;
    for (const auto& [address, byte] : file) {
        SCOPED_TRACE(address);
        EXPECT_EQ(loaded[address], byte);
        if (address == kConfigBuffer || address == kConfigBuffer + 1) {
            const uint16_t shift = address == kConfigBuffer ? 0 : 8;
            EXPECT_EQ(read_back[address] & (mask >> shift) & 0xFF, byte & (mask >> shift) & 0xFF);
        } else {
            EXPECT_EQ(read_back[address], byte);
        }
    }
    // The part's program memory is the file's words (zeros where the file has none).
    for (uint32_t w = 0; w < memory("program").size() / 2; ++w) {
        const uint16_t expected = static_cast<uint16_t>(loaded[2 * w] | (loaded[2 * w + 1] & 0x3F) << 8);
        if (word_of("program", w) != expected) {
            ADD_FAILURE() << "word " << w;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, GpasmProgram, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.type.part); });

}  // namespace
}  // namespace lw::test
