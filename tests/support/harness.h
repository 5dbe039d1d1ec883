// Runs a program's main function in-process on the headless console and a simulated
// programmer, with a scratch drive C: and current directory, and returns its status.
#pragma once
#include <string>

#include "boot/boot.h"
#include "platform/headless.h"
#include "sim/programmer.h"
#include "tests/support/temp_dir.h"

namespace lw::test {

// The key script, with the check boot makes at every key wait: a supply still switched
// onto the socket is logged (sim.set_holds_state for a program that holds states on
// purpose, as its ProgramInfo says).
class ScriptedKeys : public HeadlessConsole {
public:
    explicit ScriptedKeys(sim::SimProgrammer& sim) : sim_(sim) {}
    int read_key() override;

private:
    sim::SimProgrammer& sim_;
};

class ProgramRun {
public:
    ProgramRun();   // sets LATCHWORK_DRIVE_C to drive_c, cwd to work, scripted run
    ~ProgramRun();  // restores the process's cwd, backends and environment

    sim::SimProgrammer sim;
    ScriptedKeys keys{sim};
    TempDir drive_c;
    TempDir work;  // current directory during the run

    // Installs console, bus and clock, resets console, drives and far memory, runs
    // main_fn with argv0 and returns its status (dos_exit status or return value;
    // kScriptEnded when the script ran out). A supply still switched on when main_fn
    // ends is logged, as boot logs it at exit.
    int run(ProgramMain main_fn, const char* argv0);

    // Screen inspection shortcuts (1-based column and row).
    std::string text(int col, int row, int width) const;
    int attr(int col, int row) const;

private:
    std::string saved_cwd_;
    bool had_drive_c_ = false;
    std::string saved_drive_c_;
};

}  // namespace lw::test
