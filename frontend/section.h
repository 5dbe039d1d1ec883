// The main program of every section program: entry with the reset of program-wide
// state, the start-up block, the header lines, the "Select function ? " prompt and the
// key loop with its identify and redraw flags, and the exit on Q. A section brings its
// title, its work area, how it holds the data buffer, and hooks for its own start-up,
// its main screen and its menu keys.
#pragma once
#include <cstdint>
#include <span>

namespace lw {

// What a menu key leaves for the main loop to do.
struct KeyResult {
    bool redraw = false;    // draw the whole main screen again
    bool identify = false;  // run the start-up block before that (type, maker, I/O base)
};

enum class BufferPolicy : uint8_t {
    // The section's start-up sizes the block for the selected type; the buffer falls back
    // to C:\BUFF.TMP when far memory cannot hold it (FLASHSEC).
    SizedToType,
    // One block of kSectionBlockSize bytes from entry to exit, cleared at entry; without
    // it the program ends at once with kNoBufferStatus.
    FixedBlock,
};

constexpr uint32_t kSectionBlockSize = 0x8000;
constexpr int kNoBufferStatus = 255;

struct SectionProgram {
    const char* name;       // "flashsec": names the settings file when argv[0] does not
    const char* title;      // the third header line, "FLASH section V1.00"
    int16_t work_area_top;  // first row (0-based) of the work area, columns 40-79 to row 23
    BufferPolicy buffer;
    void (*reset)();        // program-start state of the section's own modules
    // The section's part of the start-up block, after the card identification, the
    // supplies switched off and USER written 0.
    void (*startup)();
    void (*draw_screen)();  // the main screen below the header lines
    KeyResult (*dispatch)(int key);  // an upper-case menu key other than Q
};

// Runs the program to Q (status 0); status kNoBufferStatus when a fixed block cannot be
// had. Every module's program-wide state starts afresh, so a test can run it again.
int section_main(const SectionProgram& section, int argc, char** argv);

// The main menu block: columns 1-39 of rows 4-24 in the dialog attribute, lines from row 4.
void draw_menu(std::span<const char* const> lines);

// Keys 2 and 4 of the fixed-block sections: the loader (on a block cleared to 0x00) and
// the command-line editor see the whole block, and buffer_size is restored afterwards.
void buffer_load_whole_block();
void command_editor_whole_block();

}  // namespace lw
