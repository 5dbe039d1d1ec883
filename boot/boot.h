// Program start-up on the host: picks the console, port and clock backends from the
// environment (LATCHWORK_IO, LATCHWORK_SIM_DIR, ...), owns the simulator when it is in
// use, and runs the program's main function.
#pragma once

namespace lw {

struct ProgramInfo {
    const char* name;          // "flashsec"
    const char* default_part;  // part a fresh simulated socket holds
    // For --help: what the program is (one line), and the files it keeps, one
    // "  NAME  what it is" line each, every line ending in a line feed.
    const char* summary;
    const char* files;
    // The program holds socket states while the user measures (the hardware test): a
    // supply switched on while it waits for a key is then its job, not a fault.
    bool holds_socket_state = false;
};

using ProgramMain = int (*)(int argc, char** argv);

// Returns the exit status. An argument --help or -h prints the usage on standard output
// and gives 0; any other argument is the program's. A backend that cannot start is
// reported in one line and gives 255 before anything is drawn.
int boot_run(int argc, char** argv, const ProgramInfo& info, ProgramMain main_fn);

}  // namespace lw
