// CARDBURN: writes a raw binary file into the code flash of an AT89S8253 in the socket,
// optionally erasing it first, through the same parallel interface as S8253SEC. A plain
// command-line program: its messages go to standard output.
#pragma once

namespace lw {

constexpr int kCardburnFailure = 255;  // usage, file and time-out errors

// The command line: switches -e or /e (either case) erase first; at most one file.
int cardburn_main(int argc, char** argv);

}  // namespace lw
