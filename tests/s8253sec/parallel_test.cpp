// The parallel interface on the simulated card: the power sequence (against the
// AT89S8253 model and as switch events), the page bursts and PROG pulses (against a
// recording part), the data bit order, the bounded ready wait, the address translation
// and the programming-voltage pin without a VOP switch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/ports.h"
#include "s8253sec/device.h"
#include "s8253sec/loops.h"
#include "s8253sec/parallel.h"
#include "sim/parts/at89s8253.h"
#include "sim/programmer.h"
#include "sim/socket.h"

namespace lw::test {
namespace {

namespace pin = sim::s8253_pin;

// A 40-pin part that records every PROG pulse with the mode, address and data it found
// on the pins at the falling edge, answers reads with one byte, and holds RDY/BSY low
// for a while after a write pulse, as a part busy with the write does, or for as long
// as the test says; all of it only while VCC is on and RST high.
class PulseRecorder : public sim::Part {
public:
    struct Pulse {
        uint8_t mode;
        uint32_t address;
        uint8_t data;
        uint64_t start_us, width_us;
    };
    std::vector<Pulse> pulses;
    uint8_t answer = 0xA5;
    bool ready = true;  // false: busy for good
    // How long a write keeps the part busy after its last pulse.
    static constexpr uint64_t kWriteUs = 1500;

    const std::string& type_name() const override { return name_; }
    int pin_count() const override { return 40; }
    void attach(sim::PartPins* pins) override { pins_ = pins; }
    void pins_changed(sim::PinMask) override {
        if (!pins_) return;
        // Like the part, it takes pulses and drives P0 only while held in reset.
        const bool powered = this->powered();
        const bool prog = pins_->level(pin::prog);
        if (powered && prog_ && !prog)
            pulses.push_back({mode(), address(), data(), pins_->now_us(), 0});
        if (!prog_ && prog && !pulses.empty()) {
            pulses.back().width_us = pins_->now_us() - pulses.back().start_us;
            if (powered && !sim::s8253_reads(sim::s8253_mode(pulses.back().mode)))
                busy_until_us_ = pins_->now_us() + kWriteUs;
        }
        prog_ = prog;
        drive_ready();
        const bool reads = powered && sim::s8253_reads(sim::s8253_mode(mode()));
        for (size_t i = 0; i < pin::data.size(); ++i)
            pins_->drive(pin::data[i], reads ? (answer >> i) & 1 : -1);
    }

    void update() override {
        if (pins_) drive_ready();
    }

    std::vector<sim::Memory>& memories() override { return memories_; }
    std::map<std::string, std::string> state() const override { return {}; }
    bool set_state(const std::string&, const std::string&) override { return false; }
    bool damaged() const override { return false; }
    void set_damaged(bool) override {}
    sim::PartFaults& faults() override { return faults_; }
    bool dirty() const override { return false; }
    void clear_dirty() override {}

private:
    template <size_t N>
    uint32_t bits(const std::array<int, N>& lines) const {
        uint32_t value = 0;
        for (size_t i = 0; i < N; ++i)
            if (pins_->level(lines[i])) value |= 1u << i;
        return value;
    }
    bool powered() const { return pins_->voltage(pin::vcc) > 4.0 && pins_->level(pin::rst); }
    void drive_ready() {
        const bool busy = !ready || pins_->now_us() < busy_until_us_;
        pins_->drive(pin::rdy, powered() && busy ? 0 : -1);
    }
    uint8_t mode() const { return static_cast<uint8_t>(bits(pin::mode)); }
    uint32_t address() const { return bits(pin::address); }
    uint8_t data() const { return static_cast<uint8_t>(bits(pin::data)); }

