// The plain console: standard output for the messages, keys without echo from the
// terminal or bytes from standard input, and the screen model shown full screen on
// demand.
#include "platform/plain_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/exit.h"
#include "platform/terminal.h"

namespace lw {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr size_t kLongestSequence = 16;

// The scan code of the key an ESC [ or ESC O sequence names by its last byte, or by
// its number before "~"; 0 when it names none.
int sequence_scan_code(std::string_view body) {
    if (body.empty()) return 0;
    const char final = body.back();
    if (final == '~') {
        int number = 0;
        for (char ch : body) {
            if (ch < '0' || ch > '9') break;
            number = number * 10 + (ch - '0');
        }
        switch (number) {
        case 1: case 7: return key::Home;
        case 2: return 82;  // Insert
        case 3: return 83;  // Delete
        case 4: case 8: return key::End;
        case 5: return key::PgUp;
        case 6: return key::PgDn;
        case 11: case 12: case 13: case 14: case 15: return key::F1 + number - 11;
        case 17: case 18: case 19: case 20: case 21: return key::F1 + 5 + number - 17;
        case 23: return 133;  // F11
        case 24: return 134;  // F12
        default: return 0;
        }
    }
    switch (final) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return key::Right;
    case 'D': return key::Left;
    case 'H': return key::Home;
    case 'F': return key::End;
    case 'E': return 76;  // the keypad's centre
    case 'P': case 'Q': case 'R': case 'S': return key::F1 + (final - 'P');
    case 'Z': return 15;  // Shift-Tab
    default: return 0;
    }
}

// One character of UTF-8 (a malformed one gives none).
bool decode_utf8(std::string_view bytes, char32_t& ch) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0x80 && extra == 0) return false;
    if (bytes.size() != extra + 1) return false;
    ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80) return false;
        ch = ch << 6 | (next & 0x3F);
    }
    return true;
}

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ch >> 12);
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace

std::vector<int> terminal_key_codes(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (static_cast<unsigned char>(bytes[0]) != kEsc) {
        char32_t ch = 0;
        return decode_utf8(bytes, ch) ? pc_key_codes(false, ch) : std::vector<int>{};
    }
    if (bytes.size() == 1) return {key::Esc};
    const std::string_view rest = bytes.substr(1);
    if ((rest[0] == '[' || rest[0] == 'O') && rest.size() > 1) {
        const int scan = sequence_scan_code(rest.substr(1));
        return scan ? std::vector<int>{0, scan} : std::vector<int>{};
    }
    char32_t ch = 0;
    if (!decode_utf8(rest, ch)) return {key::Esc};
    if (const int scan = alt_scan_code(ch)) return {0, scan};
    std::vector<int> codes{key::Esc};
    for (int code : pc_key_codes(false, ch)) codes.push_back(code);
    return codes;
}

std::vector<std::string> screen_as_text() {
    std::vector<std::string> lines;
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string text = screen_text(row);
        text.erase(text.find_last_not_of(' ') + 1);
        std::string shown;
        for (char ch : text) append_utf8(shown, cp437_to_unicode(static_cast<uint8_t>(ch)));
        if (!shown.empty() || !lines.empty()) lines.push_back(shown);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

PlainConsole::PlainConsole(std::string program)
    : program_(std::move(program)), input_is_terminal_(isatty(STDIN_FILENO) != 0) {
    if (!input_is_terminal_ || tcgetattr(STDIN_FILENO, &saved_modes_) != 0) return;
    // One key at a time and without echo; Ctrl-C stays a signal, Enter stays CR.
    termios single_keys = saved_modes_;
    single_keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    single_keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    single_keys.c_cc[VMIN] = 1;
    single_keys.c_cc[VTIME] = 0;
    modes_changed_ = tcsetattr(STDIN_FILENO, TCSANOW, &single_keys) == 0;
    if (modes_changed_) hold_shell_mode_for_signal(STDIN_FILENO, saved_modes_);
}

PlainConsole::~PlainConsole() {
    restore();
    if (console_backend() == this) console_set_backend(nullptr);
}

void PlainConsole::restore() {
    close_screen();
    std::fflush(stdout);
    if (modes_changed_) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes_);
        release_shell_mode_for_signal();
    }
    modes_changed_ = false;
}

TerminalConsole* PlainConsole::screen() {
    if (screen_ || !model_drawn_) return screen_.get();
    std::fflush(stdout);
    std::string why;
    screen_ = TerminalConsole::open_controlling_terminal(why);
    if (!screen_) {
        model_drawn_ = false;  // the way out must not try again
        for (const std::string& line : screen_as_text()) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%s: this screen needs a terminal: %s\n", program_.c_str(), why.c_str());
        dos_exit(255);
    }
    return screen_.get();
}

