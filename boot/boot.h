// Program start-up on the host: picks the console, port and clock backends from the
// environment (LATCHWORK_IO, LATCHWORK_SIM_DIR, ...), owns the simulator when it is in
// use, and runs the program's main function.
#pragma once

namespace lw {

struct ProgramInfo {
    const char* name;          // "flashsec"
    const char* default_part;  // part a fresh simulated socket holds
};

using ProgramMain = int (*)(int argc, char** argv);

// Returns the exit status; a backend that cannot start is reported in one line and
// gives 255 before anything is drawn.
int boot_run(int argc, char** argv, const ProgramInfo& info, ProgramMain main_fn);

}  // namespace lw
