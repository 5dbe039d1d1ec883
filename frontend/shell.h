// The DOS shell of the main menu and the hexadecimal/ASCII dump of the data buffer.
#pragma once
#include <cstdint>

namespace lw {

// Clears the screen in attribute 0x07 and runs command through the command interpreter
// with the EXIT hint before it: an empty command starts the interpreter interactively
// on the normal screen, with the hint written there.
void run_shell(const char* command);

// One dump line (address, 16 bytes in hex, the same bytes as characters, CR LF) of the
// bytes at address..address+15, printed at the cursor.
void dump_line(uint32_t address);

// Prints dump lines from edit_start while edit_start <= edit_end, advancing edit_start;
// Esc stops it before the next line, other keys are swallowed.
void dump_range();

// Main-menu "Display buffer": the whole buffer as a dump, then a key.
void buffer_display();

}  // namespace lw
