// What a terminal type can do, looked up in the terminfo database before curses takes
// the terminal over. term.h comes last and stays out of every other file: its
// capability macros (bell, lines, ...) would clash with ordinary names.
#include "platform/terminal.h"

#include <ncurses.h>
#include <term.h>

namespace lw {

TerminalKind terminal_kind(const char* term, int fd) {
    int found = 0;
    if (setupterm(term, fd, &found) != OK) return TerminalKind::Unknown;
    const char* move_cursor = tigetstr("cup");
    const bool addressable = move_cursor && move_cursor != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return addressable ? TerminalKind::Addressable : TerminalKind::NoCursor;
}

}  // namespace lw
