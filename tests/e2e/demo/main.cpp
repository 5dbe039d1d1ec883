// A small full-screen program on the terminal console for the end-to-end test: a frame,
// coloured and blinking text, code page 437 glyphs, and a line showing the PC codes of
// the keys typed. q returns from main (status 0), x leaves through dos_exit (status 7).
#include <cstdio>
#include <string>

#include "frontend/window.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/terminal.h"

namespace {

void draw_screen() {
    using namespace lw;
    text_attr(0x7E);
    window_clear(0, 0, 24, 79);
    goto_xy(1, 1);
    cprintf("Latchwork terminal demo");
    text_attr(0x1F);
    window_open(3, 40, 9, 79);
    goto_xy(42, 5);
    cprintf("Panel %05lX", 0x1ABCDL);
    text_attr(0x4F);
    goto_xy(42, 7);
    cprintf("ERROR TEXT");
    text_attr(0xAF);
    goto_xy(42, 8);
    cprintf("Working... ");
    text_attr(0x3F);
    goto_xy(1, 12);
    put_text("\x01\x02\x03\x04\x10\x11\x18\x19\x7F\xB0\xB1\xB2\xDB\xE1\xE3\xF1\xFB\xFE");
    text_attr(0x0E);
    goto_xy(1, 14);
    cprintf("Yellow on black");
    text_attr(0x07);
    goto_xy(1, 20);
    cprintf("Keys:");
}

}  // namespace

int main() {
    std::string why;
    std::unique_ptr<lw::TerminalConsole> terminal = lw::TerminalConsole::open(why);
    if (!terminal) {
        std::fprintf(stderr, "terminal_demo: %s\n", why.c_str());
        return 255;
    }
    lw::set_terminal_restore([&terminal] { terminal->restore(); });
    lw::console_set_backend(terminal.get());
    draw_screen();
    for (;;) {
        int code = lw::get_key();
        if (code == 'q') break;
        if (code == 'x') lw::dos_exit(7);
        lw::cprintf(" %d", code);
    }
    lw::set_terminal_restore(nullptr);  // the terminal goes with main's scope
    return 0;
}
