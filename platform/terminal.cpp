// ncursesw backend of the console. Output goes to the model first; the terminal is
// drawn from it before every blocking key read and, during long work, at most every
// kDrawIntervalMs of wall time, never once per character.
#include "platform/terminal.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

// Functions, not macros: ncurses would otherwise define move() and friends.
#define NCURSES_NOMACROS
#include <ncurses.h>

#include "platform/exit.h"

namespace lw {
namespace {

constexpr int kDrawIntervalMs = 20;

// The terminal as the shell had it and the bytes that leave the full screen, kept for a
// signal handler that must give the terminal back where the orderly way out cannot run
// (a crash): it may only set the mode and write these bytes. The bytes are armed while
// the screen is the program's; the mode also while a plain console holds it (its
// single-key mode), which keeps the shell's mode when a full screen opens on top.
struct SignalRestore {
    int mode_fd = -1;
    termios shell_mode{};
    volatile sig_atomic_t mode_held = 0;
    int out_fd = -1;
    char leave[160] = {};
    size_t length = 0;
    volatile sig_atomic_t armed = 0;
};
SignalRestore signal_restore;

void restore_from_signal() {
    const bool screen = signal_restore.armed;
    const bool mode = screen || signal_restore.mode_held;
    signal_restore.armed = 0;
    signal_restore.mode_held = 0;
    if (mode) tcsetattr(signal_restore.mode_fd, TCSANOW, &signal_restore.shell_mode);
    if (!screen) return;
    const ssize_t written = write(signal_restore.out_fd, signal_restore.leave, signal_restore.length);
    (void)written;
}

// Attributes off, the cursor shown, the keypad's own mode off, the alternate screen left:
// what endwin sends, from the terminal's description.
void prepare_signal_restore(int mode_fd, const termios& shell_mode, int out_fd) {
    if (!signal_restore.mode_held) {
        signal_restore.mode_fd = mode_fd;
        signal_restore.shell_mode = shell_mode;
    }
    signal_restore.out_fd = out_fd;
    signal_restore.length = 0;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* text = tigetstr(name);
        if (!text || text == reinterpret_cast<char*>(-1)) continue;
        const size_t n = std::strlen(text);
        if (signal_restore.length + n > sizeof signal_restore.leave) continue;
        std::memcpy(signal_restore.leave + signal_restore.length, text, n);
        signal_restore.length += n;
    }
    set_signal_terminal_restore(restore_from_signal);
}

// clang-format off
constexpr char32_t kCp437[256] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};
// clang-format on

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) in curses terms.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pair of a (foreground, background) pair of PC colours. Pair 0 cannot be
// redefined; it is made grey on black, the PC's default, and the pair that would have
// been numbered 7 takes black on black instead.
short pair_number(int fg, int bg, int foreground_count) {
    int raw = bg * foreground_count + fg;
    if (raw == 7) return 0;
    if (raw == 0) return 7;
    return static_cast<short>(raw);
}

bool utf8_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

long ms_since(std::chrono::steady_clock::time_point then) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - then)
                                 .count());
}

bool hung_up(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) { return kCp437[ch]; }

// The terminal's own size comes first, so that even a cut-off notice shows it.
std::vector<std::string> small_terminal_lines(int cols, int rows) {
    const std::string message = "This terminal is " + std::to_string(cols) + "x" +
                                std::to_string(rows) +
                                " characters; Latchwork needs at least 80x25.";
    if (cols < 1 || rows < 1) return {};
    std::vector<std::string> lines = wrap_words(message, static_cast<size_t>(cols));
    if (lines.size() > static_cast<size_t>(rows)) lines.resize(static_cast<size_t>(rows));
    return lines;
}

int unicode_to_cp437(char32_t glyph) {
    if (glyph >= 0x20 && glyph < 0x7F) return static_cast<int>(glyph);
    for (int ch = 1; ch < 0xFF; ++ch)
        if (ch != 0x20 && kCp437[ch] == glyph) return ch;
    return -1;
}

