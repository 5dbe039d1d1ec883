// The console on a real terminal through ncursesw: the 80x25 model drawn at the
// terminal's top-left (CP437 as Unicode glyphs, 16 foreground and 8 background colours,
// blink), terminal keys decoded into PC key codes, and the terminal given back on every
// way out of the program.
#pragma once
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"

struct screen;  // ncurses SCREEN

namespace lw {

class TerminalConsole : public ConsoleBackend {
public:
    // Takes over the terminal on stdin/stdout; nullptr with a one-line reason in why
    // when they are not a terminal or the terminal cannot be driven. The caller
    // installs restore() as the exit path's terminal restore.
    static std::unique_ptr<TerminalConsole> open(std::string& why);
    // The same on the process's controlling terminal (/dev/tty), whatever standard
    // input and output are.
    static std::unique_ptr<TerminalConsole> open_controlling_terminal(std::string& why);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    int read_key() override;
    bool key_ready() override;
    void bell() override;
    void screen_changed() override;
    void flush() override;
    void keep_fresh() override { draw_if_due(); }
    void wait_begins(uint64_t ms) override;
    void suspend() override;
    void resume() override;

    // Gives the terminal back (idempotent).
    void restore();

private:
    static std::unique_ptr<TerminalConsole> open_on(FILE* in, FILE* out, bool owns_files,
                                                    std::string& why);
    TerminalConsole(screen* terminal, int input_fd, FILE* owned_file);
    void setup_colours();
    void draw(bool full);
    void draw_if_due();
    void wait_out_hold();
    bool screen_fits() const;
    bool poll_terminal(int timeout_ms);  // reads one terminal key into pending_
    std::vector<int> decode_escape();

    screen* terminal_;
    int input_fd_;       // where keys come from, watched for a hang-up
    FILE* owned_file_;   // the terminal opened for this console, closed with it
    bool sixteen_colours_ = false;
    bool colour_ = false;
    bool suspended_ = false;
    bool dirty_ = true;
    std::chrono::steady_clock::time_point last_draw_{};
    // What was shown as a wait began stays until then (wall time), bells included.
    std::chrono::steady_clock::time_point hold_until_{};
    std::deque<int> pending_;  // PC codes decoded but not yet read
};

// How long the rest of a key's sequence may take after its ESC, and how often a blocking
// key read wakes up to see whether the terminal has gone.
constexpr int kEscapeDelayMs = 25;
constexpr int kKeyPollMs = 100;

// ---- The pure parts, shared with the tests ---------------------------------------------

// The Unicode glyph of a code page 437 character (0x00 and 0xFF show as blanks).
char32_t cp437_to_unicode(uint8_t ch);
// The code page 437 character of a glyph, or -1 when the code page has none.
int unicode_to_cp437(char32_t glyph);

// How an attribute byte is shown: curses colour numbers, and whether bold stands in
// for a bright foreground (terminals with fewer than 16 colours).
struct TerminalStyle {
    short fg;
    short bg;
    bool bold;
    bool blink;
};
TerminalStyle terminal_style(uint8_t attr, bool sixteen_colours);

// The notice shown while the terminal is smaller than the screen, wrapped to its width
// and cut to its height.
std::vector<std::string> small_terminal_lines(int cols, int rows);

// PC key codes for one key read from curses (function_key: a KEY_* code, else a
// character); an extended key gives two codes, an unknown key none. ESC sequences for
// Alt keys are decoded by the reader, which needs to look ahead.
std::vector<int> pc_key_codes(bool function_key, uint32_t code);

// Whether curses can draw a screen on a terminal type (fd: the terminal it is for).
enum class TerminalKind { Addressable, NoCursor, Unknown };
TerminalKind terminal_kind(const char* term, int fd);

// The scan code of Alt with this character (a letter of either case, a digit), or 0
// for a character that makes no Alt key.
int alt_scan_code(uint32_t ch);

// The terminal's mode as the shell had it, for a console that changes it without the
// full screen: a crash's signal handler sets it back until it is released.
void hold_shell_mode_for_signal(int fd, const termios& shell_mode);
void release_shell_mode_for_signal();

}  // namespace lw
