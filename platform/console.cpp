// The 80x25 text screen model with DOS conio semantics: a text window that bounds the
// cursor, output, clearing and scrolling; immediate wrap after the window's last
// column; LF down in the same column, CR to the window's first column, BEL to the
// backend's bell, BS one column left.
#include "platform/console.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/exit.h"
#include "platform/headless.h"

namespace lw {
namespace {

constexpr Window kFullScreen{1, 1, kScreenCols, kScreenRows};

struct ConsoleModel {
    Cell cells[kScreenRows][kScreenCols];
    uint8_t attr = 0x07;
    Window window = kFullScreen;
    int col = 1;  // cursor, screen-absolute
    int row = 1;
};

ConsoleModel model;
ConsoleBackend* backend = nullptr;
std::function<void()> wait_hook;
std::function<void()> poll_hook;

Cell& cell_at(int col, int row) { return model.cells[row - 1][col - 1]; }

void fill_row(int row, int from_col, int to_col) {
    for (int col = from_col; col <= to_col; ++col) cell_at(col, row) = Cell{' ', model.attr};
}

void scroll_window_up() {
    const Window& w = model.window;
    for (int row = w.top; row < w.bottom; ++row)
        for (int col = w.left; col <= w.right; ++col) cell_at(col, row) = cell_at(col, row + 1);
    fill_row(w.bottom, w.left, w.right);
}

void line_down() {
    if (model.row < model.window.bottom)
        ++model.row;
    else
        scroll_window_up();
}

// One byte of output, without telling the backend (callers do that once per call).
void output_byte(uint8_t ch) {
    const Window& w = model.window;
    switch (ch) {
        case 7:
            if (backend) backend->bell();
            return;
        case 8:
            if (model.col > w.left) --model.col;
            return;
        case 10:
            line_down();
            return;
        case 13:
            model.col = w.left;
            return;
        default:
            cell_at(model.col, model.row) = Cell{ch, model.attr};
            if (++model.col > w.right) {
                model.col = w.left;
                line_down();
            }
    }
}

void changed() {
    if (backend) backend->screen_changed();
}

bool valid_window(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= kScreenCols && bottom <= kScreenRows &&
           left <= right && top <= bottom;
}

}  // namespace

void console_set_backend(ConsoleBackend* new_backend) { backend = new_backend; }
ConsoleBackend* console_backend() { return backend; }

void console_keep_fresh() {
    if (backend) backend->keep_fresh();
}

void console_wait_begins(uint64_t ms) {
    if (backend) backend->wait_begins(ms);
}

void console_reset() {
    model = ConsoleModel{};
    changed();
}

const Cell& screen_cell(int col, int row) {
    static const Cell outside{};
    if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return outside;
    return cell_at(col, row);
}

std::string screen_text(int row, int col, int width) {
    std::string text;
    for (int c = col; c < col + width && c <= kScreenCols; ++c)
        text += static_cast<char>(screen_cell(c, row).ch);
    return text;
}

// Like conio's window(): an invalid rectangle is ignored; a valid one homes the cursor.
void text_window(int left, int top, int right, int bottom) {
    if (!valid_window(left, top, right, bottom)) return;
    model.window = Window{left, top, right, bottom};
    model.col = left;
    model.row = top;
    changed();  // the cursor moved
}

Window current_window() { return model.window; }

void text_attr(uint8_t attr) { model.attr = attr; }
uint8_t current_attr() { return model.attr; }

void clear_window() {
    const Window& w = model.window;
    for (int row = w.top; row <= w.bottom; ++row) fill_row(row, w.left, w.right);
    model.col = w.left;
    model.row = w.top;
    changed();
}

void clear_to_eol() {
    fill_row(model.row, model.col, model.window.right);
    changed();
}

// A position outside the window is ignored, as conio's gotoxy does.
void goto_xy(int col, int row) {
    const Window& w = model.window;
    int abs_col = w.left + col - 1, abs_row = w.top + row - 1;
    if (col < 1 || row < 1 || abs_col > w.right || abs_row > w.bottom) return;
    model.col = abs_col;
    model.row = abs_row;
    changed();  // the terminal shows the cursor where the model has it
}

int where_x() { return model.col - model.window.left + 1; }
int where_y() { return model.row - model.window.top + 1; }

void put_char(int ch) {
    output_byte(static_cast<uint8_t>(ch));
    changed();
}

void put_text(const char* text) {
    for (const char* p = text; *p; ++p) output_byte(static_cast<uint8_t>(*p));
    changed();
}

namespace {

// The text of a printf format, whatever its length.
std::string formatted(const char* format, va_list args) {
    char small[256];
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length >= 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

}  // namespace

int vcprintf(const char* format, va_list args) {
    const std::string text = formatted(format, args);
    for (char ch : text) output_byte(static_cast<uint8_t>(ch));
    changed();
    return static_cast<int>(text.size());
}

int cprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = vcprintf(format, args);
    va_end(args);
    return length;
}

void std_write(const char* text) {
    const size_t length = std::strlen(text);
    if (backend && backend->write_standard_output(text, length)) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') output_byte('\r');
        output_byte(static_cast<uint8_t>(*p));
    }
    changed();
}

int std_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    std_write(text.c_str());
    return static_cast<int>(text.size());
}

ConsoleState console_save() { return ConsoleState{model.attr, model.col, model.row}; }

// The saved position is screen-absolute; one outside the current window is not taken.
void console_restore(const ConsoleState& state) {
    model.attr = state.attr;
    const Window& w = model.window;
    if (state.col >= w.left && state.col <= w.right && state.row >= w.top &&
        state.row <= w.bottom) {
        model.col = state.col;
        model.row = state.row;
    }
    changed();
}

// Words are wrapped at blanks; a word longer than a line is split.
std::vector<std::string> wrap_words(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    if (width == 0) return lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        while (word.size() > width) {
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void console_set_wait_hook(std::function<void()> hook) { wait_hook = std::move(hook); }
void console_set_poll_hook(std::function<void()> hook) { poll_hook = std::move(hook); }

// Without a backend no key can ever come: the run ends as a used-up script does,
// instead of waiting for ever.
int get_key() {
    exit_if_signalled();
    if (wait_hook) wait_hook();
    if (!backend) dos_exit(kScriptEnded);
    return backend->read_key();
}

bool key_waiting() {
    exit_if_signalled();
    if (poll_hook) poll_hook();
    return backend && backend->key_ready();
}

}  // namespace lw