TerminalStyle terminal_style(uint8_t attr, bool sixteen_colours) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    TerminalStyle style{kPcToCurses[fg & 7], kPcToCurses[bg], false, (attr & 0x80) != 0};
    if (fg >= 8) {
        if (sixteen_colours)
            style.fg = static_cast<short>(style.fg + 8);
        else
            style.bold = true;
    }
    return style;
}

std::vector<int> pc_key_codes(bool function_key, uint32_t code) {
    if (function_key) {
        switch (code) {
            case KEY_UP: return {0, key::Up};
            case KEY_DOWN: return {0, key::Down};
            case KEY_LEFT: return {0, key::Left};
            case KEY_RIGHT: return {0, key::Right};
            case KEY_HOME: case KEY_A1: return {0, key::Home};
            case KEY_END: case KEY_C1: return {0, key::End};
            case KEY_PPAGE: case KEY_A3: return {0, key::PgUp};
            case KEY_NPAGE: case KEY_C3: return {0, key::PgDn};
            case KEY_B2: return {0, 76};
            case KEY_IC: return {0, 82};
            case KEY_DC: return {0, 83};
            case KEY_BTAB: return {0, 15};
            case KEY_BACKSPACE: return {key::Backspace};
            case KEY_ENTER: return {key::Enter};
            default: break;
        }
        // F1..F10 are scan codes 59..68, F11 and F12 133 and 134.
        if (code >= static_cast<uint32_t>(KEY_F(1)) && code <= static_cast<uint32_t>(KEY_F(10)))
            return {0, key::F1 + static_cast<int>(code - KEY_F(1))};
        if (code == static_cast<uint32_t>(KEY_F(11))) return {0, 133};
        if (code == static_cast<uint32_t>(KEY_F(12))) return {0, 134};
        return {};
    }
    if (code == '\r' || code == '\n') return {key::Enter};
    if (code == 0x7F) return {key::Backspace};
    if (code == 0) return {};  // Ctrl-Space: a lone 0 would read as an extended key
    if (code < 0x80) return {static_cast<int>(code)};
    int ch = unicode_to_cp437(static_cast<char32_t>(code));
    if (ch < 0) return {};
    return {ch};
}

// The PC keyboard's scan codes: the letter rows QWERTYUIOP, ASDFGHJKL and ZXCVBNM start
// at 16, 30 and 44; Alt with the digits 1-9 and 0 gives 120-129.
int alt_scan_code(uint32_t ch) {
    static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr int kRowStart[] = {16, 30, 44};
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    if (ch >= 'A' && ch <= 'Z')
        for (int row = 0; row < 3; ++row)
            if (size_t at = kRows[row].find(static_cast<char>(ch)); at != std::string_view::npos)
                return kRowStart[row] + static_cast<int>(at);
    if (ch >= '1' && ch <= '9') return 120 + static_cast<int>(ch - '1');
    if (ch == '0') return 129;
    return 0;
}

std::unique_ptr<TerminalConsole> TerminalConsole::open(std::string& why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "the console needs a terminal on standard input and output";
        return nullptr;
    }
    return open_on(stdin, stdout, false, why);
}

std::unique_ptr<TerminalConsole> TerminalConsole::open_controlling_terminal(std::string& why) {
    FILE* tty = std::fopen("/dev/tty", "r+e");
    if (!tty) {
        why = std::string("no terminal to show it on (/dev/tty: ") + std::strerror(errno) + ")";
        return nullptr;
    }
    std::unique_ptr<TerminalConsole> console = open_on(tty, tty, true, why);
    if (!console) std::fclose(tty);
    return console;
}

