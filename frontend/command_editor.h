// Main-menu "Edit buffer": a line-oriented monitor on the data buffer (dump, edit, move,
// fill, check sum, text and byte search, DOS commands).
#pragma once
#include <cstdint>
#include <string>

namespace lw {

// Arguments of the current command, kept for the whole run; the dump advances
// edit_start. -1 marks an argument that was not given.
extern int32_t edit_start;
extern int32_t edit_end;
extern int32_t edit_arg3;

// Run-start values of the editor's arguments.
void command_editor_reset();

// Returns after Q (at once, in the file form, when C:\BUFF.TMP cannot be opened).
void command_editor();

// One line as typed at the "==" prompt: its first character is the command, the rest
// its arguments. False after Q. In the file form the buffer file is reached by address
// (buffer_get, buffer_put) and stays open.
bool command_line_run(const std::string& text);

}  // namespace lw
