// The console of a command-line program: its messages go to standard output, keys come
// from the terminal without echo or, when standard input is not a terminal, a byte at a
// time from standard input, so that the program runs from a script or CI with both
// redirected. The one full screen such a program may need (the card identification
// screen) is shown on demand: when the program reads a key or waits after drawing on the
// screen model, the model is shown full screen on the controlling terminal, until the
// program writes to standard output again.
#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

#include "platform/console.h"

namespace lw {

class TerminalConsole;

class PlainConsole : public ConsoleBackend {
public:
    // program names the messages of the console itself. A terminal on standard input
    // is put into single-key mode without echo until restore().
    explicit PlainConsole(std::string program);
    ~PlainConsole() override;
    PlainConsole(const PlainConsole&) = delete;
    PlainConsole& operator=(const PlainConsole&) = delete;

    int read_key() override;
    bool key_ready() override;
    void bell() override;
    void screen_changed() override;
    void flush() override;
    void keep_fresh() override;
    void wait_begins(uint64_t ms) override;
    void suspend() override;
    void resume() override;
    bool write_standard_output(const char* text, size_t length) override;

    // Closes the full screen if it is up and gives the terminal its modes back
    // (idempotent); installed as the exit path's terminal restore.
    void restore();

private:
    // The full screen when the model was drawn on since standard output was last
    // written; nullptr when the model is not wanted. Without a terminal to show it on
    // the screen's text goes to standard output and the program ends (status 255).
    TerminalConsole* screen();
    void close_screen();
    int read_input_byte();
    void read_terminal_key();
    bool input_waiting(int timeout_ms) const;

    std::string program_;
    bool input_is_terminal_;
    bool modes_changed_ = false;
    termios saved_modes_{};
    bool model_drawn_ = false;
    bool input_ended_ = false;
    bool output_pending_ = false;  // standard output written since it was last flushed
    std::chrono::steady_clock::time_point last_flush_{};
    std::unique_ptr<TerminalConsole> screen_;
    std::deque<int> pending_;
};

// ---- The pure parts, shared with the tests ---------------------------------------------

// PC key codes for the bytes one key sent from a terminal: a character (UTF-8), ESC
// alone, ESC and a letter or digit (an Alt key), or an ESC [ / ESC O sequence of a
// cursor, editing or function key. An unknown sequence gives no code.
std::vector<int> terminal_key_codes(std::string_view bytes);

// The screen model's rows as lines of text (code page 437 shown as UTF-8, trailing
// blanks cut, blank rows above and below the text left out).
std::vector<std::string> screen_as_text();

}  // namespace lw