std::unique_ptr<TerminalConsole> TerminalConsole::open_on(FILE* in, FILE* out, bool owns_files,
                                                          std::string& why) {
    // Only the character type: numbers keep printing with a decimal point.
    std::setlocale(LC_CTYPE, "");
    if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!utf8_locale()) {
        why = "no UTF-8 locale for drawing the screen (set LANG to a UTF-8 locale)";
        return nullptr;
    }
    // The screen is drawn by placing the cursor: a terminal that cannot (dumb, a
    // hardcopy type) would show only blanks.
    const std::string remedy = "; run it in a terminal that can place the cursor, such as xterm "
                               "(TERM=xterm-256color)";
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        why = "TERM is not set" + remedy;
        return nullptr;
    }
    const TerminalKind kind = terminal_kind(term, fileno(out));
    if (kind == TerminalKind::NoCursor) {
        why = std::string("the terminal type \"") + term + "\" cannot place the cursor" + remedy;
        return nullptr;
    }
    termios shell_mode{};
    const bool have_mode = tcgetattr(fileno(in), &shell_mode) == 0;
    SCREEN* terminal = kind == TerminalKind::Addressable ? newterm(nullptr, out, in) : nullptr;
    if (!terminal) {
        why = std::string("cannot drive the terminal type \"") + term + "\"" + remedy;
        return nullptr;
    }
    if (have_mode) prepare_signal_restore(fileno(in), shell_mode, fileno(out));
    install_exit_signals();
    return std::unique_ptr<TerminalConsole>(
        new TerminalConsole(terminal, fileno(in), owns_files ? in : nullptr));
}

void hold_shell_mode_for_signal(int fd, const termios& shell_mode) {
    signal_restore.mode_fd = fd;
    signal_restore.shell_mode = shell_mode;
    signal_restore.mode_held = 1;
    set_signal_terminal_restore(restore_from_signal);
}

void release_shell_mode_for_signal() {
    signal_restore.mode_held = 0;
    if (!signal_restore.armed) set_signal_terminal_restore(nullptr);
}

TerminalConsole::TerminalConsole(screen* terminal, int input_fd, FILE* owned_file)
    : terminal_(terminal), input_fd_(input_fd), owned_file_(owned_file) {
    set_escdelay(kEscapeDelayMs);
    cbreak();  // Ctrl-C stays a signal: it leaves through the make-safe actions
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    curs_set(1);
    setup_colours();
    draw(true);
    // Until curses has once given the terminal back and taken it again, it writes its
    // output out at every cursor move, so a draw goes out one line per write: several
    // times slower on a pseudo-terminal. Giving it back once at the start, as a shell
    // escape does, and taking it again at once shows the same screen.
    suspend();
    resume();
}

TerminalConsole::~TerminalConsole() {
    restore();
    if (!signal_restore.mode_held) set_signal_terminal_restore(nullptr);
    if (console_backend() == this) console_set_backend(nullptr);
    delscreen(terminal_);
    if (owned_file_) std::fclose(owned_file_);
}

void TerminalConsole::setup_colours() {
    if (!has_colors() || start_color() == ERR) return;
    colour_ = true;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS >= 8 * 16;
    if (!sixteen_colours_ && COLOR_PAIRS < 8 * 8) {
        colour_ = false;
        return;
    }
    int foregrounds = sixteen_colours_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < foregrounds; ++fg) {
            short pair = pair_number(fg, bg, foregrounds);
            if (pair == 0) continue;
            TerminalStyle style = terminal_style(static_cast<uint8_t>(bg << 4 | fg), sixteen_colours_);
            init_pair(pair, style.fg, style.bg);
        }
}

void TerminalConsole::restore() {
    signal_restore.armed = 0;
    if (!isendwin()) endwin();
}

void TerminalConsole::draw(bool full) {
    last_draw_ = std::chrono::steady_clock::now();
    dirty_ = false;
    if (suspended_) return;
    if (full) {
        clearok(curscr, TRUE);
        erase();
    }
    if (!screen_fits()) {
        erase();
        const std::vector<std::string> lines = small_terminal_lines(COLS, LINES);
        for (size_t row = 0; row < lines.size(); ++row)
            mvaddnstr(static_cast<int>(row), 0, lines[row].c_str(), COLS);
        refresh();
        return;
    }
    int foregrounds = sixteen_colours_ ? 16 : 8;
    for (int row = 1; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col) {
            const Cell& cell = screen_cell(col, row);
            TerminalStyle style = terminal_style(cell.attr, sixteen_colours_);
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (colour_) {
                int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
                pair = pair_number(sixteen_colours_ ? fg : fg & 7, bg, foregrounds);
                if (style.bold) attrs |= A_BOLD;
            } else {
                if (cell.attr & 0x70) attrs |= A_REVERSE;
                if (cell.attr & 0x08) attrs |= A_BOLD;
            }
            if (style.blink) attrs |= A_BLINK;
            wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
            cchar_t shown;
            setcchar(&shown, glyph, attrs, pair, nullptr);
            mvadd_wch(row - 1, col - 1, &shown);
        }
    ConsoleState cursor = console_save();
    move(cursor.row - 1, cursor.col - 1);
    refresh();
}

