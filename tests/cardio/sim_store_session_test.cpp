// One program run's socket: the default part until one is inserted, the part saved
// only when it changed, and the pins and fault log recorded for latchsim.
#include <unistd.h>

#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "sim/card.h"
#include "sim/socket.h"
#include "tests/sim/store_fixture.h"

namespace lw::sim::test {
namespace {

// Each test plays one or more program runs against the state directory that StoreTest provides in
// dir. A test that needs what a run left behind closes that run's scope first, because a session
// holds the socket for as long as it lives.
class SessionTest : public StoreTest {
public:
    // A run's session with its programmer, as start-up makes them.
    struct Run {
        // Declared before sim, so it is built first and destroyed last: the programmer's options
        // come from the loaded session, and the socket stays held until the programmer is gone.
        SocketSession session;
        std::unique_ptr<SimProgrammer> sim;
        // expect_loaded is false for a store that must fail to load; construction still goes on,
        // since such a run works with an empty socket.
        Run(const std::string& dir, const char* default_part, bool expect_loaded = true)
            : session(dir, "flashsec") {
            std::string why;
            EXPECT_EQ(session.load(default_part, why), expect_loaded) << why;
            sim = std::make_unique<SimProgrammer>(session.options(false));
            session.insert_into(*sim);
        }
        // Saving is a step of its own. A Run that goes out of scope without it writes neither the
        // part nor the last-run record.
        void save() {
            std::string why;
            EXPECT_TRUE(session.save(*sim, why)) << why;
        }
    };
};

// The second pass is the real check: had the first run's save stored its untouched part, the
// MX29F040 run would find an Am29LV010B.
TEST_F(SessionTest, NothingInserted_EachProgramFindsAFreshPartOfItsOwnDefaultType) {
    for (const char* type : {"Am29LV010B", "MX29F040"}) {
        Run run(dir, type);
        Part* part = run.sim->part();
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->type_name(), type);
        const Memory& flash = part->memories()[0];
        EXPECT_EQ(std::count(flash.bytes.begin(), flash.bytes.end(), flash.erased),
                  static_cast<long>(flash.bytes.size()));
        run.save();  // untouched: it stays each program's own part
    }
    EXPECT_EQ(load_ok().contents, SocketContents::Default);
}

TEST_F(SessionTest, ADefaultPartJoinsTheStoreOnceARunChangesIt) {
    {
        // A changed protect state is enough to make the part differ from a fresh one; no flash
        // byte is touched.
        Run run(dir, "Am29LV010B");
        ASSERT_TRUE(run.sim->part()->set_state("protect", "00010000"));
        run.save();
    }
    // The first run had to end before this line, or this session would be refused and its socket
    // left empty.
    Run later(dir, "MX29F040");  // another program finds the part the first one left
    EXPECT_EQ(later.sim->part()->type_name(), "Am29LV010B");
    EXPECT_EQ(later.sim->part()->state().at("protect"), "00010000");
}

TEST_F(SessionTest, RemovedSocket_ProgramsFindNothingInIt) {
    std::string why;
    // Empty is a choice kept in the store, unlike Default, so the default part named by the next
    // run must not fill the socket.
    ASSERT_TRUE(store_save(dir, SocketContents::Empty, {}, nullptr, why)) << why;
    Run run(dir, "Am29LV010B");
    EXPECT_EQ(run.sim->part(), nullptr);
}

TEST_F(SessionTest, CardSettingsOfTheStoreSetTheProgrammersSwitches) {
    std::string why;
    ASSERT_TRUE(store_save(dir, SocketContents::Default, {.base = 0x280, .board = Board::PcBased},
                           nullptr, why));
    Run run(dir, "Am29F010");
    // The argument comes back as options.realtime, while base and board come from the store.
    SimProgrammer::Options options = run.session.options(true);
    EXPECT_EQ(options.base, 0x280);
    EXPECT_EQ(options.board, Board::PcBased);
    EXPECT_TRUE(options.realtime);
}

TEST_F(SessionTest, CardFaultsOfTheStoreBreakTheProgrammersDrivers) {
    std::string why;
    // Two different faults on two pins, followed through the session's options, the simulated card
    // and, for the stuck pin 12, the level read at the socket.
    const CardFaults broken{.stuck_low = pin_bit(12), .switches_open = pin_bit(36)};
    ASSERT_TRUE(store_save(dir, SocketContents::Empty, {.faults = broken}, nullptr, why)) << why;
    Run run(dir, "Am29F010");
    EXPECT_EQ(run.session.options(false).card_faults, broken);
    EXPECT_EQ(run.sim->card().faults(), broken);
    EXPECT_FALSE(run.sim->pin_level(12));
}

// The hardware test wants nothing in the socket: without a default part a socket that
// nothing was inserted into stays empty, and that is no failure.
TEST_F(SessionTest, NoDefaultPart_TheSocketStaysEmpty) {
    Run run(dir, nullptr);
    EXPECT_EQ(run.sim->part(), nullptr);
    EXPECT_EQ(load_ok().contents, SocketContents::Default);
}

TEST_F(SessionTest, APartThatDidNotChangeIsNotWrittenAgain) {
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    save_part(*part);
    Run run(dir, "Am29LV010B");
    // Meanwhile latchsim moves the card; an unchanged part must not undo that.
    std::string why;
    SocketState state = load_ok();
    // store_save succeeds even though the run holds the socket; it is StoreChange::begin that
    // turns a second user away. The part is passed back as loaded, so only the card's base
    // differs.
    ASSERT_TRUE(store_save(dir, SocketContents::Inserted, {.base = 0x200}, state.part.get(), why));
    run.save();
    // A run that wrote its part again would also write the card settings it loaded at its start,
    // and 0x200 would be lost.
    EXPECT_EQ(load_ok().card.base, 0x200);
}

TEST_F(SessionTest, AStateThatDoesNotLoad_RunsWithAnEmptySocket) {
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    save_part(*part);
    // Am29F011 is no known type, so the load fails on a file that is otherwise well formed.
    edit_ini("part = Am29F010", "part = Am29F011");
    Run run(dir, "Am29LV010B", false);
    // The default part must not step in here: a save could then replace the user's stored part
    // with a blank one.
    EXPECT_EQ(run.sim->part(), nullptr);
    run.save();  // the spoiled state is left for the user to see
    EXPECT_NE(read("socket.ini").find("Am29F011"), std::string::npos);
}

TEST_F(SessionTest, AnUnknownDefaultPartIsReported) {
    // A bare session instead of a Run, because Run keeps the reason text to itself and this test
    // checks it.
    SocketSession session(dir, "flashsec");
    std::string why;
    EXPECT_FALSE(session.load("Am29F999", why));
    EXPECT_NE(why.find("Am29F999"), std::string::npos) << why;
}

TEST_F(SessionTest, ARunHoldsTheSocketUntilItEnds) {
    SocketHolder holder;
    std::string why;
    {
        Run run(dir, "Am29F010");
        // store_holder returns 1 with holder filled in while the socket is held, and 0 when it is
        // free.
        ASSERT_EQ(store_holder(dir, holder, why), 1) << why;
        EXPECT_EQ(holder.program, "flashsec");
        EXPECT_EQ(holder.pid, getpid());
        StoreChange change;
        // begin returns 0 when someone else holds the socket and 1 once the change has it. The
        // hold also works between two users within one process, which these tests depend on.
        EXPECT_EQ(change.begin(dir, holder, why), 0);
        EXPECT_EQ(holder_text(holder), "flashsec (pid " + std::to_string(getpid()) + ")");
        run.save();
    }
    EXPECT_EQ(store_holder(dir, holder, why), 0) << why;
    StoreChange change;
    EXPECT_EQ(change.begin(dir, holder, why), 1) << why;
}

TEST_F(SessionTest, ASecondProgramWhileOneHoldsTheSocket_FindsItEmptyAndSavesNothing) {
    Run first(dir, "Am29F010");
    // Saved first so that lastrun.ini exists and the second program has something it could wrongly
    // overwrite.
    first.save();
    const std::string last_run = read("lastrun.ini");

    SocketSession second(dir, "picsec");
    std::string why;
    EXPECT_FALSE(second.load("Am29LV010B", why));
    EXPECT_NE(why.find("held by flashsec (pid " + std::to_string(getpid()) + ")"), std::string::npos)
        << why;
    EXPECT_NE(why.find("the socket is empty"), std::string::npos) << why;
    SimProgrammer sim(second.options(false));
    second.insert_into(sim);
    EXPECT_EQ(sim.part(), nullptr);
    // Having nothing to save is a success, so a program that was refused the socket does not end
    // with a second error.
    EXPECT_TRUE(second.save(sim, why)) << why;
    EXPECT_EQ(read("lastrun.ini"), last_run);
}

TEST_F(SessionTest, ARunThatSavedNothing_LeavesNoStateDirectoryBehind) {
    {
        SocketSession session(dir, "flashsec");
        std::string why;
        ASSERT_TRUE(session.load("Am29F010", why)) << why;
        // Taking the lock creates the state directory, so ending the session has to remove both
        // when nothing was saved.
        EXPECT_TRUE(std::filesystem::exists(file("lock")));  // held while the run lasts
    }
    EXPECT_FALSE(std::filesystem::exists(temp.path() + "/state"));
}

TEST_F(SessionTest, LastRun_RecordsPinsAndFaultLogForProbeAndFaults) {
    Run run(dir, "Am29F010");
    // The card functions work through global port and clock pointers. They are pointed at this
    // run's programmer here and must be cleared before the Run is destroyed.
    ports_set(run.sim.get());
    clock_set(&run.sim->clock());
    card_reset();
    // VCC (5.0 V) onto the part's supply pin 32, socket pin 36.
    supply_set(VCC_LEVEL, 50);
    // The delay passes on the simulator's clock and lets VCC settle before the switch connects it
    // to the pin.
    delay_us(sim::Socket::kSupplySettledUs);
    pin_set(36, VCC, 1);
    // Logged directly instead of provoked. The record must hold this one fault alone, so the steps
    // above may not cause any.
    run.sim->socket().log_fault({5, 16}, "short");
    run.save();
    ports_set(nullptr);
    clock_set(nullptr);

    LastRun last;
    std::string why;
    ASSERT_EQ(store_load_last_run(dir, last, why), 1) << why;
    EXPECT_EQ(last.program, "flashsec");
    EXPECT_EQ(last.part, "Am29F010");
    EXPECT_EQ(last.part_pin_count, 32);
    ASSERT_EQ(last.pins.size(), 40u);
    EXPECT_NEAR(last.pins[35].volts, run.sim->pin_voltage(36), 0.001);
    // Without this bound the comparison above would also pass with both voltages at zero.
    EXPECT_GT(last.pins[35].volts, 4.5);
    EXPECT_TRUE(last.pins[35].level);
    EXPECT_EQ(last.time_us, run.sim->clock().now_us());
    ASSERT_EQ(last.faults.size(), 1u);
    EXPECT_EQ(last.faults[0].pins, (std::vector<int>{5, 16}));
    EXPECT_EQ(last.faults[0].what, "short");
    EXPECT_EQ(last.fault_count, 1u);
}

// The meter's record: the supplies at the board connector, and per pin what holds it
// and an oscillator's frequency.
TEST_F(SessionTest, LastRun_RecordsTheSuppliesAndWhatHoldsEachPin) {
    Run run(dir, "Am29F010");
    ports_set(run.sim.get());
    clock_set(&run.sim->clock());
    card_reset();
    card_idle();
    supply_set(VCC_LEVEL, 50);
    supply_set_raw(VHH_LEVEL, 153);
    supply_set(VOP_LEVEL, 210);
    pin_set(36, VCC, 1);                // the part's supply pin
    card_write(OTHER, 0, 0x08);         // the oscillator on pin 2
    run.save();
    ports_set(nullptr);
    clock_set(nullptr);

    LastRun last;
    std::string why;
    ASSERT_EQ(store_load_last_run(dir, last, why), 1) << why;
    // The supplies are recorded ahead of the switches, 0.6 V above the level asked for at the pin:
    // 50 tenths gives code 140, and 140 steps of 0.04 V are 5.6 V. VHH was set raw, so its 15.3 V
    // has nothing added.
    EXPECT_DOUBLE_EQ(last.supplies.vcc, 5.6);
    EXPECT_DOUBLE_EQ(last.supplies.vhh, 15.3);
    EXPECT_DOUBLE_EQ(last.supplies.vop, 21.6);
    ASSERT_EQ(last.pins.size(), 40u);
    EXPECT_EQ(last.pins[35].held_by, "VCC switch");
    // The pins are stored from index 0, so this is socket pin 20.
    EXPECT_EQ(last.pins[19].held_by, "ground");
    EXPECT_EQ(last.pins[1].held_by, "oscillator");
    EXPECT_EQ(last.pins[1].clock_hz, 2e6);
    EXPECT_EQ(last.pins[2].held_by, "open");
    EXPECT_EQ(last.pins[0].held_by, "pull-up");
    EXPECT_EQ(last.pins[0].clock_hz, 0.0);
}

// A loop that polls for a key saves at most once an interval, and only what changed.
TEST_F(SessionTest, PacedSave_AtMostOnceAnInterval) {
    Run run(dir, nullptr);
    // Reads the record back from disk, so it shows what was last saved and not what the card holds
    // now.
    auto pin_12 = [&] {
        LastRun last;
        std::string why;
        EXPECT_EQ(store_load_last_run(dir, last, why), 1) << why;
        return last.pins.size() == 40 ? last.pins[11].held_by : "";
    };
    // Selects latch 1 on the index port and then writes its data. Bit 0 is pin 9, so 0xF7, with
    // bit 3 clear, pulls pin 12 low.
    auto ttl_1 = [&](uint8_t value) {
        run.sim->out8(0x2E0, 0xE1);
        run.sim->out8(0x2E2, value);
    };
    constexpr uint64_t kInterval = SocketSession::kPacedSaveIntervalUs;
    std::string why;
    ttl_1(0xFF);
    ASSERT_TRUE(run.session.save_paced(*run.sim, 5'000'000, why)) << why;
    EXPECT_EQ(pin_12(), "pull-up");
    ttl_1(0xF7);  // pin 12 low
    // One microsecond short of the interval: the call still returns true, but the file keeps the
    // older state.
    ASSERT_TRUE(run.session.save_paced(*run.sim, 5'000'000 + kInterval - 1, why)) << why;
    EXPECT_EQ(pin_12(), "pull-up") << "saved before its interval";
    // The interval counts as over when exactly kInterval has passed.
    ASSERT_TRUE(run.session.save_paced(*run.sim, 5'000'000 + kInterval, why)) << why;
    EXPECT_EQ(pin_12(), "TTL");
}

TEST_F(SessionTest, LastRun_NoProgramYetIsNotAnError) {
    LastRun last;
    std::string why;
    // Three results are told apart: 1 for a record read, 0 for none yet, -1 for one that cannot be
    // read.
    EXPECT_EQ(store_load_last_run(dir, last, why), 0);
}

TEST_F(SessionTest, LastRun_KeepsTheFirstFaultsOfALongLogAndTheirCount) {
    LastRun run;
    run.program = "hwtest";
    run.pins.resize(40);
    for (size_t i = 0; i < kKeptFaults + 5; ++i) run.faults.push_back({i, {1}, "contention"});
    // The count is stored apart from the list, so the full total of kKeptFaults + 5 survives when
    // the list is cut to kKeptFaults.
    run.fault_count = run.faults.size();
    std::string why;
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;
    LastRun loaded;
    ASSERT_EQ(store_load_last_run(dir, loaded, why), 1) << why;
    EXPECT_EQ(loaded.faults.size(), kKeptFaults);
    EXPECT_EQ(loaded.fault_count, kKeptFaults + 5);
}

TEST_F(SessionTest, LastRun_AnUnreadableRecordIsReported) {
    LastRun run;
    run.pins.resize(40);
    std::string why;
    ASSERT_TRUE(store_save_last_run(dir, run, why));
    // Replaces the good record with one whose pin value is not a number.
    write("lastrun.ini", "[pins]\n1 = lots\n");
    LastRun loaded;
    EXPECT_EQ(store_load_last_run(dir, loaded, why), -1);
    EXPECT_NE(why.find("lastrun.ini"), std::string::npos) << why;
}

}  // namespace
}  // namespace lw::sim::test
