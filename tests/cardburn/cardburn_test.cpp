// CARDBURN in-process against the simulated AT89S8253: the progress lines and what
// lands in the part for files of 100, 64 and 0x3000 bytes, the erase switch in its
// spellings, the usage and file errors that touch no card, the bounded ready wait, and
// the socket powered down before the last message.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cardburn/cardburn.h"
#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "sim/parts/at89s8253.h"
#include "tests/support/harness.h"

namespace lw::test {
namespace {

// The scripted console that also keeps what the program writes to standard output,
// and can look at the socket whenever a message goes out.
class CapturingConsole : public HeadlessConsole {
public:
    // The text is appended before the callback runs, so on_write can recognise a message by the
    // end of out, including the part just written.
    bool write_standard_output(const char* text, size_t length) override {
        out.append(text, length);
        if (on_write) on_write();
        return true;
    }
    std::string out;
    // Optional: an empty function is skipped.
    std::function<void()> on_write;
};

// A linear congruential generator in wrapping 32-bit arithmetic, so the same n and seed give the
// same bytes in every run. The bytes come from bits 16 to 23 because the low bits of such a
// generator repeat after short periods.
std::vector<uint8_t> file_image(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = seed * 2246822519u + 3;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// The simulator owns the part once it is inserted; chip_ only points at it, so it must not be used
// after the part is removed from the socket.
class Cardburn : public testing::Test {
protected:
    Cardburn() {
        auto part = sim::make_at89s8253_part();
        // Taken before the move, which leaves the unique pointer empty.
        chip_ = part.get();
        run.sim.insert(std::move(part));
    }
    // A socket fault fails the test even when all of its own checks pass.
    void TearDown() override {
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

    // Runs cardburn with args (after the program name) in the working directory.
    int burn(std::vector<std::string> args) {
        // Output is cleared for each run, so a test that burns several times checks only the
        // latest run's messages.
        console.out.clear();
        args_ = std::move(args);
        console_ = &console;
        return run.run(&Cardburn::burn_main, "cardburn");
    }
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(run.work.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t>& code() { return chip_->memories()[0].bytes; }
    // Pin 31 counts only above 6 V, so an ordinary 5 V level there is not taken for power. The
    // card_shadow fields are checked as well, so a supply still switched on there counts even if
    // the pins read low.
    bool socket_powered() {
        return run.sim.pin_voltage(40) > 0.5 || run.sim.pin_voltage(31) > 6.0 || card_shadow.vcc[0] ||
               card_shadow.vcc[1] || card_shadow.vop[3] || card_shadow.vcc_level || card_shadow.vop_level;
    }

    ProgramRun run;
    CapturingConsole console;
    sim::Part* chip_ = nullptr;

private:
    // Ignores its own parameters and builds the argument list from args_. The closing null pointer
    // is not counted: for {"-e"} the vector has three entries and argc is 2.
    static int burn_main(int, char**) {
        console_set_backend(console_);
        std::vector<char*> argv = {const_cast<char*>("cardburn")};
        for (std::string& arg : args_) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return cardburn_main(static_cast<int>(argv.size() - 1), argv.data());
    }
    // Static because burn_main is handed over as a plain function and has no object to reach. The
    // strings must outlive the run, since argv points into them.
    static inline std::vector<std::string> args_;
    static inline CapturingConsole* console_ = nullptr;
};

// Pages are 64 bytes: 100 bytes fill the one at 0000 and put 36 in the one at 0040. The remaining
// 0x3000 - 100 cells must still read FF.
TEST_F(Cardburn, File100Bytes_TwoProgressLinesTheSecondPageHolding36) {
    const std::vector<uint8_t> file = file_image(100, 1);
    write_file("F100.BIN", file);
    EXPECT_EQ(burn({"F100.BIN"}), 0);
    EXPECT_EQ(console.out, "Programming...\n\rPGM 0000\rPGM 0040\nAll done...!\n");
    EXPECT_TRUE(std::equal(file.begin(), file.end(), code().begin()));
    EXPECT_EQ(std::count(code().begin() + 100, code().end(), 0xFF), 0x3000 - 100);
}

TEST_F(Cardburn, FileOfTheWholeCodeMemory_EndsAfterThePageAt2FC0) {
    const std::vector<uint8_t> file = file_image(0x3000, 2);
    write_file("FULL.BIN", file);
    EXPECT_EQ(burn({"FULL.BIN"}), 0);
    EXPECT_TRUE(console.out.ends_with("\rPGM 2F80\rPGM 2FC0\nAll done...!\n")) << console.out;
    size_t lines = 0;
    // Each search starts one past the previous match, so every progress line is counted once.
    // 0x3000 / 0x40 gives 192 pages.
    for (size_t at = console.out.find("\rPGM "); at != std::string::npos; at = console.out.find("\rPGM ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 192u);
    EXPECT_TRUE(code() == file);
}

// The file is 0x100 bytes too long. The second memory must stay FF throughout, which shows that
// the excess did not spill into it.
TEST_F(Cardburn, FileLongerThanTheCodeMemory_IsCutAt3000) {
    const std::vector<uint8_t> file = file_image(0x3100, 3);
    write_file("LONG.BIN", file);
    EXPECT_EQ(burn({"LONG.BIN"}), 0);
    EXPECT_TRUE(console.out.ends_with("\rPGM 2FC0\nAll done...!\n")) << console.out;
    EXPECT_TRUE(std::equal(code().begin(), code().end(), file.begin()));
    EXPECT_EQ(std::count(chip_->memories()[1].bytes.begin(), chip_->memories()[1].bytes.end(), 0xFF), 0x800);
}

// The file ends exactly on a page boundary, yet a line for 0040 still appears. Cell 0x40 staying
// FF shows that nothing was programmed there.
TEST_F(Cardburn, FileOf64Bytes_ShowsAnEmptySecondPage) {
    write_file("F64.BIN", file_image(64, 4));
    EXPECT_EQ(burn({"F64.BIN"}), 0);
    EXPECT_EQ(console.out, "Programming...\n\rPGM 0000\rPGM 0040\nAll done...!\n");
    EXPECT_EQ(code()[0x40], 0xFF);
}

TEST_F(Cardburn, EraseSwitch_EitherCaseAfterDashOrSlashAndOtherLettersIgnored) {
    const std::vector<uint8_t> file = file_image(64, 5);
    write_file("F64.BIN", file);
    for (const char* erase : {"-e", "-E", "/e", "/E"}) {
        // Filling with 00 first makes the erase visible: programming cannot turn a 0 back into a
        // 1, so both the file's bytes and the FF at 2FFF, far past the file, depend on it.
        std::fill(code().begin(), code().end(), 0x00);
        EXPECT_EQ(burn({erase, "F64.BIN"}), 0) << erase;
        EXPECT_TRUE(console.out.starts_with("Erasing...\nProgramming...\n")) << erase;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), code().begin())) << erase;
        EXPECT_EQ(code()[0x2FFF], 0xFF) << erase;
    }
    std::fill(code().begin(), code().end(), 0x00);
    // Unknown letters are accepted even after the file name, and neither one triggers an erase.
    EXPECT_EQ(burn({"F64.BIN", "-x", "/q"}), 0);
    EXPECT_TRUE(console.out.starts_with("Programming...\n")) << console.out;
    EXPECT_EQ(code()[0], 0x00) << "without an erase programming only clears bits";
}

TEST_F(Cardburn, EraseAlone_ErasesAndEnds) {
    std::fill(code().begin(), code().end(), 0x12);
    EXPECT_EQ(burn({"-e"}), 0);
    EXPECT_EQ(console.out, "Erasing...\n");
    EXPECT_EQ(std::count(code().begin(), code().end(), 0xFF), 0x3000);
    EXPECT_FALSE(socket_powered());
}

// Nothing is printed, so the trace is the evidence that the card was driven at all.
TEST_F(Cardburn, NoArguments_PowersUpAndDownAndEnds) {
    run.sim.set_tracing(true);
    EXPECT_EQ(burn({}), 0);
    EXPECT_EQ(console.out, "");
    EXPECT_FALSE(run.sim.trace().empty());
    EXPECT_FALSE(socket_powered());
}

// The switch between the two names is not counted as a file. The empty trace shows that the
// arguments are judged before any port access.
TEST_F(Cardburn, SecondFileName_GivesTheUsageAnd255WithoutTouchingTheCard) {
    write_file("A.BIN", {1});
    run.sim.set_tracing(true);
    EXPECT_EQ(burn({"A.BIN", "-e", "B.BIN"}), kCardburnFailure);
    EXPECT_EQ(console.out, "CARDBURN v1.0\nUsage: CARDBUR [-e] {binfile}\nwhere:\n-e  erase before programming\n");
    EXPECT_TRUE(run.sim.trace().empty());
}

// The file is opened before anything else happens: despite -e there is no "Erasing..." line, so a
// mistyped name cannot cost the part its contents.
TEST_F(Cardburn, MissingFile_CannotBeOpenedAnd255WithoutTouchingTheCard) {
    run.sim.set_tracing(true);
    EXPECT_EQ(burn({"-e", "NOPE.BIN"}), kCardburnFailure);
    EXPECT_EQ(console.out, "Cant open input file NOPE.BIN");
    EXPECT_TRUE(run.sim.trace().empty());
}

TEST_F(Cardburn, ReadyLineStuckLow_EndsAfter640msNamingThePageWithTheSocketDown) {
    write_file("F100.BIN", file_image(100, 6));
    chip_->faults().busy_stuck = true;
    const uint64_t start = run.sim.clock().now_us();
    EXPECT_EQ(burn({"F100.BIN"}), kCardburnFailure);
    EXPECT_EQ(console.out, "Programming...\n\rPGM 0000\n"
                           "PGM 0000: the part did not get ready (RDY/BSY stays low)\n");
    // Simulated time. The 550 ms power-up plus the 640 ms wait make 1190 ms, which leaves 110 ms
    // for the page under the limit of 1300 ms; a second full wait would exceed it.
    const uint64_t took = run.sim.clock().now_us() - start;
    EXPECT_GT(took, 640'000u);
    EXPECT_LT(took, 700'000u + 600'000u) << "the power-up's 550 ms, one page, one wait";
    EXPECT_FALSE(socket_powered());
    EXPECT_EQ(code()[0], 0xFF);

    // With the same fault the erase is the first step to wait, so the run ends there and
    // programming never starts.
    EXPECT_EQ(burn({"-e", "F100.BIN"}), kCardburnFailure);
    EXPECT_EQ(console.out, "Erasing...\nErase: the part did not get ready (RDY/BSY stays low)\n");
    EXPECT_FALSE(socket_powered());
}

// Nothing pulls RDY/BSY low where no part takes the page: its pull-up is no answer.
TEST_F(Cardburn, PageNobodyTakes_EndsAtOnceNamingThePageWithTheSocketDown) {
    write_file("F100.BIN", file_image(100, 8));
    struct Socket {
        const char* name;
        std::function<void()> setup;
    };
    // The empty socket has to come last, because the setups before it reach the part through
    // chip_.
    const Socket sockets[] = {
        {"dead part", [this] { chip_->faults().dead = true; }},
        {"locked part", [this] { chip_->set_state("lock", "000"); }},
        {"empty socket", [this] { run.sim.remove(); }},
    };
    for (const Socket& socket : sockets) {
        socket.setup();
        const uint64_t start = run.sim.clock().now_us();
        EXPECT_EQ(burn({"F100.BIN"}), kCardburnFailure) << socket.name;
        EXPECT_EQ(console.out, "Programming...\n\rPGM 0000\n"
                               "PGM 0000: the part did not take the page (RDY/BSY never went low)\n")
            << socket.name;
        // The limit is shorter than the 640 ms ready wait alone, so a run that waited for the line
        // could not pass.
        EXPECT_LT(run.sim.clock().now_us() - start, 600'000u) << socket.name << ": no ready wait";
        EXPECT_FALSE(socket_powered()) << socket.name;
    }
}

TEST_F(Cardburn, LastMessage_ComesWithTheSocketAlreadyPoweredDown) {
    write_file("F100.BIN", file_image(100, 7));
    // Starts as true so that the test also fails if the message never arrives and the callback
    // never samples the socket.
    bool powered_at_all_done = true;
    console.on_write = [&] {
        if (console.out.ends_with("All done...!\n")) powered_at_all_done = socket_powered();
    };
    EXPECT_EQ(burn({"F100.BIN"}), 0);
    EXPECT_FALSE(powered_at_all_done);
    // Checked after the run on all 40 pins, since socket_powered looks at only two of them.
    for (int pin = 1; pin <= 40; ++pin) EXPECT_LT(run.sim.pin_voltage(pin), 0.1) << "pin " << pin;
}

}  // namespace
}  // namespace lw::test
