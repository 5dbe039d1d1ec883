// Program start-up on the host: picks the console, port and clock backends from the
// environment (LATCHWORK_IO, LATCHWORK_LPT, LATCHWORK_SIM_DIR, ...), owns the simulator
// when it is in use, and runs the program's main function.
#pragma once

namespace lw {

enum class ConsoleKind {
    FullScreen,  // the 80x25 screen; needs a terminal on standard input and output
    // Messages on standard output, keys from the terminal or from standard input: runs
    // with both redirected. A screen the program draws (the card identification
    // screen) is shown full screen on the terminal when the program then reads a key.
    Plain,
};

struct ProgramInfo {
    const char* name;          // "flashsec"
    const char* default_part;  // part a fresh simulated socket holds; nullptr: none
    // For --help: what the program is (one line), and the files it keeps, one
    // "  NAME  what it is" line each, every line ending in a line feed.
    const char* summary;
    const char* files;
    const char* arguments = "";  // for --help: the command line after the name
    ConsoleKind console = ConsoleKind::FullScreen;
    bool printer_port = false;  // drives a printer port, the one LATCHWORK_LPT selects
    // Drives the interface card (LATCHWORK_IO). A program that does not leaves the
    // card's simulated socket alone, and takes its time from its printer port's backend.
    bool interface_card = true;
    // The program keeps supplies switched onto the socket while it waits for a key, on
    // purpose: the hardware test holds each step's state for the technician to measure.
    // A check for a socket left powered at a wait leaves such a program out.
    bool holds_socket_at_waits = false;
};

using ProgramMain = int (*)(int argc, char** argv);

// Returns the exit status. An argument --help or -h prints the usage on standard output
// and gives 0; any other argument is the program's. A backend that cannot start is
// reported in one line and gives 255 before anything is drawn.
int boot_run(int argc, char** argv, const ProgramInfo& info, ProgramMain main_fn);

}  // namespace lw