void PlainConsole::close_screen() {
    if (!screen_) return;
    screen_->restore();
    screen_.reset();
}

bool PlainConsole::input_waiting(int timeout_ms) const {
    pollfd watch{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    return poll(&watch, 1, timeout_ms) > 0;
}

int PlainConsole::read_input_byte() {
    if (input_ended_) {
        std::fprintf(stderr, "%s: standard input has ended\n", program_.c_str());
        dos_exit(255);
    }
    for (;;) {
        exit_if_signalled();
        if (!input_waiting(kKeyPollMs)) continue;
        unsigned char byte = 0;
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) return byte;
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        input_ended_ = true;
        return key::EndOfInput;
    }
}

// A key's bytes arrive together: what follows an ESC or a UTF-8 lead byte within the
// escape delay belongs to the same key.
void PlainConsole::read_terminal_key() {
    auto next_byte = [this](int timeout_ms, unsigned char& byte) {
        for (;;) {
            if (!input_waiting(timeout_ms)) return false;
            const ssize_t count = read(STDIN_FILENO, &byte, 1);
            if (count == 1) return true;
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            dos_exit(128 + SIGHUP);  // the terminal has gone
        }
    };
    unsigned char byte = 0;
    do {
        exit_if_signalled();
    } while (!next_byte(kKeyPollMs, byte));
    std::string bytes(1, static_cast<char>(byte));
    if (byte == kEsc) {
        if (next_byte(kEscapeDelayMs, byte)) {
            bytes += static_cast<char>(byte);
            const bool sequence = byte == '[' || byte == 'O';
            // ESC [ takes parameter bytes up to a final byte from 0x40; ESC O one byte.
            while (sequence && bytes.size() < kLongestSequence && next_byte(kEscapeDelayMs, byte)) {
                bytes += static_cast<char>(byte);
                if (bytes[1] == 'O' || byte >= 0x40) break;
            }
        }
    } else if (byte >= 0xC0) {
        const size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        while (bytes.size() <= extra && next_byte(kEscapeDelayMs, byte)) bytes += static_cast<char>(byte);
    }
    for (int code : terminal_key_codes(bytes)) pending_.push_back(code);
}

int PlainConsole::read_key() {
    if (TerminalConsole* shown = screen()) return shown->read_key();
    std::fflush(stdout);
    if (!input_is_terminal_) return read_input_byte();
    while (pending_.empty()) read_terminal_key();
    const int code = pending_.front();
    pending_.pop_front();
    return code;
}

bool PlainConsole::key_ready() {
    if (TerminalConsole* shown = screen()) return shown->key_ready();
    return !input_ended_ && (!pending_.empty() || input_waiting(0));
}

void PlainConsole::bell() {
    if (screen_)
        screen_->bell();
    else
        std::fputc('\a', stdout);
}

void PlainConsole::screen_changed() {
    model_drawn_ = true;
    if (screen_) screen_->screen_changed();
}

void PlainConsole::flush() {
    if (TerminalConsole* shown = screen())
        shown->flush();
    else
        std::fflush(stdout);
}

// Long work shows its progress: a line that ends in a carriage return, or output to a
// pipe, is flushed at most every kFlushInterval of wall time, never once per line.
void PlainConsole::keep_fresh() {
    if (screen_) {
        screen_->keep_fresh();
        return;
    }
    constexpr auto kFlushInterval = std::chrono::milliseconds(20);
    const auto now = std::chrono::steady_clock::now();
    if (!output_pending_ || now - last_flush_ < kFlushInterval) return;
    std::fflush(stdout);
    output_pending_ = false;
    last_flush_ = now;
}

void PlainConsole::wait_begins(uint64_t ms) {
    if (TerminalConsole* shown = screen())
        shown->wait_begins(ms);
    else
        std::fflush(stdout);
}

void PlainConsole::suspend() {
    if (screen_)
        screen_->suspend();
    else
        std::fflush(stdout);
}

void PlainConsole::resume() {
    if (screen_) screen_->resume();
}

// Standard output takes the terminal back from the full screen: the program has gone
// on from what the screen showed.
bool PlainConsole::write_standard_output(const char* text, size_t length) {
    close_screen();
    model_drawn_ = false;
    std::fwrite(text, 1, length, stdout);
    output_pending_ = true;
    return true;
}

}  // namespace lw
