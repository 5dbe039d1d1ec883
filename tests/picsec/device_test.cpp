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
    std::string result;
    bool lamp = false;
    session(c.type.type, "Y\r", [&] {
        mem_area = c.mem_area;
        op_erase();
        lamp = run.sim.card().ok_lamp();
        result = text(42, 16, 5);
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

}  // namespace
}  // namespace lw::test
