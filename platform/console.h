// The PC text console: an 80x25 screen of (CP437 character, attribute) cells with a
// text window, a cursor and a current attribute, as the DOS programs knew it.
// All drawing goes to the model; a ConsoleBackend shows it and supplies keys.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lw {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// PC key codes: extended keys arrive as 0 followed by one of these scan codes.
namespace key {
// A plain console whose standard input has ended says so once with this code; a
// program that reads again after it is ended (status 255), as it would wait for ever.
constexpr int EndOfInput = -1;
constexpr int Backspace = 8, Tab = 9, LineFeed = 10, Enter = 13, Esc = 27;
constexpr int F1 = 59, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
              Down = 80, PgDn = 81, AltG = 34;
}  // namespace key

// What shows the screen and delivers keys: the terminal (ncursesw) or a test script.
class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;
    // Blocks until a key is ready; returns one PC code (an extended key is returned as
    // 0 here and its scan code on the next call). Shows pending output first.
    virtual int read_key() = 0;
    virtual bool key_ready() = 0;
    virtual void bell() = 0;
    // The screen model changed; a backend may defer drawing (at most ~20 ms).
    virtual void screen_changed() {}
    // Show everything now (before a blocking wait, at exit).
    virtual void flush() {}
    // Long work is under way: show pending output if the last draw is old enough.
    virtual void keep_fresh() {}
    // A wait of ms milliseconds begins: what the program has written must be on show
    // before it, and stay there for that long even when the clock in force lets the
    // wait pass at once (the simulator's virtual time).
    virtual void wait_begins(uint64_t ms) {
        (void)ms;
        flush();
    }
    // Hand the terminal to a child program and take it back afterwards.
    virtual void suspend() {}
    virtual void resume() {}
    // Text for the program's standard output; false when it belongs on the screen (the
    // full-screen console shows standard output at the cursor, as DOS did).
    virtual bool write_standard_output(const char* text, size_t length) {
        (void)text;
        (void)length;
        return false;
    }
};

// Installs the backend the console talks to (not owned). Without one the model still
// draws, key_waiting is false and get_key ends the run as a used-up script does
// (dos_exit(kScriptEnded)) rather than wait for a key that cannot come.
void console_set_backend(ConsoleBackend* backend);
ConsoleBackend* console_backend();

// Clears the model to blanks in attribute 0x07, full-screen window, cursor at 1,1.
void console_reset();

// Screen model access for backends and tests.
const Cell& screen_cell(int col, int row);  // 1-based
std::string screen_text(int row, int col = 1, int width = kScreenCols);  // CP437 bytes

// Text window, 1-based inclusive: the full screen is (1, 1, 80, 25).
void text_window(int left, int top, int right, int bottom);
struct Window { int left, top, right, bottom; };
Window current_window();

void text_attr(uint8_t attr);
uint8_t current_attr();

void clear_window();      // blanks in the current attribute, cursor to the window's 1,1
void clear_to_eol();      // blanks from the cursor to the window's right edge
void goto_xy(int col, int row);  // relative to the window, 1-based
int where_x();
int where_y();

// Output at the cursor in the current attribute; wraps at the window's right edge,
// scrolls the window at its last row; LF down one row, CR to column 1, BEL rings.
void put_char(int ch);
void put_text(const char* text);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vcprintf(const char* format, va_list args);

// The program's standard output: the process's own in a plain console; on the full
// screen it is shown at the cursor, a line feed starting the next line at column 1.
void std_write(const char* text);
int std_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Attribute and cursor (screen-absolute), for routines that must leave both as found.
struct ConsoleState { uint8_t attr; int col; int row; };
ConsoleState console_save();
void console_restore(const ConsoleState& state);

// Text broken into lines of at most width characters, at blanks where it can be.
std::vector<std::string> wrap_words(const std::string& text, size_t width);

// Called from long work (port accesses, short waits) so the screen does not go stale
// while nothing else reaches the console.
void console_keep_fresh();
// Called as a millisecond wait begins: every message written so far is shown first.
void console_wait_begins(uint64_t ms);

// Runs before every blocking key read (the simulator saves its socket state there).
void console_set_wait_hook(std::function<void()> hook);
// Runs at every test for a waiting key (the simulator publishes its socket state there,
// paced, while a loop polls for a key as fast as it runs).
void console_set_poll_hook(std::function<void()> hook);

// A pending termination signal ends the program at both, and during a blocking read.
int get_key();       // one code without echo
bool key_waiting();  // a key is ready, without reading it

}  // namespace lw