    std::string name_ = "pulse recorder";
    sim::PartPins* pins_ = nullptr;
    bool prog_ = true;
    uint64_t busy_until_us_ = 0;
    std::vector<sim::Memory> memories_;
    sim::PartFaults faults_;
};

// The card library and S8253SEC's state at their program start on a simulated
// programmer, with a scripted console, the 32 KB block and the AT89S8253 selected.
class Parallel : public testing::Test {
protected:
    void SetUp() override {
        console_reset();
        console_set_backend(&keys);
        ports_set(&sim);
        clock_set(&sim.clock());
        card_reset();
        buffer_reset();
        device_reset();
        ASSERT_TRUE(buffer_allocate_fixed(0x8000));
        type_refresh();
    }
    void TearDown() override {
        for (const sim::FaultRecord& fault : sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
        buffer_free();
        console_set_backend(nullptr);
        ports_set(nullptr);
        clock_set(nullptr);
    }
    PulseRecorder& insert_recorder() {
        auto recorder = std::make_unique<PulseRecorder>();
        PulseRecorder& r = *recorder;
        sim.insert(std::move(recorder));
        return r;
    }
    void insert_part() { sim.insert(sim::make_at89s8253_part()); }

    // Switch events of the power sequence from the port trace: VCC on pin 40, RST (pin
    // 9), the oscillator on XTAL1 (OTHER bit 5), 12 V on EA/VPP (pin 31).
    std::string power_events() const {
        struct Watch {
            uint8_t reg, mask;
            const char* name;
        };
        const Watch watched[] = {{0xED, 0x01, "VCC"}, {0xE1, 0x01, "RST"}, {0xEF, 0x20, "XTAL"},
                                 {0xEB, 0x40, "VPP"}};
        uint8_t latch[256] = {};
        uint8_t index = 0;
        std::string events;
        for (const sim::PortAccess& access : sim.trace()) {
            if (!access.write) continue;
            if (access.port == io_base) {
                index = access.value;
                continue;
            }
            for (const Watch& w : watched) {
                if (index != w.reg || ((latch[index] ^ access.value) & w.mask) == 0) continue;
                if (!events.empty()) events += ' ';
                events += std::string(w.name) + ((access.value & w.mask) ? "+" : "-");
            }
            latch[index] = access.value;
        }
        return events;
    }

    HeadlessConsole keys;
    sim::SimProgrammer sim;
};

TEST_F(Parallel, PowerUp_LeavesThePartInItsProgrammingModeAndPowerDownTakesAllAway) {
    insert_part();
    sim.set_tracing(true);
    socket_power(50);
    EXPECT_EQ(power_events(), "VCC+ RST+ XTAL+ VPP+");
    const std::string up = power_events();
    EXPECT_NEAR(sim.pin_voltage(pin::vcc), 5.0, 0.05);
    EXPECT_NEAR(sim.pin_voltage(pin::ea), 12.0, 0.05);
    EXPECT_TRUE(sim.pin_level(pin::rst));
    EXPECT_GT(sim.socket().clock_hz(pin::xtal1), 0.0);
    EXPECT_FALSE(sim.pin_level(pin::psen));
    EXPECT_TRUE(sim.pin_level(pin::prog));
    EXPECT_TRUE(sim.pin_level(pin::rdy));
    for (int p : pin::data) EXPECT_TRUE(sim.pin_level(p)) << "P0 released, pin " << p;
    for (int p : pin::address) EXPECT_FALSE(sim.pin_level(p)) << "address low, pin " << p;
    for (int p : pin::mode) EXPECT_FALSE(sim.pin_level(p)) << "mode low, pin " << p;

    socket_power(0);
    EXPECT_EQ(power_events(), up + " XTAL- VPP- RST- VCC-");
    for (int p = 1; p <= 40; ++p) EXPECT_LT(sim.pin_voltage(p), 0.1) << "pin " << p;
    EXPECT_EQ(sim.socket().clock_hz(pin::xtal1), 0.0);
    EXPECT_EQ(card_shadow.vcc_level, 0);
    EXPECT_EQ(card_shadow.vop_level, 0);
}

TEST_F(Parallel, ProgramPages_CodePagesWithTheCodeModeThenDataPagesWithTheDataMode) {
    PulseRecorder& recorder = insert_recorder();
    for (uint32_t a = 0; a < 0x3800; ++a) buffer_base[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
    working_set.pulse[kPulseCodeWrite] = 3;
    working_set.pulse[kPulseDataWrite] = 9;
    socket_power(50);
    ASSERT_EQ(program_pages(), 1);
    socket_power(0);

    const std::vector<PulseRecorder::Pulse>& pulses = recorder.pulses;
    ASSERT_EQ(pulses.size(), 0x3800u);
    int code_pages = 0, data_pages = 0;
    for (uint32_t i = 0; i < pulses.size(); ++i) {
        const bool data = i >= 0x3000;
        const PulseRecorder::Pulse& p = pulses[i];
        ASSERT_EQ(p.mode, data ? 0x1A : 0x1E) << i;
        ASSERT_EQ(p.address, data ? i - 0x3000 : i) << i;
        ASSERT_EQ(p.data, buffer_base[i]) << i;
        if (i == 0) continue;
        // A page goes out as one burst; between two pages the pause and the ready wait.
        const uint64_t gap = p.start_us - pulses[i - 1].start_us;
        const bool first_of_page = data ? (i - 0x3000) % 32 == 0 : i % 64 == 0;
        if (first_of_page) {
            EXPECT_GE(gap, 1000u) << i;
            ++(data ? data_pages : code_pages);
        } else {
            EXPECT_LT(gap, 300u) << i;
        }
    }
    EXPECT_EQ(code_pages + 1, 192);
    EXPECT_EQ(data_pages, 64);
    // The first data byte goes with the data pulse width.
    EXPECT_GT(pulses[0x3000].width_us, pulses[0x2FFF].width_us + 4);
    EXPECT_EQ(pulses[0x3001].width_us, pulses[0x3000].width_us);
    EXPECT_EQ(screen_text(6, 74, 4), "3800") << "COUNTER at the end";
}

TEST_F(Parallel, ReadData_BitZeroComesFromPin39) {
    PulseRecorder& recorder = insert_recorder();
    socket_power(50);
    set_data(0xFF);
    set_mode(kModeReadCode);
    recorder.answer = 0xA5;
    EXPECT_EQ(read_data(), 0xA5);
    recorder.answer = 0x01;
    set_mode(kModeReadData);
    EXPECT_EQ(read_data(), 0x01);
    EXPECT_TRUE(sim.pin_level(39));
    socket_power(0);
}

TEST_F(Parallel, WaitReady_GivesUpAfterFiveHundredPollsOfOneHundredMicroseconds) {
    PulseRecorder& recorder = insert_recorder();
    socket_power(50);
    recorder.ready = false;
    set_mode(kModeWriteCode);  // the recorder looks at its pins again
    sim.set_tracing(true);
    const uint64_t start = now_us();
    EXPECT_EQ(wait_ready(50), 0);
    const uint64_t waited = now_us() - start;
    EXPECT_GE(waited, 50'000u);
    EXPECT_LT(waited, 52'500u);
    size_t rdy_reads = 0;
    uint8_t index = 0;
    for (const sim::PortAccess& access : sim.trace()) {
        if (access.write && access.port == io_base) index = access.value;
        if (!access.write && access.port == io_base + 2 && index == 0xE1) ++rdy_reads;
    }
    EXPECT_EQ(rdy_reads, 501u) << "500 polls and the result";
    recorder.ready = true;
    set_mode(0);
    EXPECT_EQ(wait_ready(50), 1);
    socket_power(0);
}

// The pull-up holds RDY/BSY high where nothing takes a write: the wait of a write tells
// that apart from a write that ended, with the same port accesses.
TEST_F(Parallel, WaitWrite_OneAfterABusySpellZeroWhenStillBusyNotTakenWhenNeverBusy) {
    PulseRecorder& recorder = insert_recorder();
    socket_power(50);
    set_mode(kModeWriteCode);
    prog_pulse(2);
    EXPECT_EQ(wait_write(50), 1);
    EXPECT_EQ(wait_write(50), kWriteNotTaken) << "no write since";
    EXPECT_EQ(wait_ready(50), 1) << "the plain wait takes the line as it reads";
    recorder.ready = false;
    set_mode(0);
    EXPECT_EQ(wait_write(1), 0);
    socket_power(0);
}

TEST_F(Parallel, SetAddress_DataMemoryIsCountedFromItsStart) {
    insert_part();
    socket_power(50);
    for (uint32_t address : {0x0000u, 0x2FFFu, 0x3000u, 0x37FFu, 0x1555u}) {
        current_address = address;
        set_address();
        uint32_t on_pins = 0;
        for (size_t i = 0; i < pin::address.size(); ++i)
            if (sim.pin_level(pin::address[i])) on_pins |= 1u << i;
        EXPECT_EQ(on_pins, address % 0x3000) << std::hex << address;
        EXPECT_FALSE(sim.pin_level(27));
        EXPECT_FALSE(sim.pin_level(28));
    }
    socket_power(0);
}

// Only a pin with a VOP switch can take the programming voltage; for any other the
// user wires socket pin 1 to it.
TEST_F(Parallel, VppPinWithoutAVopSwitch_AsksForAWireFromPinOne) {
    insert_recorder();
    struct Case {
        int vpp;
        bool reachable;
    };
    const Case cases[] = {{1, true},  {2, false},  {3, false},  {5, true},  {8, false},
                          {31, true}, {32, true},  {33, false}, {36, true}, {40, false}};
    for (const Case& c : cases) {
        console_reset();
        const int bells = keys.bells();
        working_set_load(kAt89s8253);
        working_set.vpp_pin = static_cast<uint8_t>(c.vpp);
        socket_power(50);
        const std::string notice = "Connect pin 1 to " + std::to_string(c.vpp);
        if (c.reachable) {
            EXPECT_EQ(screen_text(24, 42, 17), std::string(17, ' ')) << c.vpp;
            EXPECT_EQ(working_set.vpp_pin, c.vpp);
        } else {
            EXPECT_EQ(screen_text(24, 42, static_cast<int>(notice.size())), notice);
            EXPECT_EQ(screen_cell(42, 24).attr, 0x4F) << c.vpp;
            EXPECT_EQ(keys.bells() - bells, 3) << c.vpp;
            EXPECT_EQ(working_set.vpp_pin, 1) << c.vpp;
        }
        const bool pin1_on_vop = card_shadow.vop[0] & 0x01;
        EXPECT_EQ(pin1_on_vop, !c.reachable || c.vpp == 1) << c.vpp;
        socket_power(0);
    }
}

}  // namespace
}  // namespace lw::test
