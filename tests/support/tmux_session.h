// Programs in a real terminal: a tmux server of the test's own (its own socket, killed
// with everything in it at the end) and the shell helpers such tests need.
#pragma once
#include <chrono>
#include <string>
#include <thread>

namespace lw::test {

std::string shell_quoted(const std::string& text);
// Runs a shell command; returns its exit status (-1 when it did not exit normally) and
// appends its standard output to output when given.
int shell_command(const std::string& command, std::string* output = nullptr);
bool tmux_installed();

// Polls (bounded) until ready() holds.
template <typename Ready>
bool wait_until(Ready ready, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class TmuxSession {
public:
    explicit TmuxSession(const std::string& name);  // socket latchwork-<name>-<pid>-<n>
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Starts command (through sh) in a window of cols x rows, session "lw".
    void start(const std::string& command, int cols = 80, int rows = 25);
    // Any tmux command on this server; returns what it printed (stdout and stderr).
    std::string tmux(const std::string& args) const;
    // Keys as tmux names them, separated by blanks ("T", "5 Enter", "M-g").
    void send(const std::string& keys) const;
    std::string screen(bool escapes = false) const;
    std::string row(int n) const;  // 1-based
    // A format variable of the pane, e.g. "pane_pid".
    std::string value(const std::string& name) const;
    bool wait_row(int n, const std::string& text, int seconds = 20) const;
    bool wait_text(const std::string& text, int seconds = 20) const;

private:
    std::string socket_;
};

}  // namespace lw::test
