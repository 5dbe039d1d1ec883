// Program start-up: the port backends from LATCHWORK_IO and LATCHWORK_LPT behind the
// port router, the persisted socket, the console of the program's kind; a backend that
// cannot start is one line on stderr and status 255.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "boot/port_router.h"
#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ports.h"
#include "tests/support/env_guard.h"
#include "tests/tools/latchsim_fixture.h"

namespace lw::sim::test {
namespace {

// Set by note_call, which is passed as a plain function and so has no object to record in. The
// fixture's constructor clears it for each test.
bool main_called = false;

const ProgramInfo kInfo{.name = "flashsec",
                        .default_part = "Am29LV010B",
                        .summary = "a program under test",
                        .files = "  FLASHSEC.DAT  the settings\n"};

// Returns 0, so a status of 255 in a test cannot be this program's own result.
int note_call(int, char**) {
    main_called = true;
    return 0;
}

class BootTest : public LatchsimTest {
public:
    BootTest() {
        // The text is copied because the pointer from getenv may not survive the setenv calls in
        // the tests.
        if (const char* old = std::getenv("LATCHWORK_IO")) saved_io_ = old;
        had_io_ = std::getenv("LATCHWORK_IO") != nullptr;
        main_called = false;
    }
    ~BootTest() override {
        // had_io_ tells a variable that was set to an empty text from one that was not set at all,
        // and each is put back as it was.
        if (had_io_) setenv("LATCHWORK_IO", saved_io_.c_str(), 1);
        else unsetenv("LATCHWORK_IO");
    }

