// The full-screen buffer editor (the E command of the command-line editor): 24 dump
// lines with a cursor on a byte's hex digit or character; every change is written at once.
#pragma once

namespace lw {

// Opens at edit_start (a multiple of 16); returns on Esc.
void screen_editor();

}  // namespace lw
