// What the rigs of the programs share: the images, the part faults, the scratch
// directories before and after a run, the socket's power state and fault log as the
// checks read them, and a scripted console that keeps standard output.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "sim/part.h"
#include "sim/programmer.h"
#include "tests/reliability/matrix/fault_matrix.h"
#include "tests/support/harness.h"

namespace lw::test::rig {

// A seeded image without 0xFF bytes: every cell of it must be programmed.
std::vector<uint8_t> image(size_t size, uint32_t seed);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh part of a type the simulator knows; nullptr for none.
std::unique_ptr<sim::Part> make_part(const char* type);

// The faults every chip model honours the same way, as the matrix injects them: the
// weak cell and the flip rate are the same for every program.
inline constexpr uint32_t kWeakCell = 0x10;
inline constexpr double kFlipRate = 0.01;
void inject_part_fault(sim::Part& part, Fault fault);

// Every file of a directory with its contents.
using Files = std::map<std::string, std::string>;
Files files_in(const std::string& dir);
// The names that are new, gone or changed, blank separated; names in expected are
// left out.
std::string changed_files(const Files& before, const Files& after, const std::string& expected = "");

// What holds the card's socket powered: a supply above 0 V behind its switches, pins
// held by a switch, switch latches left set. Empty when nothing does.
std::string card_power(sim::SimProgrammer& sim);

// The kinds of the log's entries ("contention", "over-voltage", "damaged"), sorted,
// each once, blank separated.
std::string log_kinds(const std::vector<sim::FaultRecord>& log);

// The scripted console that also keeps the program's standard output, and lets a rig
// look at the run before every key read.
class MatrixConsole : public HeadlessConsole {
public:
    bool write_standard_output(const char* text, size_t length) override {
        out.append(text, length);
        return true;
    }
    int read_key() override {
        if (before_key) before_key();
        return HeadlessConsole::read_key();
    }
    std::string out;
    std::function<void()> before_key;
};

// Runs main_fn as the program name with args, on run's scratch drive and directory,
// with console for keys and output, and bus and clock instead of run's simulated card
// when given; then the make-safe actions, as every way out of a real process runs them.
// Returns the exit status.
int run_program(ProgramRun& run, MatrixConsole& console, ProgramMain main_fn,
                const std::vector<std::string>& args, PortBus* bus = nullptr,
                Clock* clock = nullptr);

}  // namespace lw::test::rig
