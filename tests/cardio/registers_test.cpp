// Card registers and latch shadows, asserted on the simulated card's port trace.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "platform/exit.h"

#include "sim/card.h"
#include "tests/cardio/card_fixture.h"

namespace lw::test {
namespace {

using RegistersTest = CardFixture;

TEST_F(RegistersTest, CardWrite_PutsRegisterCodeOnIndexPortThenValueOnDataPort) {
    card_write(VCC, 1, 0x20);
    ASSERT_EQ(sim.trace().size(), 2u);
    EXPECT_TRUE(sim.trace()[0].write);
    EXPECT_EQ(sim.trace()[0].port, 0x2E0);
    EXPECT_EQ(sim.trace()[0].value, 0xEE);
    EXPECT_TRUE(sim.trace()[1].write);
    EXPECT_EQ(sim.trace()[1].port, 0x2E2);
    EXPECT_EQ(sim.trace()[1].value, 0x20);
    EXPECT_EQ(card_shadow.vcc[1], 0x20);
}

TEST_F(RegistersTest, CardWrite_FollowsIoBaseAndUsesTheValueAsAByte) {
    io_base = 0x210;
    card_write(TTL, 2, 0x1A5);
    ASSERT_EQ(sim.trace().size(), 2u);
    EXPECT_EQ(sim.trace()[0].port, 0x210);
    EXPECT_EQ(sim.trace()[0].value, 0xE2);
    EXPECT_EQ(sim.trace()[1].port, 0x212);
    EXPECT_EQ(sim.trace()[1].value, 0xA5);
    EXPECT_EQ(card_shadow.ttl[2], 0xA5);
}

TEST_F(RegistersTest, CardWrite_StoresEachGroupInItsOwnShadow) {
    card_write(TTL, 4, 0x11);
    card_write(VOP, 3, 0x22);
    card_write(VCC, 0, 0x33);
    card_write(VHH, 2, 0x44);
    card_write(VHHC, 1, 0x55);
    card_write(OTHER, 0, 0x66);
    EXPECT_EQ(card_shadow.ttl[4], 0x11);
    EXPECT_EQ(card_shadow.vop[3], 0x22);
    EXPECT_EQ(card_shadow.vcc[0], 0x33);
    EXPECT_EQ(card_shadow.vhh[2], 0x44);
    EXPECT_EQ(card_shadow.vhhc[1], 0x55);
    EXPECT_EQ(card_shadow.other, 0x66);
    EXPECT_EQ(accesses(), "TTL4=11 VOP3=22 VCC0=33 VHH2=44 VHHC1=55 OTHER=66");
}

TEST_F(RegistersTest, CardWrite_UnshadowedRegistersChangeNoShadow) {
    card_idle();
    const CardShadow before = card_shadow;
    card_write(USER, 0, 8);
    card_write(VOP_LEVEL, 0, 0x40);
    EXPECT_EQ(std::memcmp(&before, &card_shadow, sizeof before), 0);
}

TEST_F(RegistersTest, CardRead_ShadowedGroupsAnswerFromTheShadowWithoutABusCycle) {
    card_write(VOP, 2, 0x81);
    card_write(VCC, 1, 0x20);
    card_write(VHH, 3, 0x42);
    card_write(VHHC, 0, 0x18);
    card_write(OTHER, 0, 0x09);
    sim.clear_trace();
    EXPECT_EQ(card_read(VOP, 2), 0x81);
    EXPECT_EQ(card_read(VCC, 1), 0x20);
    EXPECT_EQ(card_read(VHH, 3), 0x42);
    EXPECT_EQ(card_read(VHHC, 0), 0x18);
    EXPECT_EQ(card_read(OTHER, 0), 0x09);
    EXPECT_EQ(card_read(OTHER, 3), 0x09);  // OTHER has one latch: the index is not used
    EXPECT_TRUE(sim.trace().empty());
}

TEST_F(RegistersTest, CardRead_TtlReadsThePinsNotTheLastWrittenValue) {
    card_idle();
    auto part = std::make_unique<TestPart>(40);
    TestPart* chip = part.get();
    sim.insert(std::move(part));
    chip->pins().drive(3, 0);  // socket pin 3: latch 0, bit 2
    accesses();
    EXPECT_EQ(card_read(TTL, 0), 0xFB);
    EXPECT_EQ(card_shadow.ttl[0], 0xFF);
    EXPECT_EQ(accesses(), "TTL0?FB");
    EXPECT_TRUE(sim.fault_log().empty());
}

TEST_F(RegistersTest, CardRead_IdentGoesToTheCard) {
    card_read(IDENT, 0);
    EXPECT_EQ(accesses().substr(0, 6), "IDENT?");
}

TEST_F(RegistersTest, CardIdle_SetsEveryPinHighWithNoSupplyInAFixedOrder) {
    card_write(TTL, 0, 0x5A);
    card_write(OTHER, 0, 0x08);
    accesses();
    card_idle();
    EXPECT_EQ(accesses(),
              "TTL0=FF VOP0=00 VHH0=00 TTL1=FF VOP1=00 VHH1=00 TTL2=FF VOP2=00 VHH2=00 "
              "TTL3=FF VOP3=00 VHH3=00 TTL4=FF VOP4=00 VHH4=00 "
              "VCC0=00 VHHC0=00 VCC1=00 VHHC1=00 OTHER=00");
    for (uint16_t i = 0; i < 5; ++i) {
        EXPECT_EQ(card_shadow.ttl[i], 0xFF);
        EXPECT_EQ(card_read(VOP, i), 0);
        EXPECT_EQ(card_read(VHH, i), 0);
    }
    for (uint16_t j = 0; j < 2; ++j) {
        EXPECT_EQ(card_read(VCC, j), 0);
        EXPECT_EQ(card_read(VHHC, j), 0);
    }
    EXPECT_EQ(card_read(OTHER, 0), 0);
    for (int pin = 1; pin <= 40; ++pin) EXPECT_EQ(pin_get(pin), pin == 20 ? 0 : 1) << pin;
    EXPECT_TRUE(sim.fault_log().empty());
}

TEST_F(RegistersTest, CardIdle_LeavesUserAndSupplyDacsAlone) {
    card_idle();
    for (const sim::PortAccess& a : sim.trace()) {
        if (a.port == io_base) {
            EXPECT_NE(a.value, USER);
            EXPECT_FALSE(a.value >= VOP_LEVEL && a.value <= VCC_LEVEL);
        }
    }
}

// A bus whose signal-handler writes go down a pipe, three bytes each, for the parent.
class SignalWriteBus : public PortBus {
public:
    explicit SignalWriteBus(int fd) : fd_(fd) {}
    void out8(uint16_t, uint8_t) override {}
    uint8_t in8(uint16_t) override { return 0xFF; }
    void out8_from_signal(uint16_t port, uint8_t value) override {
        const uint8_t bytes[3] = {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8), value};
        if (write(fd_, bytes, sizeof bytes) < 0) _exit(9);
    }

private:
    int fd_;
};

// A crash leaves the socket unpowered by port writes alone, at the I/O base in force.
TEST_F(RegistersTest, CrashSignal_PowersTheSocketDownAtPortLevelSwitchesFirst) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        SignalWriteBus bus(fds[1]);
        ports_set(&bus);
        card_reset();
        io_base = 0x240;
        install_exit_signals();
        raise(SIGSEGV);
        _exit(77);
    }
    close(fds[1]);
    std::vector<sim::PortAccess> writes;
    uint8_t bytes[3];
    while (read(fds[0], bytes, 3) == 3)
        writes.push_back({.write = true, .port = static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
                          .value = bytes[2]});
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(card_accesses(writes, 0x240),
              "VOP0=00 VHH0=00 VOP1=00 VHH1=00 VOP2=00 VHH2=00 VOP3=00 VHH3=00 VOP4=00 VHH4=00 "
              "VCC0=00 VHHC0=00 VCC1=00 VHHC1=00 OTHER=00 VOP_LEVEL=00 VHH_LEVEL=00 VCC_LEVEL=00 "
              "TTL0=FF TTL1=FF TTL2=FF TTL3=FF TTL4=FF");
}