// During a hold nothing new is drawn unasked; the next forced draw waits it out.
void TerminalConsole::draw_if_due() {
    if (dirty_ && ms_since(last_draw_) >= kDrawIntervalMs &&
        std::chrono::steady_clock::now() >= hold_until_)
        draw(false);
}

// In short steps, so that a termination signal is not kept waiting for the hold.
void TerminalConsole::wait_out_hold() {
    constexpr auto kStep = std::chrono::milliseconds(kKeyPollMs);
    for (auto now = std::chrono::steady_clock::now(); now < hold_until_ && !exit_signal_pending();
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(hold_until_ - now, kStep));
}

// The program's wait may take no wall time at all (virtual time): the screen it waits
// on is held for the wait's length, so a message shown for a second is seen for one.
// With the real clock the wait itself lasts as long, and the hold is over by then.
void TerminalConsole::wait_begins(uint64_t ms) {
    flush();
    hold_until_ = std::max(hold_until_, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

void TerminalConsole::screen_changed() {
    dirty_ = true;
    draw_if_due();
}

void TerminalConsole::flush() {
    if (!dirty_) return;
    wait_out_hold();
    draw(false);
}

void TerminalConsole::bell() {
    if (suspended_) return;
    wait_out_hold();
    beep();
}

// Terminals send Alt+key as ESC followed at once by the key: ESC then a letter or a
// digit is that Alt key, an extended key like any other; anything else after ESC is a
// key of its own. Curses has already waited the escape delay for the rest of a
// sequence before it handed over the ESC, so the next key is queued by now: looking
// without waiting keeps a lone Esc at one delay, not two.
std::vector<int> TerminalConsole::decode_escape() {
    wtimeout(stdscr, 0);
    wint_t next = 0;
    int kind = wget_wch(stdscr, &next);
    if (kind == OK) {
        if (int scan = alt_scan_code(next)) return {0, scan};
        unget_wch(static_cast<wchar_t>(next));
    } else if (kind == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));
    }
    return {key::Esc};
}

bool TerminalConsole::screen_fits() const { return LINES >= kScreenRows && COLS >= kScreenCols; }

// A key typed while the screen cannot be shown (the too-small notice is up) is dropped:
// it was typed at a screen the user could not see, and must not act behind the notice.
bool TerminalConsole::poll_terminal(int timeout_ms) {
    wtimeout(stdscr, timeout_ms);
    wint_t code = 0;
    int kind = wget_wch(stdscr, &code);
    if (kind == ERR) return false;
    if (kind == KEY_CODE_YES && code == KEY_RESIZE) {
        draw(true);
        return true;
    }
    const std::vector<int> codes =
        kind == OK && code == 27 ? decode_escape() : pc_key_codes(kind == KEY_CODE_YES, code);
    if (screen_fits()) pending_.insert(pending_.end(), codes.begin(), codes.end());
    return true;
}

int TerminalConsole::read_key() {
    flush();
    while (pending_.empty()) {
        exit_if_signalled();
        if (!poll_terminal(kKeyPollMs) && hung_up(input_fd_)) dos_exit(128 + SIGHUP);
    }
    int code = pending_.front();
    pending_.pop_front();
    return code;
}

bool TerminalConsole::key_ready() {
    draw_if_due();
    while (pending_.empty() && poll_terminal(0)) {
    }
    return !pending_.empty();
}

// The child program has the terminal meanwhile: it is not this program's to give back.
void TerminalConsole::suspend() {
    flush();
    suspended_ = true;
    signal_restore.armed = 0;
    def_prog_mode();
    endwin();
}

void TerminalConsole::resume() {
    reset_prog_mode();
    suspended_ = false;
    draw(true);
    signal_restore.armed = 1;
}

}  // namespace lw
