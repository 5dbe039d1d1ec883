// One program run's socket: the default part until one is inserted, the part saved
// only when it changed, and the pins and fault log recorded for latchsim.
#include <unistd.h>

#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "sim/socket.h"
#include "tests/sim/store_fixture.h"

namespace lw::sim::test {
namespace {

class SessionTest : public StoreTest {
public:
    // A run's session with its programmer, as start-up makes them.
    struct Run {
        SocketSession session;
        std::unique_ptr<SimProgrammer> sim;
        Run(const std::string& dir, const char* default_part, bool expect_loaded = true)
            : session(dir, "flashsec") {
            std::string why;
            EXPECT_EQ(session.load(default_part, why), expect_loaded) << why;
            sim = std::make_unique<SimProgrammer>(session.options(false));
            session.insert_into(*sim);
        }
        void save() {
            std::string why;
            EXPECT_TRUE(session.save(*sim, why)) << why;
        }
    };
};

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
        Run run(dir, "Am29LV010B");
        ASSERT_TRUE(run.sim->part()->set_state("protect", "00010000"));
        run.save();
    }
    Run later(dir, "MX29F040");  // another program finds the part the first one left
    EXPECT_EQ(later.sim->part()->type_name(), "Am29LV010B");
    EXPECT_EQ(later.sim->part()->state().at("protect"), "00010000");
}

TEST_F(SessionTest, RemovedSocket_ProgramsFindNothingInIt) {
    std::string why;
    ASSERT_TRUE(store_save(dir, SocketContents::Empty, {}, nullptr, why)) << why;
    Run run(dir, "Am29LV010B");
    EXPECT_EQ(run.sim->part(), nullptr);
}

TEST_F(SessionTest, CardSettingsOfTheStoreSetTheProgrammersSwitches) {
    std::string why;
    ASSERT_TRUE(store_save(dir, SocketContents::Default, {.base = 0x280, .board = Board::PcBased},
                           nullptr, why));
    Run run(dir, "Am29F010");
    SimProgrammer::Options options = run.session.options(true);
    EXPECT_EQ(options.base, 0x280);
    EXPECT_EQ(options.board, Board::PcBased);
    EXPECT_TRUE(options.realtime);
}

TEST_F(SessionTest, APartThatDidNotChangeIsNotWrittenAgain) {
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    save_part(*part);
    Run run(dir, "Am29LV010B");
    // Meanwhile latchsim moves the card; an unchanged part must not undo that.
    std::string why;
    SocketState state = load_ok();
    ASSERT_TRUE(store_save(dir, SocketContents::Inserted, {.base = 0x200}, state.part.get(), why));
    run.save();
    EXPECT_EQ(load_ok().card.base, 0x200);
}

TEST_F(SessionTest, AStateThatDoesNotLoad_RunsWithAnEmptySocket) {
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    save_part(*part);
    edit_ini("part = Am29F010", "part = Am29F011");
    Run run(dir, "Am29LV010B", false);
    EXPECT_EQ(run.sim->part(), nullptr);
    run.save();  // the spoiled state is left for the user to see
    EXPECT_NE(read("socket.ini").find("Am29F011"), std::string::npos);
}

TEST_F(SessionTest, AnUnknownDefaultPartIsReported) {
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
        ASSERT_EQ(store_holder(dir, holder, why), 1) << why;
        EXPECT_EQ(holder.program, "flashsec");
        EXPECT_EQ(holder.pid, getpid());
        StoreChange change;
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
    EXPECT_TRUE(second.save(sim, why)) << why;
    EXPECT_EQ(read("lastrun.ini"), last_run);
}

TEST_F(SessionTest, ARunThatSavedNothing_LeavesNoStateDirectoryBehind) {
    {
        SocketSession session(dir, "flashsec");
        std::string why;
        ASSERT_TRUE(session.load("Am29F010", why)) << why;
        EXPECT_TRUE(std::filesystem::exists(file("lock")));  // held while the run lasts
    }
    EXPECT_FALSE(std::filesystem::exists(temp.path() + "/state"));
}

TEST_F(SessionTest, LastRun_RecordsPinsAndFaultLogForProbeAndFaults) {
    Run run(dir, "Am29F010");
    ports_set(run.sim.get());
    clock_set(&run.sim->clock());
    card_reset();
    // VCC (5.0 V) onto the part's supply pin 32, socket pin 36.
    supply_set(VCC_LEVEL, 50);
    delay_us(sim::Socket::kSupplySettledUs);
    pin_set(36, VCC, 1);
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
    EXPECT_GT(last.pins[35].volts, 4.5);
    EXPECT_TRUE(last.pins[35].level);
    EXPECT_EQ(last.switched.what, "VCC on pin 36 (5.0 V)");
    EXPECT_EQ(last.switched.pins, std::vector<int>{36});
    EXPECT_EQ(last.time_us, run.sim->clock().now_us());
    ASSERT_EQ(last.faults.size(), 1u);
    EXPECT_EQ(last.faults[0].pins, (std::vector<int>{5, 16}));
    EXPECT_EQ(last.faults[0].what, "short");
    EXPECT_EQ(last.fault_count, 1u);
}

TEST_F(SessionTest, LastRun_NoProgramYetIsNotAnError) {
    LastRun last;
    std::string why;
    EXPECT_EQ(store_load_last_run(dir, last, why), 0);
}

TEST_F(SessionTest, LastRun_KeepsTheFirstFaultsOfALongLogAndTheirCount) {
    LastRun run;
    run.program = "hwtest";
    run.pins.resize(40);
    for (size_t i = 0; i < kKeptFaults + 5; ++i) run.faults.push_back({i, {1}, "contention"});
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
    write("lastrun.ini", "[pins]\n1 = lots\n");
    LastRun loaded;
    EXPECT_EQ(store_load_last_run(dir, loaded, why), -1);
    EXPECT_NE(why.find("lastrun.ini"), std::string::npos) << why;
}

}  // namespace
}  // namespace lw::sim::test