TEST_F(RegistersTest, OtherBitSet_ChangesOneBitOfTheShadow) {
    other_bit_set(3, 1);
    other_bit_set(0, 7);
    EXPECT_EQ(card_shadow.other, 0x09);
    other_bit_set(3, 0);
    EXPECT_EQ(card_shadow.other, 0x01);
    EXPECT_EQ(accesses(), "OTHER=08 OTHER=09 OTHER=01");
}

TEST_F(RegistersTest, CardReset_RestoresProgramStartValues) {
    io_base = 0x230;
    card_present = 1;
    identify_done = 1;
    card_shadow.vop[2] = 9;
    card_shadow.vcc_level = 50;
    card_reset();
    EXPECT_EQ(io_base, 0x2E0);
    EXPECT_EQ(card_present, 0);
    EXPECT_EQ(identify_done, 0);
    const CardShadow zero{};
    EXPECT_EQ(std::memcmp(&zero, &card_shadow, sizeof zero), 0);
}

TEST_F(RegistersTest, CardReset_RegistersAnActionThatLeavesTheSocketSafe) {
    card_idle();
    supply_set(VCC_LEVEL, 50);
    settle_supplies(sim);
    pin_set(32, VCC, 1);
    ASSERT_GT(sim.pin_voltage(32), 4.9);
    card_reset();  // a program's start: the action is in force once, not twice
    io_base = 0x2E0;
    sim.clear_trace();
    run_safe_actions();
    std::string expected_idle;
    for (int i = 0; i < 5; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "TTL%d=FF VOP%d=00 VHH%d=00 ", i, i, i);
        expected_idle += text;
    }
    EXPECT_EQ(accesses(), expected_idle + "VCC0=00 VHHC0=00 VCC1=00 VHHC1=00 OTHER=00 "
                                          "VOP_LEVEL=06 VHH_LEVEL=0A VCC_LEVEL=0F");
    EXPECT_EQ(sim.card().latch(VCC), 0);
    EXPECT_EQ(sim.card().latch(VCC_LEVEL), 15);
}

}  // namespace
}  // namespace lw::test
