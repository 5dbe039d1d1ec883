// In-process program runs on the headless console and a simulated programmer.
#include "tests/support/harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/ports.h"

namespace lw::test {

ProgramRun::ProgramRun() {
    std::error_code ec;
    saved_cwd_ = std::filesystem::current_path(ec).string();
    if (const char* old = std::getenv("LATCHWORK_DRIVE_C")) {
        had_drive_c_ = true;
        saved_drive_c_ = old;
    }
    setenv("LATCHWORK_DRIVE_C", drive_c.path().c_str(), 1);
    if (chdir(work.path().c_str()) != 0) throw std::runtime_error("cannot enter " + work.path());
}

ProgramRun::~ProgramRun() {
    if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) {
        // The old directory is gone; stay somewhere that exists.
        (void)chdir("/");
    }
    console_set_backend(nullptr);
    ports_set(nullptr);
    clock_set(nullptr);
    set_scripted_run(false);
    if (had_drive_c_) {
        setenv("LATCHWORK_DRIVE_C", saved_drive_c_.c_str(), 1);
    } else {
        unsetenv("LATCHWORK_DRIVE_C");
    }
    drives_reset();
}

int ProgramRun::run(ProgramMain main_fn, const char* argv0) {
    drives_reset();
    far_reset();
    console_reset();
    console_set_backend(&keys);
    ports_set(&sim);
    clock_set(&sim.clock());
    set_scripted_run(true);
    card_reset();
    std::string name = argv0;
    char* argv[] = {name.data(), nullptr};
    int status = 0;
    try {
        status = main_fn(1, argv);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    // A run whose script ran out ended at a key wait, checked there.
    if (status != kScriptEnded) sim.socket_left_to_user(sim::SimProgrammer::Left::exit);
    return status;
}

int ScriptedKeys::read_key() {
    sim_.socket_left_to_user(sim::SimProgrammer::Left::key_wait);
    return HeadlessConsole::read_key();
}

std::string ProgramRun::text(int col, int row, int width) const { return screen_text(row, col, width); }

int ProgramRun::attr(int col, int row) const { return screen_cell(col, row).attr; }

}  // namespace lw::test
