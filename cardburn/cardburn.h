// CARDBURN: writes a raw binary file into the code flash of an AT89S8253 in the socket,
// optionally erasing it first, through the same parallel interface as S8253SEC. A plain
// command-line program: its messages go to standard output.
#pragma once

namespace lw {

constexpr int kCardburnFailure = 255;  // usage, file and time-out errors

// The command line, taken in order: an argument that begins with "-" or "/" is a
// switch, anything else a file name.
struct CardburnLine {
    bool erase = false;          // a switch with the letter E, either case
    const char* file = nullptr;  // the first file name
    bool two_files = false;      // a second file name: the usage text, nothing else
};
CardburnLine cardburn_parse(int argc, char** argv);

// The command line: switches -e or /e (either case) erase first; at most one file.
int cardburn_main(int argc, char** argv);

}  // namespace lw
