// latchsim --lpt: the printer-port programmer's socket beside the card's, with the
// parts it takes, its own files and lock, and its 18 pins for probe.
#include <unistd.h>

#include <memory>

#include "sim/lpt.h"
#include "tests/tools/latchsim_fixture.h"

namespace lw::sim::test {
namespace {

class LatchsimLpt : public LatchsimTest {
protected:
    std::string lpt_dir = dir + "/lpt";

    SocketState lpt_stored() {
        SocketState state;
        std::string why;
        EXPECT_TRUE(store_load(lpt_dir, state, why)) << why;
        return state;
    }
};

TEST_F(LatchsimLpt, FreshSocket_HoldsTheDefaultPartAndNoCard) {
    EXPECT_EQ(ok({"--lpt", "show"}),
              "socket:  nothing inserted yet; parburn finds a fresh, erased PARBURNF628\n"
              "kept in: " +
                  lpt_dir + "\n");
}

TEST_F(LatchsimLpt, Insert_TakesOnlyThe18PinPicParts) {
    for (const char* type : {"Am29F010", "PARBURNF877", "PARBURNC557"}) {
        Result refused = latchsim({"--lpt", "insert", type});
        EXPECT_EQ(refused.status, kLatchsimUsage) << type;
        EXPECT_TRUE(contains(refused.err,
                             std::string("the printer-port programmer takes the 18-pin "
                                         "PIC parts, not ") +
                                 type + " (PARBURNC554, "))
            << refused.err;
        EXPECT_TRUE(contains(refused.err, "Try \"latchsim --lpt insert --help\".")) << refused.err;
    }
    EXPECT_EQ(ok({"--lpt", "insert", "parburnf84a"}),
              "inserted PARBURNF84A (DIP18) at socket pins 1-18\n");
    const std::string show = ok({"--lpt", "show"});
    EXPECT_TRUE(show.starts_with("socket:  PARBURNF84A (DIP18) at socket pins 1-18\n")) << show;
    EXPECT_FALSE(contains(show, "card:")) << show;
    EXPECT_EQ(lpt_stored().part->type_name(), "PARBURNF84A");
    EXPECT_FALSE(contains(read_file(lpt_dir + "/socket.ini"), "[card]"));
}

TEST_F(LatchsimLpt, TheTwoSockets_AreKeptApart) {
    ok({"insert", "Am29F010"});
    ok({"--lpt", "insert", "PARBURNF627"});
    ok({"remove"});
    EXPECT_EQ(stored().contents, SocketContents::Empty);
    EXPECT_EQ(lpt_stored().part->type_name(), "PARBURNF627");
    ok({"insert", "Am29F040"});
    ok({"--lpt", "remove"});
    EXPECT_EQ(lpt_stored().contents, SocketContents::Empty);
    EXPECT_EQ(stored().part->type_name(), "Am29F040");
}

TEST_F(LatchsimLpt, MemoriesAndFaults_OfThePartInIt) {
    const std::string image = write_file("fw.bin", std::string("\x01\x30\x86\x00", 4));
    ok({"--lpt", "insert", "PARBURNF628", "--memory", "program=" + image});
    ok({"--lpt", "dump", "program", temp.file("out.bin")});
    const std::string dumped = read_file(temp.file("out.bin"));
    ASSERT_EQ(dumped.size(), 4096u);
    EXPECT_EQ(dumped.substr(0, 4), std::string("\x01\x30\x86\x00", 4));
    EXPECT_EQ(ok({"--lpt", "fault", "--weak", "0x20"}),
              "faults of PARBURNF628: cells that do not program: 0x20\n");
    EXPECT_EQ(lpt_stored().part->faults().weak_cells, std::vector<uint32_t>{0x20});
    EXPECT_EQ(stored().contents, SocketContents::Default);  // the card's socket is untouched
}

TEST_F(LatchsimLpt, CardCommands_AreNotThePrinterPortProgrammers) {
    for (const char* command : {"card", "list"}) {
        Result refused = latchsim({"--lpt", command});
        EXPECT_EQ(refused.status, kLatchsimUsage) << command;
        EXPECT_EQ(refused.err,
                  std::string("latchsim: --lpt takes insert, remove, show, dump, fault, "
                              "faults or probe, not ") +
                      command + "\nTry \"latchsim --help\".\n");
    }
    EXPECT_EQ(latchsim({"--lpt"}).status, kLatchsimUsage);
    EXPECT_TRUE(contains(ok({"--lpt", "probe", "--help"}), "usage: latchsim --lpt probe [PIN]"));
}

TEST_F(LatchsimLpt, Probe_ReadsThe18PinsAsParburnLeftThem) {
    LastRun run;
    run.program = "parburn";
    run.time_us = 1'000'000;
    run.part = "PARBURNF628";
    run.part_pin_count = 18;
    run.pins.assign(18, {.volts = 0.0, .level = false, .clock_hz = 0.0, .held_by = "open"});
    run.pins[3] = {.volts = 13.0, .level = true, .clock_hz = 0.0, .held_by = "VPP switch"};
    run.pins[13] = {.volts = 5.0, .level = true, .clock_hz = 0.0, .held_by = "VDD switch"};
    std::string why;
    ASSERT_TRUE(store_save_last_run(lpt_dir, run, why)) << why;
    EXPECT_EQ(ok({"--lpt", "probe", "4"}),
              "pin 4: 13.00 V high, held by VPP switch (PARBURNF628 pin 4)\n");
    const std::string all = ok({"--lpt", "probe"});
    EXPECT_TRUE(contains(all,
                         "socket pins as parburn last left them, at 1.000000 s; PARBURNF628 at "
                         "socket pins 1-18\n pin   volts  level  part pin  held by\n"))
        << all;
    EXPECT_TRUE(contains(all,
                         "\n  14    5.00  high   14        VDD switch\n"
                         "  15    0.00  low    15        open\n  16"))
        << all;
    EXPECT_FALSE(contains(all, "\n  19 ")) << all;
    EXPECT_EQ(latchsim({"--lpt", "probe", "19"}).status, kLatchsimUsage);
    EXPECT_EQ(latchsim({"probe"}).status, kLatchsimStateError);  // no run on the card's socket
}

TEST_F(LatchsimLpt, ARunHoldingTheSocket_BlocksOnlyItsOwnSocket) {
    auto run = std::make_unique<SocketSession>(lpt_dir, "parburn");
    std::string why;
    ASSERT_TRUE(run->load(kLptDefaultPart, why)) << why;
    Result refused = latchsim({"--lpt", "insert", "PARBURNF84"});
    EXPECT_EQ(refused.status, kLatchsimStateError);
    EXPECT_TRUE(contains(
        refused.err, "parburn (pid " + std::to_string(getpid()) + ") holds the simulated socket"))
        << refused.err;
    ok({"insert", "Am29F010"});
    run.reset();
    ok({"--lpt", "insert", "PARBURNF84"});
}

}  // namespace
}  // namespace lw::sim::test
