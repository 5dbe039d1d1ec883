// PICSEC's erase, ID and configuration programming, blank check and verify details, and
// the simulated parts' electrical rules as PICSEC's wiring and serial routines meet
// them.
#include <algorithm>

#include "cardio/card.h"
#include "picsec/ops.h"
#include "sim/card.h"
#include "tests/picsec/picsec_fixture.h"

namespace lw::test {
namespace {

using PicDevices = PicsecTest;

constexpr uint16_t kProgrammedConfig = 0x3FFB;  // watchdog off, nothing protected

// Program memory 0x0000, EEPROM 0x00, the IDs 0x0123 and the configuration word
// kProgrammedConfig: a part that is not blank anywhere.
void program_everything(PicsecTest& t) {
    std::fill(t.memory("program").begin(), t.memory("program").end(), 0x00);
    std::fill(t.memory("eeprom").begin(), t.memory("eeprom").end(), 0x00);
    for (int i = 0; i < 4; ++i) t.set_word_of("config", i, 0x0123);
    t.set_word_of("config", 7, kProgrammedConfig);
}

struct EraseCase {
    PicCase type;
    uint16_t mem_area;
    bool program, eeprom, ids;  // erased afterwards
};
void PrintTo(const EraseCase& c, std::ostream* out) { *out << c.type.part << " mem_area " << c.mem_area; }

class Erase : public PicsecTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(Erase, EachMemAreaErasesWhatItsCaptionNames) {
    const EraseCase& c = GetParam();
    insert(c.type.part);
    program_everything(*this);
    bool lamp = false;
    session(c.type.type, "Y\r", [&] {
        mem_area = c.mem_area;
        op_erase();
        lamp = run.sim.card().ok_lamp();
    });
    EXPECT_TRUE(lamp);
    const std::vector<uint8_t>& program = memory("program");
    for (size_t w = 0; w < program.size() / 2; ++w) {
        if (word_of("program", w) != (c.program ? 0x3FFF : 0x0000)) {
            ADD_FAILURE() << "program word " << w << ": " << word_of("program", w);
            break;
        }
    }
    const std::vector<uint8_t>& eeprom = memory("eeprom");
    EXPECT_TRUE(std::all_of(eeprom.begin(), eeprom.end(), [&](uint8_t b) { return b == (c.eeprom ? 0xFF : 0x00); }));
    EXPECT_EQ(word_of("config", 0), c.ids ? 0x3FFF : 0x0123);
}

INSTANTIATE_TEST_SUITE_P(
    FlashTypes, Erase,
    ::testing::Values(EraseCase{kF84, 1, true, false, false}, EraseCase{kF84, 2, false, true, false},
                      EraseCase{kF84, 3, true, true, true}, EraseCase{kF84A, 1, true, false, false},
                      EraseCase{kF84A, 3, true, true, true}, EraseCase{kF877, 2, false, true, false},
                      EraseCase{kF877, 3, true, true, true}, EraseCase{kF877A, 1, true, false, false},
                      EraseCase{kF877A, 2, false, true, false}, EraseCase{kF877A, 3, true, true, true},
                      EraseCase{kF628, 1, true, false, false}, EraseCase{kF628, 2, false, true, false},
                      EraseCase{kF628, 3, true, true, true}, EraseCase{kF628A, 1, true, false, false},
                      EraseCase{kF628A, 2, false, true, false}, EraseCase{kF628A, 3, true, true, true}),
    [](const auto& info) {
        return std::string(info.param.type.part) + "_MemArea" + std::to_string(info.param.mem_area);
    });

TEST_F(PicDevices, EraseOfAnOtpPartSaysNoEraseFunctionAndWaitsForAKey) {
    insert(kC554.part);
    std::string line, prompt;
    int attr = 0;
    EXPECT_EQ(session(kC554.type, "x", [&] {
                  op_erase();
                  line = trimmed(42, 14);
                  attr = run.attr(42, 14);
                  prompt = trimmed(42, 22);
              }),
              0);
    EXPECT_EQ(line, "No ERASE function");
    EXPECT_EQ(attr, 0x4F);
    EXPECT_EQ(prompt, "press any key to continue");
    EXPECT_EQ(run.keys.keys_left(), 0u);
}

TEST_F(PicDevices, AutoOnAProgrammedOtpPartStopsAtNoEraseFunction) {
    insert(kC554.part);
    set_word_of("program", 3, 0x0000);
    std::string line;
    session(kC554.type, "Y\r", [&] {
        op_auto();
        line = trimmed(42, 15);
    });
    EXPECT_EQ(line, "No ERASE function");
    EXPECT_EQ(word_of("program", 0), 0x3FFF) << "nothing programmed";
}

TEST_F(PicDevices, BlankCheckReportsTheFirstLocationThatIsNotBlank) {
    struct Case {
        const char* where;
        std::function<void(PicsecTest&)> program;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"program word 0", [](PicsecTest& t) { t.set_word_of("program", 0, 0x0000); },
         "Blank check error at 0000"},
        {"program word 0x123", [](PicsecTest& t) { t.set_word_of("program", 0x123, 0x3FFE); },
         "Blank check error at 0246"},
        {"ID word 2", [](PicsecTest& t) { t.set_word_of("config", 2, 0x1FFF); },
         "Blank check error at 4004"},
        {"configuration word", [](PicsecTest& t) { t.set_word_of("config", 7, 0x3FF7); },
         "Blank check error at 400E"},
        {"EEPROM byte 5", [](PicsecTest& t) { t.memory("eeprom")[5] = 0xFE; },
         "Blank check error at 4205"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        insert(kF84.part);
        c.program(*this);
        std::string line;
        int attr = 0;
        session(kF84.type, "Y\r", [&] {
            op_blank_check();
            line = trimmed(42, 16);
            attr = run.attr(42, 16);
        });
        EXPECT_EQ(line, c.message);
        EXPECT_EQ(attr, 0x4F);
        EXPECT_FALSE(run.sim.card().ok_lamp());
    }
}

// EPROM cells need a seeded number of pulses before they read back; what is programmed
// never returns to 1, so a second image with a 1 over a 0 fails where it first does.
TEST_F(PicDevices, OtpCellsOnlyEverLoseBits) {
    insert(kC554.part);
    std::string first, second;
    PicImage a, b;
    session(kC554.type, "Y\rY\r", [&] {
        a = pic_image(selected_device(), 5, 0x3FFF);
        fill_buffer(a);
        op_program();
        first = trimmed(42, 16);
        b = pic_image(selected_device(), 6, 0x3FFF);
        fill_buffer(b);
        op_program();
        second = trimmed(42, 16);
    });
    EXPECT_EQ(first, " OK !");
    size_t w = 0;
    while (w < b.program.size() && (b.program[w] & ~a.program[w]) == 0) ++w;
    ASSERT_LT(w, b.program.size());
    char expected[40];
    std::snprintf(expected, sizeof expected, "Program error ! at %04zX", 2 * w);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(word_of("program", w), a.program[w] & b.program[w]) << "the pulses cleared what they could";
}

TEST_F(PicDevices, AWeakOtpCellGetsItsTwentyFivePulsesAndFails) {
    insert(kC554.part);
    part->faults().weak_cells = {0x10};  // program word 8
    std::string line;
    session(kC554.type, "Y\r", [&] {
        fill_buffer(pic_image(selected_device(), 7, 0x3FFF));
        op_program();
        line = trimmed(42, 16);
    });
    EXPECT_EQ(line, "Program error ! at 0010");
}

// A configuration word whose unimplemented bits read as 0 verifies as long as the bits in
// config_mask match; a bit inside the mask does not.
TEST_F(PicDevices, ConfigurationBitsOutsideConfigMaskDoNotFailVerify) {
    struct Case {
        const char* rule;
        PicCase type;
        uint16_t cells, buffer;
        const char* result;
    };
    const Case cases[] = {
        {"62xA: bits 12..9 read 0", kF628A, 0x21FB, 0x3FFB, " OK !"},
        {"87x: bit 10 differs", kF877, 0x3BFB, 0x3FFB, " OK !"},
        {"87x: the watchdog bit differs", kF877, 0x3FFF, 0x3FFB, " VERIFY ERROR ! at 400E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        insert(c.type.part);
        std::string line;
        session(c.type.type, "Y\r", [&] {
            std::fill(buffer_base, buffer_base + kSectionBlockSize, 0xFF);
            for (uint32_t a = 1; a < kIdBufferEnd; a += 2) block_put(a, 0x3F);  // blank words
            put_buffer_word(kConfigBuffer, c.buffer);
            set_word_of("config", 7, c.cells);
            op_verify();
            line = trimmed(42, 16);
        });
        EXPECT_EQ(line, c.result);
    }
}

TEST_F(PicDevices, IdAndConfigurationProgrammingLeavesProgramMemoryAlone) {
    for (const PicCase& type : {kF84A, kF877A, kC554}) {
        SCOPED_TRACE(type.part);
        insert(type.part);
        std::string line;
        session(type.type, "Y\r", [&] {
            for (int i = 0; i < 4; ++i) put_buffer_word(kIdBuffer + 2 * i, static_cast<uint16_t>(0x0100 + i));
            put_buffer_word(kConfigBuffer, 0x3FF1);
            put_buffer_word(0, 0x0000);
            op_id_config();
            line = trimmed(42, 16);
        });
        EXPECT_EQ(line, " OK !");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(word_of("config", i), 0x0100 + i);
        EXPECT_EQ(word_of("config", 7) & 0x3F3F, 0x3FF1 & 0x3F3F);
        EXPECT_EQ(word_of("program", 0), 0x3FFF);
    }
}

TEST_F(PicDevices, ReadOfAPartWithoutEepromLeavesTheEepromAreaOfTheBufferAlone) {
    insert(kC554.part);
    std::vector<uint8_t> eeprom_area;
    session(kC554.type, "Y\r", [&] {
        std::fill(buffer_base + kEepromBuffer, buffer_base + kEepromBuffer + 0x100, 0xAB);
        op_read();
        eeprom_area.assign(buffer_base + kEepromBuffer, buffer_base + kEepromBuffer + 0x100);
    });
    EXPECT_TRUE(std::all_of(eeprom_area.begin(), eeprom_area.end(), [](uint8_t b) { return b == 0xAB; }));
}

TEST_F(PicDevices, CodeProtectedLocationsReadZeroOnFlashAndScrambledOnEprom) {
    struct Case {
        PicCase type;
        uint16_t protect;  // configuration word
        uint16_t word, reads;
    };
    const Case cases[] = {
        {kF84A, 0x000F, 0x1234, 0x0000},
        {kF877A, 0x1FFF, 0x1234, 0x0000},
        {kC554, 0x3FCF, 0x1234, (0x1234 ^ (0x1234 >> 7)) & 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.part);
        insert(c.type.part);
        set_word_of("program", 0, c.word);
        set_word_of("config", 7, c.protect);
        session(c.type.type, "Y\r", [&] { op_read(); });
        EXPECT_EQ(buffer_le16(0), c.reads);
    }
}

TEST_F(PicDevices, ProtectedFlashRefusesProgrammingUntilTheFullErase) {
    insert(kF877.part);
    set_word_of("config", 7, 0x0FCF);  // all protected
    std::string program, reprogram;
    bool erased = false;  // the erase's report is cleared with its prompt: the lamp stays
    session(kF877.type, "Y\rY\rY\r", [&] {
        fill_buffer(pic_image(selected_device(), 9, kProgrammedConfig));
        op_program();
        program = trimmed(42, 16);
        mem_area = 3;
        op_erase();
        erased = run.sim.card().ok_lamp();
        op_program();
        reprogram = trimmed(42, 16);
    });
    EXPECT_EQ(program, "Program error ! at 0000");
    EXPECT_TRUE(erased);
    EXPECT_EQ(reprogram, " OK !");
}

// A second image over the first: erase-before-write cycles take it, programming-only
// cycles cannot set a bit that is 0 and stop at the first word that needs one.
TEST_F(PicDevices, ProgrammingOnlyCyclesCannotSetBits) {
    for (const PicCase& type : {kF84A, kF84, kF877, kF628A}) {
        SCOPED_TRACE(type.part);
        insert(type.part);
        PicImage a, b;
        std::string second;
        session(type.type, "Y\rY\r", [&] {
            a = pic_image(selected_device(), 11, kProgrammedConfig);
            fill_buffer(a);
            op_program();
            b = pic_image(selected_device(), 12, kProgrammedConfig);
            fill_buffer(b);
            op_program();
            second = trimmed(42, 16);
        });
        const bool erases = type.type == kF84A.type;
        if (erases) {
            EXPECT_EQ(second, " OK !");
            continue;
        }
        size_t w = 0;
        while (w < b.program.size() && (b.program[w] & ~a.program[w]) == 0) ++w;
        char expected[40];
        std::snprintf(expected, sizeof expected, "Program error ! at %04zX", 2 * w);
        EXPECT_EQ(second, expected);
    }
}

}  // namespace
}  // namespace lw::test