    // Runs boot_run with stdin and stdout away from any terminal (stdin from input_file
    // when given, else empty); returns its stderr, and its standard output in out when
    // given.
    std::string boot_without_terminal(int& status, std::vector<std::string> args = {},
                                      std::string* out = nullptr, const ProgramInfo& info = kInfo,
                                      ProgramMain main_fn = note_call,
                                      const std::string& input_file = "/dev/null") {
        // Copies of the real descriptors, put back at the end so that the test runner's own output
        // goes on where it did before.
        int saved_in = dup(0), saved_out = dup(1);
        int null = open("/dev/null", O_RDWR);
        int input = open(input_file.c_str(), O_RDONLY);
        dup2(input, 0);
        dup2(null, 1);
        // Descriptor 0 keeps the file open after this; only the extra number is given up.
        close(input);
        // Capture starts after descriptor 1 has been pointed at /dev/null, so ending the capture
        // goes back to /dev/null, and the real output returns only with the dup2 of saved_out.
        if (out) ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Stands in for argv[0]. It has to go in before the pointers are collected, since an
        // insertion moves the strings. With {"x.bin"} the count passed on is 2, the closing null
        // pointer not included.
        args.insert(args.begin(), "flashsec");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        status = boot_run(static_cast<int>(args.size()), argv.data(), info, main_fn);
        std::string err = ::testing::internal::GetCapturedStderr();
        // Collected while the capture still owns descriptor 1, that is before saved_out is put
        // back.
        if (out) *out = ::testing::internal::GetCapturedStdout();
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        close(null);
        close(saved_in);
        close(saved_out);
        return err;
    }

private:
    bool had_io_ = false;
    std::string saved_io_;
};

// Counts line ends, so a last line without a newline is not counted.
long lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(BootTest, UnknownIoBackend_OneLineAnd255BeforeAnything) {
    setenv("LATCHWORK_IO", "parallel", 1);
    int status = 0;
    std::string err = boot_without_terminal(status);
    EXPECT_EQ(status, 255);
    EXPECT_FALSE(main_called);
    // One line in all: the run stops at the backend's message and adds no complaint from the
    // console about the missing terminal.
    EXPECT_EQ(lines(err), 1) << err;
    EXPECT_TRUE(contains(err, "flashsec: LATCHWORK_IO=parallel is not one of sim, ports or devport"))
        << err;
}

TEST_F(BootTest, Help_PrintsTheUsageAndEndsWith0BeforeAnything) {
    // The last case puts another argument first: --help is found in any of these places, not just
    // as the first argument.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"extra", "--help"}}) {
        setenv("LATCHWORK_IO", "parallel", 1);  // not even the backend is looked at
        // Starts at a value that is not expected, so the 0 below has to come from boot_run.
        int status = -1;
        std::string out;
        std::string err = boot_without_terminal(status, args, &out);
        EXPECT_EQ(status, 0) << args[0];
        EXPECT_FALSE(main_called);
        EXPECT_EQ(err, "");
        EXPECT_TRUE(out.starts_with("flashsec - a program under test\n\nUsage: flashsec")) << out;
        // The line break, two blanks and the blank after the name match the start of a row in the
        // list, not a mention of the variable within some other sentence.
        for (const char* name : {"LATCHWORK_IO", "LATCHWORK_SIM_DIR", "LATCHWORK_SIM_SPEED",
                                 "LATCHWORK_DRIVE_C", "LATCHWORK_FAR_HEAP", "LATCHWORK_VCD"})
            EXPECT_TRUE(contains(out, std::string("\n  ") + name + " ")) << name << "\n" << out;
        EXPECT_TRUE(contains(out, "the simulated socket's state, now " + dir + "\n")) << out;
        EXPECT_TRUE(contains(out, "Files:\n  FLASHSEC.DAT  the settings\n")) << out;
        EXPECT_FALSE(contains(out, "LATCHWORK_LPT")) << "not a printer-port program\n" << out;
        EXPECT_TRUE(out.ends_with("Manual page: flashsec(1)\n")) << out;
        // The usage names the state directory but must not create it.
        EXPECT_FALSE(std::filesystem::exists(dir));
    }
}

TEST_F(BootTest, OtherArguments_AreIgnored) {
    unsetenv("LATCHWORK_IO");
    int status = 0;
    std::string out;
    // Near misses of the two help options: a longer word and the capital letter. Empty standard
    // output shows that neither printed the usage.
    std::string err = boot_without_terminal(status, {"--helpme", "-H", "x"}, &out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(status, 255);  // on to the console, which needs a terminal
    EXPECT_TRUE(contains(err, "needs a terminal")) << err;
}

TEST_F(BootTest, NoTerminal_OneLineAnd255AndTheProgramNeverRuns) {
    unsetenv("LATCHWORK_IO");  // the simulator is the default
    int status = 0;
    std::string err = boot_without_terminal(status);
    EXPECT_EQ(status, 255);
    EXPECT_FALSE(main_called);
    EXPECT_EQ(lines(err), 1) << err;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the program's name.
    EXPECT_TRUE(err.rfind("flashsec: ", 0) == 0) << err;
    EXPECT_FALSE(std::filesystem::exists(dir));  // nothing ran, nothing was saved
}

TEST_F(BootTest, StateThatDoesNotLoad_IsReportedAtStartInOneLine) {
    // Inserting a part first gives the directory a saved socket, so the broken line goes to the
    // end of a file that otherwise loads.
    ok({"insert", "Am29F010"});
    { std::ofstream(dir + "/socket.ini", std::ios::app) << "[oops\n"; }
    setenv("LATCHWORK_IO", "sim", 1);
    int status = 0;
    std::string err = boot_without_terminal(status);
    EXPECT_EQ(status, 255);  // then the console fails here
    // One line for the state that did not load and one for the console. The first is a report and
    // does not stop the start-up; the second ends it.
    EXPECT_EQ(lines(err), 2) << err;
    EXPECT_TRUE(contains(err, "flashsec: simulated socket in " + dir + " not loaded")) << err;
    EXPECT_TRUE(contains(err, "the socket is empty\n")) << err;
}

// ---- The port router ------------------------------------------------------------------

class RecordingBus : public PortBus {
public:
    // The letter starts each log entry, so an entry shows which bus took the access.
    explicit RecordingBus(char name) : name_(name) {}
    void out8(uint16_t port, uint8_t value) override { log += format('W', port, value); }
    // Logged as S, not W, so a test can tell that the router kept the signal-handler call apart
    // from the ordinary write.
    void out8_from_signal(uint16_t port, uint8_t value) override { log += format('S', port, value); }
    uint8_t in8(uint16_t port) override {
        // 0x5A differs from the 0xFF that an empty bus reads as, so the value returned shows
        // whether a bus answered.
        log += format('R', port, 0x5A);
        return 0x5A;
    }
    std::string log;

private:
    std::string format(char kind, uint16_t port, uint8_t value) const {
        char text[24];
        // One access as text with a blank after it: bus c, a write of 0xE0 to port 0x2E0 becomes
        // "cW2E0=E0 ".
        std::snprintf(text, sizeof text, "%c%c%03X=%02X ", name_, kind, port, value);
        return text;
    }
    char name_;
};

TEST(PortRouter, EachAccessGoesToTheBusOfItsRange) {
    RecordingBus card('c'), printer('p');
    PortRouter router;
    router.set_bus(PortUse::Card, &card);
    // The card's bus serves the timer as well, so the entries for ports 0x43 and 0x61 are expected
    // in the card's log.
    router.set_bus(PortUse::Timer, &card);
    router.set_bus(PortUse::Printer, &printer);
    router.out8(0x2E0, 0xE0);  // card index port
    EXPECT_EQ(router.in8(0x2E2), 0x5A);
    router.out8(0x200, 1);     // the lowest base the dialog probes
    router.out8(0x2F2, 2);     // the highest base's data port
    router.out8(0x378, 0x10);  // LPT1 data
    EXPECT_EQ(router.in8(0x379), 0x5A);
    // The address lies between the 0x200 and 0x2F2 that went to the card above, yet it is expected
    // in the printer's log: the printer range has to win over the card window.
    router.out8(0x278, 0x10);  // LPT2, inside the card window
    router.out8(0x3BC, 0x10);
    router.out8(0x43, 0xB0);   // the timer
    router.out8(0x61, 0x01);
    router.out8(0x3F8, 0x41);  // a serial port: no program's, an empty bus
    EXPECT_EQ(router.in8(0x80), 0xFF);
    // Whole logs are compared, so a lost, doubled, misdirected or reordered access fails. Port
    // 0x3F8 and the read of 0x80 are in neither log.
    EXPECT_EQ(card.log, "cW2E0=E0 cR2E2=5A cW200=01 cW2F2=02 cW043=B0 cW061=01 ");
    EXPECT_EQ(printer.log, "pW378=10 pR379=5A pW278=10 pW3BC=10 ");
}

TEST(PortRouter, WritesFromASignalHandlerTakeTheSameRoutes) {
    RecordingBus card('c'), printer('p');
    PortRouter router;
    router.set_bus(PortUse::Card, &card);
    router.set_bus(PortUse::Printer, &printer);
    router.out8_from_signal(0x2E0, 0xED);
    router.out8_from_signal(0x378, 0x10);
    // No bus has this port, so the write must vanish without an entry in either log.
    router.out8_from_signal(0x3F8, 0x41);
    EXPECT_EQ(card.log, "cS2E0=ED ");
    EXPECT_EQ(printer.log, "pS378=10 ");
}

TEST(PortRouter, AUseWithoutABusIsAnEmptyBus) {
    RecordingBus card('c');
    PortRouter router;
    router.set_bus(PortUse::Card, &card);
    // Only the card has a bus here. The printer write must be dropped rather than fall through to
    // the card, which the empty log at the end confirms.
    router.out8(0x378, 0x10);
    EXPECT_EQ(router.in8(0x379), 0xFF);
    // A timer port: its use has no bus either, and it reads as 0xFF like the printer's.
    EXPECT_EQ(router.in8(0x42), 0xFF);
    EXPECT_EQ(card.log, "");
}

// ---- Printer-port selection and the plain console --------------------------------------

const ProgramInfo kPlainInfo{.name = "plainprog",
                             .default_part = "Am29F010",
                             .summary = "a command-line program under test",
                             .files = "",
                             .arguments = "FILE",
                             .console = ConsoleKind::Plain,
                             .printer_port = true};

// The plain program under test: card and printer ports as it finds them, then one
// line per key until its input ends.
int plain_main(int, char**) {
    // The card is reset before it is probed, so the first line of output shows whether a card
    // answers in this program's set-up.
    card_reset();
    std_printf("card %u, printer status %02X\n", card_probe(), in8(0x379));
    for (;;) {
        const int code = get_key();
        if (code == key::EndOfInput) {
            std_write("end of input\n");
            // A status of its own, unlike note_call's 0 and the 255 of a failed start, so the test
            // can tell that the program ran to the end of its input.
            return 3;
        }
        std_printf("key %d\n", code);
    }
}

class PlainBootTest : public BootTest {
public:
    // Used here for LATCHWORK_LPT too, which BootTest itself does not save.
    lw::test::EnvGuard env;
};

TEST_F(PlainBootTest, PlainProgram_RunsWithInputAndOutputRedirected) {
    env.set("LATCHWORK_IO", nullptr);
    env.set("LATCHWORK_LPT", nullptr);
    // One ordinary key, Enter and Esc. They must arrive as 97, 13 and 27: the carriage return is
    // not turned into a line feed, and Esc is not held back as the start of a longer key sequence.
    const std::string input = write_file("keys", "a\r\x1b");
    int status = 0;
    std::string out;
    // Neither input nor output is a terminal here. The same set-up with kInfo ends in 255, so it
    // is ConsoleKind::Plain that lets this program run.
    std::string err = boot_without_terminal(status, {"x.bin"}, &out, kPlainInfo, plain_main, input);
    EXPECT_EQ(status, 3) << err;
    EXPECT_EQ(err, "");
    // The simulated card answers in its window, the simulated printer-port programmer
    // at the printer port (its data line held low, the open inputs high).
    EXPECT_EQ(out, "card 1, printer status 3F\nkey 97\nkey 13\nkey 27\nend of input\n");
}

TEST_F(PlainBootTest, PlainHelp_NamesItsCommandLineAndThePrinterPortSetting) {
    int status = -1;
    std::string out;
    boot_without_terminal(status, {"--help"}, &out, kPlainInfo);
    EXPECT_EQ(status, 0);
    // The word after the program name comes from the arguments field of kPlainInfo.
    EXPECT_TRUE(contains(out, "Usage: plainprog FILE\n  Writes its messages to standard output")) << out;
    EXPECT_TRUE(contains(out, "\n  LATCHWORK_LPT ")) << out;
}

TEST_F(PlainBootTest, PrinterPortSelection_IsRefusedClearlyBeforeAnything) {
    env.set("LATCHWORK_IO", nullptr);
    // A setting and the complete text expected on stderr for it. The whole text is compared, so
    // any second line would fail the case.
    struct Case {
        const char* lpt;
        const char* message;
    };
    const Case cases[] = {
        {"bogus", "plainprog: LATCHWORK_LPT=bogus is not one of sim, ppdev or ports\n"},
        {"ppdev", "plainprog: LATCHWORK_LPT=ppdev: the kernel lists no printer port at "
                  "0x278-0x27A, 0x378-0x37A, 0x3BC-0x3BE (/proc/sys/dev/parport; is the "
                  "parport_pc module loaded?)\n"},
    };
    for (const Case& c : cases) {
        // The expected message says that the kernel lists no printer port, which holds only where
        // this directory is missing. Elsewhere the case is left out.
        if (std::string(c.lpt) == "ppdev" && std::filesystem::exists("/proc/sys/dev/parport"))
            continue;  // this machine has printer ports
        env.set("LATCHWORK_LPT", c.lpt);
        int status = 0;
        std::string err = boot_without_terminal(status, {}, nullptr, kPlainInfo, note_call);
        EXPECT_EQ(status, 255) << c.lpt;
        // The flag is cleared once per test, not per case, so a start in any case before this one
        // would show here too.
        EXPECT_FALSE(main_called);
        EXPECT_EQ(err, c.message);
    }
}

TEST_F(PlainBootTest, ProgramWithoutAPrinterPort_DoesNotLookAtTheSetting) {
    env.set("LATCHWORK_IO", nullptr);
    // A value that a printer-port program is refused for. kInfo does not ask for a printer port,
    // so the run has to get past it to the console's message.
    env.set("LATCHWORK_LPT", "bogus");
    int status = 0;
    std::string err = boot_without_terminal(status);
    EXPECT_EQ(status, 255);  // the full-screen console needs a terminal
    EXPECT_TRUE(contains(err, "needs a terminal")) << err;
    EXPECT_FALSE(contains(err, "LATCHWORK_LPT")) << err;
}


// ---- A printer-port program without the card (parburn) ----------------------------------

const ProgramInfo kPrinterInfo{.name = "lptprog",
                               .default_part = nullptr,
                               .summary = "a printer-port program under test",
                               .files = "",
                               .console = ConsoleKind::Plain,
                               .printer_port = true,
                               .interface_card = false};

// Claims LPT1, powers the part and switches it off again, then waits for a key.
int printer_main(int, char**) {
    std::string why;
    const bool claimed = ports_claim(0x378, why);
    // Taken after the claim, so the time printed covers the port accesses below and not the claim.
    const uint64_t start = now_us();
    out8(0x378, 0x10);
    out8(0x378, 0x04);
    out8(0x378, 0x0C);
    out8(0x378, 0x0D);  // the data line released: the part answers on it in a read only
    const uint8_t status = in8(0x379);
    // The sixth access since start, after four writes and one read. At one microsecond each that
    // makes the 6 us the tests expect.
    out8(0x378, 0x10);
    std_printf("claimed %d, status %02X, %llu us, card %u\n", claimed, status,
               static_cast<unsigned long long>(now_us() - start), card_probe());
    // 4 means that the input had ended, as with the tests' empty input; a key would give 5.
    return get_key() == key::EndOfInput ? 4 : 5;
}

TEST_F(PlainBootTest, PrinterPortProgram_DrivesTheSimulatedProgrammerOnItsOwnClockAndSocket) {
    env.set("LATCHWORK_IO", nullptr);
    env.set("LATCHWORK_LPT", nullptr);
    // Goes into the card's own socket, to show at the end that a printer-port run leaves it alone.
    ok({"insert", "Am29F010"});
    int status = 0;
    std::string out;
    std::string err = boot_without_terminal(status, {}, &out, kPrinterInfo, printer_main);
    EXPECT_EQ(status, 4) << err;
    EXPECT_EQ(err, "");
    // The data line pulled up; a microsecond an access; no card behind the card's ports.
    EXPECT_EQ(out, "claimed 1, status 7F, 6 us, card 0\n");
    LastRun run;
    std::string why;
    // A result of 1 means that a run was found. It is looked for in the lpt directory below the
    // state directory, where the printer-port programmer keeps its socket.
    ASSERT_EQ(store_load_last_run(dir + "/lpt", run, why), 1) << why;
    EXPECT_EQ(run.program, "lptprog");
    // Nothing was put into the lpt socket beforehand, so this is the part that the simulated
    // programmer starts with by itself.
    EXPECT_EQ(run.part, "PARBURNF628");
    EXPECT_EQ(run.pins.size(), 18u);
    EXPECT_EQ(run.fault_count, 0u);
    // The card's socket is not the program's: neither loaded nor held nor saved.
    EXPECT_EQ(store_load_last_run(dir, run, why), 0);
    // The part inserted at the start of the test is still the stored one.
    EXPECT_EQ(stored().part->type_name(), "Am29F010");
}

TEST_F(PlainBootTest, PrinterPortSocketHoldingAPartThatDoesNotFit_IsReportedAndEmpty) {
    env.set("LATCHWORK_IO", nullptr);
    env.set("LATCHWORK_LPT", nullptr);
    std::string why;
    // Stored in the printer-port socket directly, before the program starts, so that the start-up
    // meets a part which that programmer does not take.
    std::unique_ptr<Part> part = find_part_model("PARBURNF877")->create();
    ASSERT_TRUE(store_save(dir + "/lpt", SocketContents::Inserted, CardSettings{.present = false},
                           part.get(), why))
        << why;
    int status = 0;
    std::string out;
    std::string err = boot_without_terminal(status, {}, &out, kPrinterInfo, printer_main);
    // The misfit is only reported. The program still runs and ends through its own return value,
    // not with 255.
    EXPECT_EQ(status, 4);
    // Only the start is compared, because the list of parts that do fit goes on after the first
    // one.
    EXPECT_TRUE(err.starts_with("lptprog: simulated socket in " + dir + "/lpt holds PARBURNF877, "
                                "which the printer-port programmer does not take (PARBURNC554, "))
        << err;
    // The same status as with a part in the socket: bit 6 is the data line, released and pulled up
    // in both runs. In plain_main's run it is held low, which makes 3F out of 7F.
    EXPECT_EQ(out, "claimed 1, status 7F, 6 us, card 0\n");
}

}  // namespace
}  // namespace lw::sim::test
