// C051SEC's seven operations on simulated AT89C1051, AT89C2051 and AT89C4051 parts,
// each run from the main menu with its question answered and its result read off the
// screen, the card's lamp and the part's cells.
#include <cstdio>
#include <string>

#include "frontend/buffer.h"
#include "tests/c051sec/c051_fixture.h"

namespace lw::test {
namespace {

constexpr uint8_t kPanel = 0x1F, kDialog = 0x3F, kError = 0x4F;

std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

class Ops : public C051Test, public testing::WithParamInterface<sim::At89cx051Type> {
protected:
    const sim::At89cx051Type& type() const { return GetParam(); }
    uint32_t size() const { return type().size; }
    std::string end() const { return hex4(size() - 1); }
    std::vector<uint8_t> image() const { return test_image(size(), size()); }

    void expect_ok(int row) const {
        EXPECT_EQ(line(row), " OK !") << "row " << row;
        EXPECT_EQ(attr(42, row), kDialog) << "row " << row;
    }
    void expect_error(int row, const std::string& message) const {
        EXPECT_EQ(line(row), message) << "row " << row;
        EXPECT_EQ(attr(42, row), kError) << "row " << row;
    }
};

std::string part_name(const testing::TestParamInfo<sim::At89cx051Type>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryType, Ops, testing::ValuesIn(sim::kAt89cx051Types), part_name);

TEST_P(Ops, BlankCheckOfAnErasedPartIsOkWithTheEndInCounter) {
    insert(type().name);
    start("BY");
    expect_text(46, 13, "   BLANK CHECK device:", kPanel);
    EXPECT_EQ(line(15), "Blank checking now...");
    expect_ok(16);
    EXPECT_EQ(counter(), end());
    EXPECT_TRUE(ok_lamp());
    EXPECT_EQ(run.keys.bells(), 1);
}

TEST_P(Ops, BlankCheckStopsAtTheFirstProgrammedByte) {
    insert(type().name);
    code()[size() - 2] = 0x7F;
    start("BY");
    expect_error(16, "Blank check error at " + hex4(size() - 2));
    EXPECT_EQ(counter(), hex4(size() - 2));
    EXPECT_FALSE(ok_lamp());
    EXPECT_EQ(run.keys.bells(), 3);
}

// The counter is cleared before every loop, so the verify starts again at part address 0.
TEST_P(Ops, ProgramWritesTheBufferAndVerifyPassesAt3And6Volts) {
    insert(type().name);
    start(load_keys(image()) + "PY\rVY");
    EXPECT_EQ(code(), image());
    expect_text(46, 13, "   VERIFY with buffer :", kPanel);
    EXPECT_EQ(line(15), "Verifying now @ VDDmin...");
    expect_ok(16);
    EXPECT_EQ(line(17), "Verifying now @ VDDmax...");
    expect_ok(18);
    EXPECT_EQ(counter(), end());
    EXPECT_TRUE(ok_lamp());
}

TEST_P(Ops, ProgramShowsOkWithTheEndInCounterAndTheLampOn) {
    insert(type().name);
    start(load_keys(image()) + "PY");
    expect_text(46, 13, "   PROGRAM :", kPanel);
    EXPECT_EQ(line(15), "Programming now...");
    expect_ok(16);
    EXPECT_EQ(counter(), end());
    EXPECT_TRUE(ok_lamp());
}

TEST_P(Ops, VerifyOfADifferentByteFailsAtVddMinAndIsNotTriedAtVddMax) {
    insert(type().name);
    code() = image();
    code()[0x123] ^= 0x10;  // a 0 where the image has a 1 is still a difference
    start(load_keys(image()) + "VY");
    expect_error(16, " VERIFY ERROR ! at 0123");
    EXPECT_EQ(line(17), "");
    EXPECT_FALSE(ok_lamp());
}

TEST_P(Ops, ReadFillsTheBufferAndShowsItsCheckSum) {
    insert(type().name);
    code() = image();
    start("RY");
    expect_text(46, 13, "   READ to buffer :", kPanel);
    EXPECT_EQ(line(15), "Reading now...");
    expect_ok(16);
    expect_text(42, 5, "       Check Sum  : " + hex4(sum16(image())), kPanel);
    EXPECT_EQ(std::vector<uint8_t>(buffer_base, buffer_base + size()), image());
    EXPECT_EQ(counter(), hex4(size())) << "a read leaves the end of its pass";
    EXPECT_FALSE(ok_lamp());
}

TEST_P(Ops, EraseSetsEveryCellAndClearsItsLinesAtOnce) {
    insert(type().name);
    code() = image();
    start("SY");
    EXPECT_EQ(code(), std::vector<uint8_t>(size(), 0xFF));
    expect_text(46, 13, "  EEPROM Erase:", kPanel);
    EXPECT_EQ(line(14), "Ready to erase (Y/<CR>)?");
    for (int row = 15; row <= 23; ++row) EXPECT_EQ(line(row), "") << "row " << row;
    EXPECT_TRUE(ok_lamp());
    EXPECT_EQ(run.keys.bells(), 1);
}

TEST_P(Ops, LockBitsAreBothWritten) {
    sim::Part& part = insert(type().name);
    start(load_keys(image()) + "PY\rLY");
    expect_text(43, 13, " Program ID & CFG & protect bits: ", kPanel);
    EXPECT_EQ(line(15), "Programming now...");
    expect_ok(16);
    EXPECT_EQ(counter(), end());
    EXPECT_EQ(part.state()["lock_bit_1"], "1");
    EXPECT_EQ(part.state()["lock_bit_2"], "1");
}

TEST_P(Ops, AVerifyAfterTheLockBitsFailsAtTheFirstByteThatIsNotFF) {
    insert(type().name);
    start(load_keys(image()) + "PY\rLY\rVY");
    EXPECT_EQ(code(), image());
    // Lock bit 2 lets P1 float, so every byte reads FF.
    uint32_t first = 0;
    while (image()[first] == 0xFF) ++first;
    expect_error(16, " VERIFY ERROR ! at " + hex4(first));
}

TEST_P(Ops, AutoOnABlankPartGoesStraightFromTheBlankCheckToProgramming) {
    insert(type().name);
    start(load_keys(image()) + "AY");
    EXPECT_EQ(code(), image());
    expect_text(46, 13, "   AUTO :", kPanel);
    EXPECT_EQ(line(15), "Blank checking now...");
    expect_ok(16);
    EXPECT_EQ(line(17), "Programming now...");
    expect_ok(18);
    EXPECT_EQ(line(19), "VDD max verifying now...");
    expect_ok(20);
    EXPECT_EQ(line(21), "VDD min verifying now...");
    expect_ok(22);
    EXPECT_EQ(counter(), end());
    EXPECT_TRUE(ok_lamp());
    EXPECT_EQ(run.keys.bells(), 1 + 2) << "the load's bell, then VDDmax and VDDmin";
}

TEST_P(Ops, AutoOnAProgrammedPartErasesInPlaceOfTheBlankCheck) {
    insert(type().name);
    code() = std::vector<uint8_t>(size(), 0x00);
    start(load_keys(image()) + "AY");
    EXPECT_EQ(code(), image());
    EXPECT_EQ(line(15), "Erase now...");
    expect_ok(16);
    EXPECT_EQ(line(17), "Programming now...");
    expect_ok(22);
}

// ---- the edge cases of the interface ----

TEST_F(C051Test, AnAT89C1051ProgramWritesExactly400HexBytesAndShows03FF) {
    // A larger part in the socket shows that nothing beyond the type's size is written.
    insert("AT89C2051");
    select(type_index_of("AT89C1051"));
    const std::vector<uint8_t> image = test_image(0x800, 7);
    start(load_keys(image) + "PY");
    EXPECT_EQ(line(16), " OK !");
    EXPECT_EQ(counter(), "03FF");
    EXPECT_EQ(std::vector<uint8_t>(code().begin(), code().begin() + 0x400),
              std::vector<uint8_t>(image.begin(), image.begin() + 0x400));
    EXPECT_EQ(std::vector<uint8_t>(code().begin() + 0x400, code().end()),
              std::vector<uint8_t>(0x400, 0xFF));
}

TEST_F(C051Test, APartThatNeverRaisesRdyBsyFailsTheFirstByte) {
    insert("AT89C2051").faults().busy_stuck = true;
    start(load_keys(test_image(0x800, 1)) + "PY");
    EXPECT_EQ(line(16), "Program error ! at 0000");
    EXPECT_EQ(attr(42, 16), kError);
    EXPECT_EQ(code(), std::vector<uint8_t>(0x800, 0xFF));
}

// Nothing pulls RDY/BSY low in an empty socket: the first byte fails, the lamp stays
// off. The erase below, which reads no line, still reports success.
TEST_F(C051Test, ProgramAndLockBitsOnAnEmptySocketFailTheFirstWrite) {
    for (const char* op : {"PY", "LY"}) {
        start(load_keys(test_image(0x800, 1)) + op);
        EXPECT_EQ(line(16), "Program error ! at 0000") << op;
        EXPECT_EQ(attr(42, 16), kError) << op;
        EXPECT_FALSE(ok_lamp()) << op;
    }
}

TEST_F(C051Test, EraseOnAnEmptySocketStillReportsOk) {
    start("SY");
    EXPECT_EQ(line(14), "Ready to erase (Y/<CR>)?");
    EXPECT_TRUE(ok_lamp());
    EXPECT_EQ(run.keys.bells(), 1);
}

TEST_F(C051Test, AFileLoadKeepsTheAddressTheLastOperationLeft) {
    // The blank check stops at 0010; the lock bit write that then fails prints the
    // current address, which the load in between has not reset.
    sim::Part& part = insert("AT89C2051");
    part.faults().busy_stuck = true;
    code()[0x10] = 0x00;
    start("BY\r" + load_keys(test_image(16, 3)) + "LY");
    EXPECT_EQ(line(16), "Program error ! at 0010");
}

}  // namespace
}  // namespace lw::test
