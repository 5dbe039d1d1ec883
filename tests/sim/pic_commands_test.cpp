// The PIC serial decoder on its own: clock edges and data levels in, address counter,
// latches, reads and the operations of each family out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/parts/pic.h"

namespace lw::sim {
namespace {

const PicFamily& family_of(const char* type) { return *find_pic_type(type)->family; }

// Reads show 0x2A5A | pc's low bit; every self-timed operation takes 1000 us.
class TablePlanner final : public PicPlanner {
public:
    std::vector<PicEffect> started;
    uint16_t fetch(bool data_memory, uint16_t pc) override {
        return static_cast<uint16_t>((data_memory ? 0x00A5 : 0x2A5A) | (pc & 1));
    }
    uint64_t duration(const PicEffect& e) override {
        started.push_back(e);
        return 1000;
    }
};

// A host that clocks the decoder as a programmer does: 10 us per edge and the data set
// while the clock is high, 50 us after a command or a frame.
struct Host {
    const PicFamily& family;
    TablePlanner planner;
    PicState state = pic_entered(0);
    uint64_t now = 100;
    std::vector<PicEffect> effects;

    explicit Host(const char* type) : family(family_of(type)) {}

    void edge(bool rising, bool data) {
        PicStep step = pic_advance(state, now);
        if (step.effect.op != PicOp::none) effects.push_back(step.effect);
        step = pic_clock(step.state, rising, data, now, family, planner);
        if (step.effect.op != PicOp::none) effects.push_back(step.effect);
        state = step.state;
        now += 10;
    }
    void bits(uint32_t value, int count, uint64_t gap_us = 50) {
        for (int i = 0; i < count; ++i) {
            edge(true, false);
            edge(false, (value >> i) & 1);
        }
        now += gap_us;
    }
    void command(uint8_t code, uint64_t gap_us = 50) { bits(code, 6, gap_us); }
    void load(uint8_t code, uint16_t word) {
        command(code);
        bits(static_cast<uint32_t>(word & 0x3FFF) << 1, 16);
    }
    uint16_t read(uint8_t code) {
        command(code);
        uint16_t value = 0;
        for (int i = 0; i < 16; ++i) {
            edge(true, false);
            const int line = pic_data_output(state);
            if ((line < 0 ? 1 : line) == 1) value |= 0x8000;  // a released line reads high
            value >>= 1;
            edge(false, false);
        }
        now += 50;
        return value & 0x3FFF;
    }
    void wait(uint64_t us) {
        now += us;
        const PicStep step = pic_advance(state, now);
        if (step.effect.op != PicOp::none) effects.push_back(step.effect);
        state = step.state;
    }
};

TEST(PicCommands, LoadTakesFourteenBitsLsbFirstBetweenStartAndStopBit) {
    Host host("PARBURNF84A");
    host.load(0x02, 0x1234);
    EXPECT_EQ(host.state.latches[0], 0x1234);
    EXPECT_FALSE(host.state.data_loaded);
    host.load(0x03, 0x3FA5);
    EXPECT_EQ(host.state.data_latch, 0xA5) << "data memory takes the low 8 bits";
    EXPECT_TRUE(host.state.data_loaded);
}

TEST(PicCommands, ReadDrivesFromTheSecondToTheFifteenthRisingEdge) {
    Host host("PARBURNF84A");
    EXPECT_EQ(host.read(0x04), 0x2A5A);
    EXPECT_EQ(host.read(0x05), 0x00A5) << "a data byte comes with its high six bits 0";
    // Released again after the frame: the next command is the host's.
    EXPECT_EQ(pic_data_output(host.state), -1);
    EXPECT_EQ(host.state.phase, PicPhase::command);
}

TEST(PicCommands, AddressCounterWrapsInsideItsSpaceAndLoadConfigurationMovesIt) {
    struct Case {
        uint16_t from, to;
    };
    for (const Case& c : {Case{0x0000, 0x0001}, Case{0x1FFF, 0x0000}, Case{0x2007, 0x2008},
                          Case{0x3FFF, 0x2000}})
        EXPECT_EQ(pic_increment(c.from), c.to) << std::hex << c.from;
    Host host("PARBURNF84A");
    host.command(0x06);
    host.command(0x06);
    EXPECT_EQ(host.state.pc, 2);
    host.load(0x00, 0x3FFF);
    EXPECT_EQ(host.state.pc, 0x2000);
    for (int i = 0; i < 7; ++i) host.command(0x06);
    EXPECT_EQ(host.state.pc, 0x2007);
    EXPECT_EQ(pic_entered(0).pc, 0) << "only a new entry brings the counter back to 0";
}

TEST(PicCommands, ClocksTooEarlyAreLost) {
    // Within thld0 of the entry.
    Host entry("PARBURNF84A");
    entry.now = 2;
    entry.command(0x06);
    EXPECT_EQ(entry.state.pc, 0) << "the first clock pulse came before thld0";
    // A frame right after its command (less than 1 us): its first clock is lost and the
    // rest lands shifted.
    Host early("PARBURNF84A");
    early.bits(0x02, 6, 0);
    early.now -= 10;  // the frame's first rising edge on the command's last falling edge
    early.bits(0x1234u << 1, 16);
    EXPECT_NE(early.state.latches[0], 0x1234);
}

TEST(PicCommands, CommandsDuringASelfTimedCycleAreLost) {
    Host host("PARBURNF84A");
    host.load(0x02, 0x0123);
    host.command(0x08);
    host.command(0x06);  // while the write runs
    EXPECT_EQ(host.state.pc, 0);
    host.wait(1000);
    ASSERT_EQ(host.effects.size(), 1u);
    EXPECT_EQ(host.effects[0].op, PicOp::write);
    EXPECT_EQ(host.effects[0].words[0], 0x0123);
    host.command(0x06);
    EXPECT_EQ(host.state.pc, 1);
}

struct OperationCase {
    const char* rule;
    const char* type;
    std::vector<std::pair<uint8_t, int>> commands;  // code, frame word (-1: none)
    PicOp op;       // what the cells take on
    bool data;
    uint16_t pc;
    uint8_t count;
};

TEST(PicCommands, EachFamilyDecodesItsOwnOperations) {
    const std::vector<OperationCase> cases = {
        {"84A: begin erases and writes the location", "PARBURNF84A", {{0x02, 0x1111}, {0x08, -1}},
         PicOp::write, false, 0, 1},
        {"84: programming only", "PARBURNF84", {{0x02, 0x1111}, {0x18, -1}}, PicOp::program,
         false, 0, 1},
        {"87x: data memory programming only", "PARBURNF877", {{0x03, 0x55}, {0x18, -1}},
         PicOp::program, true, 0, 1},
        {"62xA: begin programs program memory without an erase", "PARBURNF628A",
         {{0x02, 0x1111}, {0x08, -1}}, PicOp::program, false, 0, 1},
        {"62xA: begin erases and writes a data byte", "PARBURNF628A", {{0x03, 0x12}, {0x08, -1}},
         PicOp::write, true, 0, 1},
        {"87xA: begin writes the block of eight latches", "PARBURNF877A",
         {{0x06, -1}, {0x06, -1}, {0x06, -1}, {0x06, -1}, {0x06, -1}, {0x06, -1}, {0x06, -1},
          {0x06, -1}, {0x06, -1}, {0x02, 0x0042}, {0x08, -1}},
         PicOp::write, false, 8, 8},
        {"87xA: one word a cycle in config space", "PARBURNF877A", {{0x00, 0x1234}, {0x08, -1}},
         PicOp::write, false, 0x2000, 1},
        {"setup sequence after a program load erases program memory", "PARBURNF84A",
         {{0x02, 0x3FFF}, {0x01, -1}, {0x07, -1}, {0x08, -1}}, PicOp::erase_program, false, 0, 1},
        {"setup sequence after a data load erases data memory", "PARBURNF877",
         {{0x03, 0x3FFF}, {0x01, -1}, {0x07, -1}, {0x08, -1}}, PicOp::erase_data, false, 0, 1},
        {"setup sequence at 0x2007 erases everything", "PARBURNF84",
         {{0x00, 0x3FFF}, {0x06, -1}, {0x06, -1}, {0x06, -1}, {0x06, -1}, {0x06, -1}, {0x06, -1},
          {0x06, -1}, {0x01, -1}, {0x07, -1}, {0x08, -1}},
         PicOp::erase_all, false, 0x2007, 1},
        {"a command between the setup steps disarms them", "PARBURNF84A",
         {{0x02, 0x3FFF}, {0x01, -1}, {0x06, -1}, {0x07, -1}, {0x08, -1}}, PicOp::write, false, 1, 1},
        {"87xA: bulk erase waits for begin", "PARBURNF877A", {{0x09, -1}, {0x08, -1}},
         PicOp::erase_program, false, 0, 1},
        {"628: bulk erase of data waits for begin", "PARBURNF628", {{0x03, 0xFF}, {0x0B, -1}, {0x08, -1}},
         PicOp::erase_data, false, 0, 1},
        {"62xA: bulk erase starts at once", "PARBURNF628A", {{0x09, -1}}, PicOp::erase_program,
         false, 0, 1},
        {"87xA: chip erase", "PARBURNF877A", {{0x1F, -1}}, PicOp::chip_erase, false, 0, 1},
        {"62xA has no chip erase", "PARBURNF628A", {{0x1F, -1}}, PicOp::none, false, 0, 1},
        {"87x has no bulk erase commands", "PARBURNF877", {{0x09, -1}}, PicOp::none, false, 0, 1},
        {"62xA has no programming-only command", "PARBURNF628A", {{0x02, 0}, {0x18, -1}},
         PicOp::none, false, 0, 1},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Host host(c.type);
        for (const auto& [code, word] : c.commands) {
            if (word >= 0) host.load(code, static_cast<uint16_t>(word));
            else host.command(code);
        }
        host.wait(2000);
        if (c.op == PicOp::none) {
            EXPECT_TRUE(host.effects.empty());
            continue;
        }
        ASSERT_EQ(host.effects.size(), 1u);
        const PicEffect& e = host.effects[0];
        EXPECT_EQ(e.op, c.op);
        EXPECT_EQ(e.data, c.data);
        EXPECT_EQ(e.pc, c.pc);
        EXPECT_EQ(e.count, c.count);
    }
}

TEST(PicCommands, BlockWriteCarriesEveryLatchAndEmptiesThem) {
    Host host("PARBURNF877A");
    for (uint16_t i = 0; i < 8; ++i) {
        if (i) host.command(0x06);
        host.load(0x02, static_cast<uint16_t>(0x100 + i));
    }
    host.command(0x08);
    host.wait(1000);
    ASSERT_EQ(host.effects.size(), 1u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(host.effects[0].words[i], 0x100 + i);
    for (uint16_t latch : host.state.latches) EXPECT_EQ(latch, kPicBlank);
}

TEST(PicCommands, EpromPulseRunsFromBeginToEndProgramming) {
    Host host("PARBURNC554");
    host.load(0x02, 0x0AAA);
    host.command(0x08);
    host.now += 100;
    host.command(0x0E);
    ASSERT_EQ(host.effects.size(), 1u);
    EXPECT_EQ(host.effects[0].op, PicOp::pulse);
    EXPECT_EQ(host.effects[0].words[0], 0x0AAA);
    // From the last clock of 001000 to the last clock of 001110.
    EXPECT_EQ(host.effects[0].width_us, 10 + 50 + 100 + 110);
    EXPECT_TRUE(host.planner.started.empty()) << "the host times the pulse";
    host.command(0x03);
    EXPECT_EQ(host.state.phase, PicPhase::command) << "EPROM parts have no data memory";
}

TEST(PicCommands, ExternalProgrammingOnlyNeedsOneMillisecondBeforeItsEnd) {
    for (const uint64_t held : {500u, 1500u}) {
        Host host("PARBURNF877A");
        host.load(0x02, 0x0042);
        host.command(0x18);
        host.now += held;
        host.command(0x17);
        EXPECT_EQ(host.effects.size(), held >= 1000 ? 1u : 0u) << held;
    }
}

}  // namespace
}  // namespace lw::sim
