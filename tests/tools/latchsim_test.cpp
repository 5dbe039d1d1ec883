// latchsim's subcommands on a small part, their usage and state errors.
#include "tests/tools/latchsim_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace lw::sim::test {
namespace {

TEST_F(LatchsimTest, Help_EveryCommandDescribesItselfAndSucceeds) {
    for (const char* command :
         {"list", "insert", "remove", "show", "dump", "card", "fault", "faults", "probe"}) {
        Result result = latchsim({command, "--help"});
        EXPECT_EQ(result.status, kLatchsimOk) << command;
        EXPECT_TRUE(contains(result.out, std::string("usage: latchsim ") + command)) << result.out;
        EXPECT_TRUE(result.err.empty()) << result.err;
    }
    Result overview = latchsim({"--help"});
    EXPECT_EQ(overview.status, kLatchsimOk);
    EXPECT_TRUE(contains(overview.out, "probe [PIN]")) << overview.out;
    EXPECT_TRUE(contains(overview.out, dir)) << overview.out;
    EXPECT_FALSE(std::filesystem::exists(dir));  // help touches no state
}

TEST_F(LatchsimTest, Version_NamesTheProjectVersionAndTouchesNoState) {
    Result result = latchsim({"--version"});
    EXPECT_EQ(result.status, kLatchsimOk);
    EXPECT_EQ(result.out, "latchsim (Latchwork) " LATCHWORK_VERSION "\n");
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(LatchsimTest, Usage_ErrorsExitWithOneAndSayWhatWasWrong) {
    struct Case {
        std::initializer_list<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "usage: latchsim COMMAND"},
        {{"explode"}, "unknown command explode"},
        {{"list", "extra"}, "no arguments"},
        {{"insert"}, "which part"},
        {{"insert", "Am29F999"}, "unknown part Am29F999"},
        {{"insert", "Am29F010", "Am29F020"}, "one part at a time"},
        {{"insert", "Am29F010", "--image"}, "--image needs a value"},
        {{"insert", "Am29F010", "--memory", "flash"}, "NAME=FILE"},
        {{"insert", "Am29F010", "--memory", "eeprom=x.bin"}, "has no memory eeprom"},
        {{"insert", "Am29F010", "--verbose"}, "unknown option --verbose"},
        {{"dump", "flash"}, "a memory and a file"},
        {{"card", "--base"}, "expected --base"},
        {{"card", "--base", "0x1F0"}, "0x200..0x2F0"},
        {{"card", "--base", "0x300"}, "0x200..0x2F0"},
        {{"card", "--base", "0x2E8"}, "0x200..0x2F0"},
        {{"card", "--base", "zz"}, "0x200..0x2F0"},
        {{"card", "--board", "kavro9"}, "kavro7 or pcbased"},
        {{"card", "--stuck"}, "expected --base"},
        {{"card", "--stuck", "41=0"}, "PIN=0 or PIN=1"},
        {{"card", "--stuck", "5=2"}, "PIN=0 or PIN=1"},
        {{"card", "--switch-open", "0"}, "1..40"},
        {{"card", "--mend"}, "--switch-open PIN or --clear"},
        {{"probe", "0"}, "1..40"},
        {{"probe", "41"}, "1..40"},
        {{"probe", "1", "2"}, "1..40"},
        {{"probe", " +5"}, "1..40"},
        {{"faults", "now"}, "no arguments"},
    };
    for (const Case& c : cases) {
        Result result = latchsim(c.args);
        EXPECT_EQ(result.status, kLatchsimUsage) << result.err;
        EXPECT_TRUE(contains(result.err, c.says)) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/socket.ini"));  // nothing was changed
}

TEST_F(LatchsimTest, List_ShowsEveryKnownPartWithPackageAndMemories) {
    std::string out = ok({"list"});
    EXPECT_TRUE(contains(out, "Am29F010       DIP32    flash 128 KiB (erased 0xFF)")) << out;
    EXPECT_TRUE(contains(out, "MX29F040       DIP32    flash 512 KiB")) << out;
    for (const PartModel& model : part_models()) EXPECT_TRUE(contains(out, model.name)) << model.name;
}

TEST_F(LatchsimTest, Insert_PutsAFreshPartWithAnImageAndShowSumsIt) {
    std::string image = write_file("img.bin", std::string(16, '\0'));
    std::string out = ok({"insert", "am29f010", "--image", image});
    EXPECT_TRUE(contains(out, "inserted Am29F010 (DIP32) at socket pins 5-36")) << out;
    EXPECT_TRUE(contains(out, "16 bytes from " + image + ", the other 131056 erased")) << out;

    SocketState state = stored();
    ASSERT_EQ(state.contents, SocketContents::Inserted);
    const std::vector<uint8_t>& flash = state.part->memories()[0].bytes;
    EXPECT_EQ(std::count(flash.begin(), flash.begin() + 16, 0), 16);
    EXPECT_EQ(std::count(flash.begin() + 16, flash.end(), 0xFF), 131056);

    std::string show = ok({"show"});
    EXPECT_TRUE(contains(show, "socket:  Am29F010 (DIP32) at socket pins 5-36")) << show;
    EXPECT_TRUE(contains(show, "flash     131072 bytes  checksum F010  crc32 1E7CCE0E  erased 131056 of 131072 bytes (99%)"))
        << show;
    EXPECT_TRUE(contains(show, "state:   protect = 00000000")) << show;
    EXPECT_TRUE(contains(show, "damaged: no")) << show;
    EXPECT_TRUE(contains(show, "faults:  none")) << show;
    EXPECT_TRUE(contains(show, "card:    base 0x2E0, board kavro7")) << show;
}

TEST_F(LatchsimTest, Insert_NamedMemoryAndReplacingThePartKeepsTheCard) {
    ok({"card", "--base", "0x220", "--board", "pcbased"});
    std::string image = write_file("pattern.bin", std::string("\x01\x02\x03", 3));
    ok({"insert", "Am29F010", "--image", write_file("zero.bin", std::string(8, '\0'))});
    ok({"insert", "MX29F010", "--memory", "FLASH=" + image});
    SocketState state = stored();
    EXPECT_EQ(state.part->type_name(), "MX29F010");
    EXPECT_EQ(state.part->memories()[0].bytes[0], 1);
    EXPECT_EQ(state.part->memories()[0].bytes[3], 0xFF);  // nothing of the old part
    EXPECT_EQ(state.card.base, 0x220);
    EXPECT_EQ(state.card.board, Board::PcBased);
}

TEST_F(LatchsimTest, Insert_AnImageThatDoesNotFitOrCannotBeReadIsAStateError) {
    Result big = latchsim({"insert", "Am29F010", "--image", write_file("big.bin", std::string(0x20001, 'x'))});
    EXPECT_EQ(big.status, kLatchsimStateError);
    EXPECT_TRUE(contains(big.err, "has 131073 bytes, flash holds 131072")) << big.err;
    Result missing = latchsim({"insert", "Am29F010", "--image", temp.file("none.bin")});
    EXPECT_EQ(missing.status, kLatchsimStateError);
    EXPECT_TRUE(contains(missing.err, "cannot read")) << missing.err;
    EXPECT_EQ(stored().contents, SocketContents::Default);  // the socket is untouched
}

TEST_F(LatchsimTest, Remove_LeavesAnEmptySocketThatDiffersFromNoneInsertedYet) {
    std::string fresh = ok({"show"});
    EXPECT_TRUE(contains(fresh, "nothing inserted yet")) << fresh;
    ok({"insert", "Am29F010"});
    std::string out = ok({"remove"});
    EXPECT_TRUE(contains(out, "removed Am29F010")) << out;
    EXPECT_EQ(stored().contents, SocketContents::Empty);
    std::string show = ok({"show"});
    EXPECT_TRUE(contains(show, "socket:  empty")) << show;
    EXPECT_TRUE(contains(ok({"remove"}), "the socket is empty"));
}

TEST_F(LatchsimTest, Dump_WritesTheMemoryAsRawBinary) {
    std::string image = std::string("\x00\x11\x22\x33", 4);
    ok({"insert", "Am29F010", "--image", write_file("in.bin", image)});
    std::string out_file = temp.file("out.bin");
    std::string out = ok({"dump", "flash", out_file});
    EXPECT_TRUE(contains(out, "131072 bytes")) << out;
    std::string dumped = read_file(out_file);
    ASSERT_EQ(dumped.size(), 0x20000u);
    EXPECT_EQ(dumped.substr(0, 4), image);
    EXPECT_EQ(dumped[4], '\xFF');

    Result unknown = latchsim({"dump", "eeprom", out_file});
    EXPECT_EQ(unknown.status, kLatchsimUsage);
    EXPECT_TRUE(contains(unknown.err, "it has flash")) << unknown.err;
    Result unwritable = latchsim({"dump", "flash", temp.file("no/such/dir/out.bin")});
    EXPECT_EQ(unwritable.status, kLatchsimStateError);
    EXPECT_TRUE(contains(unwritable.err, "cannot write")) << unwritable.err;
}

TEST_F(LatchsimTest, PartCommands_WithoutAnInsertedPartAreStateErrors) {
    for (bool removed : {false, true}) {
        if (removed) ok({"remove"});
        for (std::initializer_list<std::string> args :
             {std::initializer_list<std::string>{"dump", "flash", "x.bin"},
              std::initializer_list<std::string>{"fault", "--dead"}}) {
            Result result = latchsim(args);
            EXPECT_EQ(result.status, kLatchsimStateError);
            EXPECT_TRUE(contains(result.err, removed ? "the socket is empty" : "no part has been inserted"))
                << result.err;
        }
    }
}

TEST_F(LatchsimTest, Card_SetsBaseAndBoardAndShowsThem) {
    EXPECT_TRUE(contains(ok({"card"}), "card: base 0x2E0, board kavro7"));
    EXPECT_TRUE(contains(ok({"card", "--base", "0x2f0"}), "card: base 0x2F0, board kavro7"));
    EXPECT_TRUE(contains(ok({"card", "--board", "pcbased"}), "card: base 0x2F0, board pcbased"));
    EXPECT_TRUE(contains(ok({"card", "--base", "200"}), "card: base 0x200"));
    SocketState state = stored();
    EXPECT_EQ(state.contents, SocketContents::Default);  // the card alone inserts nothing
    EXPECT_EQ(state.card.base, 0x200);
    EXPECT_EQ(state.card.board, Board::PcBased);
}

// Broken drivers add up, --clear mends them all, and the part and the switches stay.
TEST_F(LatchsimTest, Card_BrokenDriversAddUpAndClearMendsThem) {
    ok({"insert", "Am29F010"});
    ok({"card", "--base", "0x240"});
    std::string out = ok({"card", "--stuck", "12=0", "--switch-open", "7"});
    EXPECT_TRUE(contains(out, "card: base 0x240, board kavro7; faults: pin 12 stuck at 0; "
                              "supply switches of pin 7 open\n"))
        << out;
    ok({"card", "--stuck", "30=1", "--stuck", "12=1"});
    SocketState state = stored();
    EXPECT_EQ(state.card.faults.stuck_high, pin_bit(12) | pin_bit(30));
    EXPECT_EQ(state.card.faults.stuck_low, 0u);
    EXPECT_EQ(state.card.faults.switches_open, pin_bit(7));
    EXPECT_EQ(state.card.base, 0x240);
    ASSERT_EQ(state.contents, SocketContents::Inserted);
    std::string show = ok({"show"});
    EXPECT_TRUE(contains(show, "card:    base 0x240, board kavro7; faults: pin 12 stuck at 1; "
                               "pin 30 stuck at 1; supply switches of pin 7 open\n"))
        << show;

    EXPECT_TRUE(contains(ok({"card", "--clear", "--switch-open", "36"}),
                         "faults: supply switches of pin 36 open\n"));
    EXPECT_TRUE(contains(ok({"card", "--clear"}), "faults: none\n"));
    EXPECT_FALSE(stored().card.faults.any());
    EXPECT_EQ(stored().part->type_name(), "Am29F010");
}

TEST_F(LatchsimTest, Fault_EachOptionReachesThePartAndClearEndsThem) {
    ok({"insert", "Am29F010"});
    ok({"fault", "--dead"});
    ok({"fault", "--busy-stuck", "--weak", "0x10,32,0x1FFFF"});
    ok({"fault", "--weak-rate", "0.25", "--seed", "7", "--flip-rate", "0.001", "--seed", "0x10"});
    std::string out = ok({"fault", "--protect", "5"});
    EXPECT_TRUE(contains(out, "dead part; busy line stuck; cells that do not program: 0x10,0x20,0x1FFFF"))
        << out;
    EXPECT_TRUE(contains(out, "sector 5 protected")) << out;

    PartFaults faults = stored().part->faults();
    EXPECT_TRUE(faults.dead);
    EXPECT_TRUE(faults.busy_stuck);
    EXPECT_EQ(faults.weak_cells, (std::vector<uint32_t>{0x10, 32, 0x1FFFF}));
    EXPECT_EQ(faults.weak_rate, 0.25);
    EXPECT_EQ(faults.weak_seed, 7u);
    EXPECT_EQ(faults.flip_rate, 0.001);
    EXPECT_EQ(faults.flip_seed, 16u);
    EXPECT_EQ(faults.protected_sectors, 1u << 5);
    EXPECT_TRUE(contains(ok({"show"}), "faults:  dead part;"));

    ok({"fault", "--clear", "--flip-rate", "0.5"});
    faults = stored().part->faults();
    EXPECT_FALSE(faults.dead);
    EXPECT_TRUE(faults.weak_cells.empty());
    EXPECT_EQ(faults.flip_rate, 0.5);
    EXPECT_EQ(faults.flip_seed, 1u);
    ok({"fault", "--clear"});
    EXPECT_FALSE(stored().part->faults().any());
    EXPECT_TRUE(contains(ok({"fault"}), "faults of Am29F010: none"));
}

TEST_F(LatchsimTest, Fault_BadValuesAreUsageErrorsAndChangeNothing) {
    ok({"insert", "Am29F010"});
    const std::initializer_list<std::string> cases[] = {
        {"fault", "--seed", "3"},
        {"fault", "--weak", "0x20000"},
        {"fault", "--weak", "1,,2"},
        {"fault", "--weak", " -1"},
        {"fault", "--weak-rate", "1.5"},
        {"fault", "--flip-rate", "-0.1"},
        {"fault", "--protect", "-1"},
        {"fault", "--protect", "8"},  // an Am29F010 has sectors 0..7
        {"fault", "--protect", "99"},
        {"fault", "--protect", "2", "--protect", "8"},
        {"fault", "--dead", "--melt"},
        {"fault", "--weak"},
    };
    for (const auto& args : cases) {
        Result result = latchsim(args);
        EXPECT_EQ(result.status, kLatchsimUsage) << result.err;
    }
    EXPECT_FALSE(stored().part->faults().any());
}

TEST_F(LatchsimTest, Fault_ProtectedSectorsAreThePartsOwnAndAddUp) {
    ok({"insert", "Am29F010"});
    std::string out = ok({"fault", "--protect", "1", "--protect", "3"});
    EXPECT_TRUE(contains(out, "faults of Am29F010: sectors 1, 3 protected")) << out;
    EXPECT_EQ(stored().part->faults().protected_sectors, 0b1010u);
    ok({"fault", "--protect", "7"});  // adds to those already set
    EXPECT_EQ(stored().part->faults().protected_sectors, 0b1000'1010u);
    EXPECT_TRUE(contains(ok({"show"}), "faults:  sectors 1, 3, 7 protected"));

    Result outside = latchsim({"fault", "--protect", "8"});
    EXPECT_EQ(outside.status, kLatchsimUsage);
    EXPECT_TRUE(contains(outside.err, "sector 8 is not one of the 8 sectors of Am29F010 (0..7)"))
        << outside.err;
    EXPECT_EQ(stored().part->faults().protected_sectors, 0b1000'1010u);
}

TEST_F(LatchsimTest, CorruptState_IsReportedOnceAndOnlyReplacingCommandsProceed) {
    ok({"insert", "Am29F010"});
    ok({"card", "--base", "0x240"});
    {
        std::ofstream ini(dir + "/socket.ini", std::ios::app);
        ini << "not an entry\n";
    }
    Result show = latchsim({"show"});
    EXPECT_EQ(show.status, kLatchsimStateError);
    EXPECT_TRUE(contains(show.out, "socket:  empty")) << show.out;
    EXPECT_EQ(std::count(show.err.begin(), show.err.end(), '\n'), 1) << show.err;
    EXPECT_TRUE(contains(show.err, "expected key = value")) << show.err;

    // Saving over the state would lose the part for good: card and fault refuse.
    EXPECT_EQ(latchsim({"card", "--board", "pcbased"}).status, kLatchsimStateError);
    EXPECT_EQ(latchsim({"fault", "--dead"}).status, kLatchsimStateError);
    EXPECT_EQ(latchsim({"dump", "flash", temp.file("x.bin")}).status, kLatchsimStateError);

    // Inserting replaces it.
    Result insert = latchsim({"insert", "Am29F020"});
    EXPECT_EQ(insert.status, kLatchsimOk) << insert.err;
    EXPECT_TRUE(contains(insert.err, "not loaded")) << insert.err;
    EXPECT_EQ(stored().part->type_name(), "Am29F020");
}

TEST_F(LatchsimTest, Faults_ListsTheLastRunsFaultLog) {
    Result none = latchsim({"faults"});
    EXPECT_EQ(none.status, kLatchsimStateError);
    EXPECT_TRUE(contains(none.err, "no program has run")) << none.err;

    LastRun run;
    run.program = "hwtest";
    run.pins.resize(40);
    std::string why;
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;
    EXPECT_TRUE(contains(ok({"faults"}), "the last run of hwtest left no faults"));

    run.faults = {{1'500'000, {5, 16}, "short"}, {2'000'001, {36}, "Am29F010 damaged: VCC over its maximum"}};
    run.fault_count = 7;
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;
    std::string out = ok({"faults"});
    EXPECT_TRUE(contains(out, "fault log of the last run of hwtest (7 faults):")) << out;
    EXPECT_TRUE(contains(out, "    1.500000 s  pins 5, 16: short\n")) << out;
    EXPECT_TRUE(contains(out, "    2.000001 s  pin 36: Am29F010 damaged: VCC over its maximum\n")) << out;
    EXPECT_TRUE(contains(out, "... and 5 more")) << out;
}

// The card keeps the latches the last program left: a part changed while a supply is
// still switched on is logged in that run's record and said on standard error.
TEST_F(LatchsimTest, RemoveAndInsert_InASocketLeftPoweredAreLoggedInTheLastRun) {
    ok({"insert", "Am29F010"});
    LastRun run;
    run.program = "hwtest";
    run.time_us = 1'234'567;
    run.pins.resize(40);
    run.pins[35] = {.volts = 5.0, .level = true, .held_by = "VCC switch"};
    std::string why;
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;

    const Result removed = latchsim({"remove"});
    EXPECT_EQ(removed.status, kLatchsimOk) << removed.err;
    const std::string logged =
        "socket powered while waiting (latchsim remove): VCC switch on pin 36 (5.0 V), as hwtest "
        "left it";
    EXPECT_EQ(removed.err, "latchsim: " + logged + "\n");
    const Result inserted = latchsim({"insert", "MX29F040"});
    EXPECT_EQ(inserted.status, kLatchsimOk) << inserted.err;
    EXPECT_TRUE(contains(inserted.err, "(latchsim insert)")) << inserted.err;
    const std::string faults = ok({"faults"});
    EXPECT_TRUE(contains(faults, "(2 faults)")) << faults;
    EXPECT_TRUE(contains(faults, "    1.234567 s  pin 36: " + logged + "\n")) << faults;

    run.pins[35] = {.volts = 5.0, .level = true, .held_by = "pull-up"};
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;
    EXPECT_EQ(latchsim({"remove"}).err, "") << "a socket left unpowered";
    EXPECT_TRUE(contains(ok({"faults"}), "left no faults"));
}

TEST_F(LatchsimTest, Fault_SlowTakesARateAndItsSeed) {
    ok({"insert", "Am29F040"});
    std::string out = ok({"fault", "--slow", "0.5", "--slow-seed", "9"});
    EXPECT_TRUE(contains(out, "operations at their maximum time at rate 0.5 (seed 9)")) << out;
    PartFaults faults = stored().part->faults();
    EXPECT_EQ(faults.slow_rate, 0.5);
    EXPECT_EQ(faults.slow_seed, 9u);
    ok({"fault", "--slow-seed", "4"});  // a seed alone picks the times of every operation
    EXPECT_EQ(stored().part->faults().slow_seed, 4u);
    EXPECT_EQ(latchsim({"fault", "--slow-seed", "x"}).status, kLatchsimUsage);
    EXPECT_EQ(latchsim({"fault", "--slow", "2"}).status, kLatchsimUsage);
    const std::string help = ok({"fault", "--help"});
    EXPECT_TRUE(contains(help, "--slow R")) << help;
    EXPECT_TRUE(contains(help, "--slow-seed N")) << help;
}

TEST_F(LatchsimTest, Probe_ReadsThePinsAsTheProgramLeftThem) {
    EXPECT_EQ(latchsim({"probe"}).status, kLatchsimStateError);
    LastRun run;
    run.program = "hwtest";
    run.time_us = 2'500'000;
    run.part = "Am29F010";
    run.part_pin_count = 32;
    run.pins.resize(40);
    run.pins[35] = {5.0, true};   // part pin 32, VCC
    run.pins[0] = {12.0, true};   // outside the part
    std::string why;
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;

    EXPECT_EQ(ok({"probe", "36"}), "pin 36: 5.00 V high (Am29F010 pin 32)\n");
    EXPECT_EQ(ok({"probe", "1"}), "pin 1: 12.00 V high\n");
    EXPECT_EQ(ok({"probe", "20"}), "pin 20: 0.00 V low (Am29F010 pin 16)\n");
    std::string all = ok({"probe"});
    EXPECT_TRUE(contains(all, "socket pins as hwtest last left them, at 2.500000 s; Am29F010 at socket pins 5-36"))
        << all;
    EXPECT_TRUE(contains(all, "\n  36    5.00  high   32\n")) << all;
    EXPECT_TRUE(contains(all, "\n  20    0.00  low    16\n")) << all;
    EXPECT_TRUE(contains(all, "\n   4    0.00  low\n")) << all;
}

// The meter: the supplies at the board connector, and per pin what holds it, with an
// oscillator's frequency.
TEST_F(LatchsimTest, Probe_ShowsTheSuppliesAndWhatHoldsEachPin) {
    LastRun run;
    run.program = "hwtest";
    run.supplies = {.vcc = 5.6, .vhh = 12.6, .vop = 21.6};
    run.pins.resize(40, {.volts = 5.0, .level = true, .held_by = "pull-up"});
    run.pins[12] = {.volts = 12.0, .level = true, .held_by = "VHH switch"};
    run.pins[19] = {.volts = 0.0, .level = false, .held_by = "ground"};
    run.pins[1] = {.volts = 2.5, .level = true, .clock_hz = 2.21e6, .held_by = "oscillator"};
    std::string why;
    ASSERT_TRUE(store_save_last_run(dir, run, why)) << why;

    EXPECT_EQ(ok({"probe", "13"}), "pin 13: 12.00 V high, held by VHH switch\n");
    EXPECT_EQ(ok({"probe", "2"}), "pin 2: 2.50 V high, held by oscillator 2.21 MHz\n");
    std::string all = ok({"probe"});
    EXPECT_TRUE(contains(all, "\nsupplies at the board connector: VCC 5.60 V, VHH 12.60 V, VOP 21.60 V\n"))
        << all;
    EXPECT_TRUE(contains(all, "\n pin   volts  level  part pin  held by\n")) << all;
    EXPECT_TRUE(contains(all, "\n  13   12.00  high             VHH switch\n")) << all;
    EXPECT_TRUE(contains(all, "\n  20    0.00  low              ground\n")) << all;
    EXPECT_TRUE(contains(all, "\n   2    2.50  high             oscillator 2.21 MHz\n")) << all;
    EXPECT_TRUE(contains(all, "\n  40    5.00  high             pull-up\n")) << all;
}

// A program holds the socket for its whole run: latchsim changes nothing meanwhile,
// since the program would save over the change, but it may look.
class HeldSocket : public LatchsimTest {
public:
    // Starts a run of flashsec on the socket, as start-up does.
    void start_run() {
        run_ = std::make_unique<SocketSession>(dir, "flashsec");
        std::string why;
        ASSERT_TRUE(run_->load("Am29LV010B", why)) << why;
    }
    void end_run() { run_.reset(); }

private:
    std::unique_ptr<SocketSession> run_;
};

TEST_F(HeldSocket, ChangesAreRefusedWithStatusTwoAndNameTheProgram) {
    ok({"insert", "Am29F010"});
    start_run();
    const std::string holder = "flashsec (pid " + std::to_string(getpid()) + ") holds the simulated socket";
    const std::initializer_list<std::string> changes[] = {
        {"insert", "MX29F040", "--image", write_file("fw.bin", "\x12\x34")},
        {"remove"},
        {"fault", "--dead"},
        {"card", "--base", "0x200"},
        {"card", "--stuck", "5=0"},
    };
    for (const auto& args : changes) {
        Result result = latchsim(args);
        EXPECT_EQ(result.status, kLatchsimStateError) << *args.begin();
        EXPECT_TRUE(contains(result.err, holder)) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    SocketState state = stored();
    ASSERT_EQ(state.contents, SocketContents::Inserted);
    EXPECT_EQ(state.part->type_name(), "Am29F010");
    EXPECT_FALSE(state.part->faults().any());
    EXPECT_EQ(state.card.base, 0x2E0);

    // Looking changes nothing and goes on.
    std::string show = ok({"show"});
    EXPECT_TRUE(contains(show, "held by: flashsec (pid " + std::to_string(getpid()) + ")")) << show;
    EXPECT_TRUE(contains(ok({"fault"}), "faults of Am29F010: none"));
    EXPECT_TRUE(contains(ok({"card"}), "card: base 0x2E0"));
    ok({"dump", "flash", temp.file("out.bin")});

    end_run();
    EXPECT_FALSE(contains(ok({"show"}), "held by"));
    ok({"insert", "MX29F040"});
    EXPECT_EQ(stored().part->type_name(), "MX29F040");
}

TEST_F(HeldSocket, AHolderThatDied_LeavesNoLockBehind) {
    ok({"insert", "Am29F010"});
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        SocketSession run(dir, "flashsec");
        std::string why;
        bool loaded = run.load("Am29LV010B", why);
        char answer = loaded ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        pause();  // killed here, holding the socket
        _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');
    Result refused = latchsim({"remove"});
    EXPECT_EQ(refused.status, kLatchsimStateError);
    EXPECT_TRUE(contains(refused.err, "flashsec (pid " + std::to_string(child) + ")")) << refused.err;

    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(contains(ok({"show"}), "held by"));
    EXPECT_TRUE(contains(ok({"remove"}), "removed Am29F010"));
}

TEST_F(LatchsimTest, Binary_ExitStatusAndOutputReachTheShell) {
    std::string command = std::string("LATCHWORK_SIM_DIR='") + dir + "' " LATCHWORK_BIN_DIR "/latchsim";
    FILE* pipe = popen((command + " show 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[256];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
    int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_TRUE(contains(out, "nothing inserted yet")) << out;
    status = std::system((command + " card --base 0x2E8 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kLatchsimUsage);
}

}  // namespace
}  // namespace lw::sim::test
