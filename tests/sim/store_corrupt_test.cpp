// A state that does not load is reported in one line and gives an empty socket; the
// card's settings survive when they were read.
#include <filesystem>
#include <functional>

#include "tests/sim/store_fixture.h"

namespace lw::sim::test {
namespace {

struct Corruption {
    const char* name;
    std::function<void(StoreTest&)> spoil;
    const char* reported;  // part of the one line
    bool card_kept;        // the [card] section was read before the fault was found
};

// The case by its name in the test listing.
void PrintTo(const Corruption& corruption, std::ostream* out) { *out << corruption.name; }

class StoreCorrupt : public StoreTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(StoreCorrupt, ReportsOneLineAndGivesAnEmptySocket) {
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    save_part(*part, {.base = 0x260, .board = Board::PcBased});
    GetParam().spoil(*this);

    SocketState state;
    state.contents = SocketContents::Inserted;
    std::string why;
    EXPECT_FALSE(store_load(dir, state, why));
    EXPECT_EQ(state.contents, SocketContents::Empty);
    EXPECT_EQ(state.part, nullptr);
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_NE(why.find(GetParam().reported), std::string::npos) << why;
    EXPECT_NE(why.find(dir), std::string::npos) << why;
    EXPECT_NE(why.find("the socket is empty"), std::string::npos) << why;
    EXPECT_EQ(state.card.base, GetParam().card_kept ? 0x260 : 0x2E0);
}

const Corruption kCorruptions[] = {
    {"Syntax", [](StoreTest& t) { t.edit_ini("[part]", "[part]\nthis is no entry"); },
     "expected key = value", false},
    {"UnclosedSection", [](StoreTest& t) { t.edit_ini("[state]", "[state"); },
     "needs [ and ]", false},
    {"UnknownPart", [](StoreTest& t) { t.edit_ini("part = Am29F010", "part = Am29Z999"); },
     "unknown part Am29Z999", true},
    {"ImageTooShort", [](StoreTest& t) { t.write(t.image_of("flash"), std::string(100, 'x')); },
     "has 100 bytes", true},
    {"ImageTooLong",
     [](StoreTest& t) { t.write(t.image_of("flash"), std::string(0x20001, 'x')); },
     "has 131073 bytes", true},
    {"ImageMissing",
     [](StoreTest& t) { std::filesystem::remove(t.file(t.image_of("flash"))); }, "is missing", true},
    {"SizeOfAnotherPart", [](StoreTest& t) { t.edit_ini("size = 131072", "size = 524288"); },
     "524288", true},
    {"ImageOutsideTheDirectory",
     [](StoreTest& t) { t.edit_ini("image = ", "image = ../"); }, "names no image file", true},
    {"MemoryThePartLacks",
     [](StoreTest& t) { t.edit_ini("[state]", "[memory eeprom]\nimage = x.bin\n[state]"); },
     "has no memory eeprom", true},
    {"StateThePartCannotTake",
     [](StoreTest& t) { t.edit_ini("protect = 00000000", "protect = 0000000z"); }, "cannot take protect",
     true},
    {"UnknownState", [](StoreTest& t) { t.edit_ini("[state]", "[state]\nfuse = 1"); },
     "cannot take fuse", true},
    {"RateOutOfRange", [](StoreTest& t) { t.edit_ini("weak_rate = 0", "weak_rate = 2"); },
     "weak_rate", true},
    {"ProtectedSectorThePartLacks",
     [](StoreTest& t) { t.edit_ini("protected_sector = none", "protected_sector = 2,8"); },
     "protected_sector", true},
    {"UnknownFault", [](StoreTest& t) { t.edit_ini("[faults]", "[faults]\nmelted = yes"); },
     "unknown fault melted", true},
    {"BadDamagedFlag", [](StoreTest& t) { t.edit_ini("damaged = no", "damaged = maybe"); },
     "damaged", true},
    {"CardBaseOffTheSwitches", [](StoreTest& t) { t.edit_ini("base = 0x260", "base = 0x268"); },
     "0x268", false},
    {"UnknownBoard", [](StoreTest& t) { t.edit_ini("board = pcbased", "board = kavro9"); },
     "unknown board kavro9", false},
    {"StuckPinOffTheSocket",
     [](StoreTest& t) { t.edit_ini("stuck_pins = none", "stuck_pins = 41=0"); }, "41=0", false},
    {"StuckLevelNotABit",
     [](StoreTest& t) { t.edit_ini("stuck_pins = none", "stuck_pins = 5=2"); }, "5=2", false},
    {"OpenSwitchOffTheSocket",
     [](StoreTest& t) { t.edit_ini("open_switches = none", "open_switches = 0"); }, "not 0", false},
    {"NoSocketSection", [](StoreTest& t) { t.edit_ini("[socket]", "[sockets]"); }, "[socket]",
     true},
    {"Unreadable",
     [](StoreTest& t) {
         std::filesystem::remove(t.file("socket.ini"));
         std::filesystem::create_directory(t.file("socket.ini"));
     },
     "cannot read", false},
    {"Empty", [](StoreTest& t) { t.write("socket.ini", ""); }, "no [socket] part", false},
    {"Binary", [](StoreTest& t) { t.write("socket.ini", std::string("\x7f\x45LF\x02\x01\x00", 7)); },
     "line 1", false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, StoreCorrupt, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, Corrupt_TheFilesStayForTheUserUntilTheNextSave) {
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    save_part(*part);
    edit_ini("part = Am29F010", "part = nonsense");
    std::string spoiled = read("socket.ini");
    SocketState state;
    std::string why;
    EXPECT_FALSE(store_load(dir, state, why));
    EXPECT_EQ(read("socket.ini"), spoiled);
    ASSERT_TRUE(store_save(dir, SocketContents::Empty, state.card, nullptr, why)) << why;
    EXPECT_EQ(load_ok().contents, SocketContents::Empty);
}

}  // namespace
}  // namespace lw::sim::test
