// The full-screen console drawing into a pseudo-terminal, whose other side a thread
// reads as fast as the terminal writes: a redraw of every cell of the 80x25 screen, and
// the dump loop of "Display buffer" over 2048 lines (a 32 KB buffer), each counted in
// screen lines per second.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "frontend/buffer.h"
#include "frontend/shell.h"
#include "platform/console.h"
#include "platform/terminal.h"

namespace lw::bench {
namespace {

// A pseudo-terminal of 80x25 on standard input and output while it lives, and the
// console drawn on it.
class TerminalOnPty {
public:
    TerminalOnPty() {
        winsize size{};
        size.ws_row = kScreenRows;
        size.ws_col = kScreenCols;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        saved_in_ = dup(STDIN_FILENO);
        saved_out_ = dup(STDOUT_FILENO);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        reader_ = std::thread([this] {
            char chunk[1 << 16];
            for (ssize_t n; (n = read(master_, chunk, sizeof chunk)) > 0;) bytes_ += static_cast<uint64_t>(n);
        });
        setenv("TERM", "xterm-256color", 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        console = TerminalConsole::open(why);
        if (console) console_set_backend(console.get());
    }
    ~TerminalOnPty() {
        console_set_backend(nullptr);
        console.reset();
        if (master_ < 0) return;
        fflush(stdout);
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_in_);
        close(saved_out_);
        close(slave_);  // the last end of the slave: the reader's read fails and it ends
        reader_.join();
        close(master_);
    }
    TerminalOnPty(const TerminalOnPty&) = delete;
    TerminalOnPty& operator=(const TerminalOnPty&) = delete;

    uint64_t bytes() const { return bytes_; }

    std::unique_ptr<TerminalConsole> console;
    std::string why = "no pseudo-terminal";

private:
    int master_ = -1, slave_ = -1, saved_in_ = -1, saved_out_ = -1;
    std::thread reader_;
    std::atomic<uint64_t> bytes_{0};
};

// Screen k of a series in which every cell differs from the one before: text, box
// drawing (characters beyond ASCII) and the attributes of the programs' screens. The
// last cell stays blank: writing it would scroll the screen.
void fill_screen(int k) {
    constexpr uint8_t kAttrs[] = {0x1F, 0x70, 0x4F, 0x07, 0x1E};
    goto_xy(1, 1);
    for (int cell = 0; cell < kScreenCols * kScreenRows - 1; ++cell) {
        const int col = cell % kScreenCols, n = cell + k;
        text_attr(kAttrs[(col / 16 + k) % 5]);
        put_char(n % 7 == 0 ? 0xC4 : 0x21 + n % 94);
    }
}

void report_lines(benchmark::State& state, const TerminalOnPty& terminal, double lines, double wall_s) {
    state.counters["lines_per_s"] = wall_s > 0 ? lines / wall_s : 0;
    state.counters["terminal_bytes"] =
        benchmark::Counter(static_cast<double>(terminal.bytes()), benchmark::Counter::kAvgIterations);
}

void BM_TerminalFullRedraw(benchmark::State& state) {
    TerminalOnPty terminal;
    if (!terminal.console) {
        state.SkipWithError(terminal.why.c_str());
        return;
    }
    console_reset();
    double wall_s = 0;
    int k = 0;
    for (auto _ : state) {
        // The screen is changed with the console away, so that only the draw is timed.
        console_set_backend(nullptr);
        fill_screen(++k);
        console_set_backend(terminal.console.get());
        const auto start = std::chrono::steady_clock::now();
        terminal.console->screen_changed();
        terminal.console->flush();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall_s += seconds;
    }
    report_lines(state, terminal, static_cast<double>(state.iterations()) * kScreenRows, wall_s);
}
BENCHMARK(BM_TerminalFullRedraw)->UseManualTime()->Unit(benchmark::kMicrosecond);

// dump_range's loop (after its notice has been shown for half a second): each line
// looks for Esc first, then prints itself; the console draws at most every 20 ms and
// once more at the end.
void BM_TerminalBufferDisplay2048Lines(benchmark::State& state) {
    constexpr uint32_t kLines = 2048;
    TerminalOnPty terminal;
    if (!terminal.console) {
        state.SkipWithError(terminal.why.c_str());
        return;
    }
    buffer_reset();
    buffer_size = kLines * 16;
    buffer_end = buffer_size - 1;
    buffer_allocate_for_size();
    for (uint32_t a = 0; a < buffer_size; ++a) buffer_base[a] = static_cast<uint8_t>(a * 7 + a / 256);
    double wall_s = 0;
    for (auto _ : state) {
        console_reset();
        text_attr(0x1F);
        clear_window();
        terminal.console->flush();
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t line = 0; line < kLines; ++line) {
            if (key_waiting()) get_key();
            dump_line(line * 16);
        }
        terminal.console->flush();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall_s += seconds;
    }
    buffer_free();
    report_lines(state, terminal, static_cast<double>(state.iterations()) * kLines, wall_s);
}
BENCHMARK(BM_TerminalBufferDisplay2048Lines)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lw::bench
