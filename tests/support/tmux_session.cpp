#include "tests/support/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lw::test {

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int shell_command(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        if (output) output->append(chunk.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool tmux_installed() { return shell_command("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& name) {
    static int sessions = 0;
    socket_ = "latchwork-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
}

namespace {

// Every process of the terminal session sid (the session id is the sixth field of
// /proc/PID/stat, after the parenthesised command name).
void kill_terminal_session(pid_t sid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t after_name = line.rfind(')');
        if (after_name == std::string::npos) continue;
        std::istringstream fields(line.substr(after_name + 1));
        char state = 0;
        pid_t parent = 0, group = 0, session = 0;
        if (fields >> state >> parent >> group >> session && session == sid)
            kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
    }
}

}  // namespace

TmuxSession::~TmuxSession() {
    // What still runs in the panes when the test is over is killed outright: the hangup
    // that closing the terminal sends can leave a sanitizer build's exit-time leak check
    // waiting forever on a process that spins, which would hold a processor for the rest
    // of the run.
    std::istringstream panes(tmux("list-panes -s -t lw -F '#{pane_pid}'"));
    for (std::string pid; std::getline(panes, pid);)
        if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos)
            kill_terminal_session(static_cast<pid_t>(std::stol(pid)));
    // A killed server leaves its socket file behind.
    const std::string socket_path = value("socket_path");
    tmux("kill-server");
    if (socket_path.find(socket_) != std::string::npos) std::remove(socket_path.c_str());
}

std::string TmuxSession::tmux(const std::string& args) const {
    std::string output;
    shell_command("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>&1",
                  &output);
    return output;
}

void TmuxSession::start(const std::string& command, int cols, int rows) {
    tmux("new-session -d -s lw -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " " + shell_quoted(command));
}

void TmuxSession::send(const std::string& keys) const { tmux("send-keys -t lw " + keys); }

std::string TmuxSession::screen(bool escapes) const {
    return tmux(std::string("capture-pane -p -t lw") + (escapes ? " -e" : ""));
}

std::string TmuxSession::row(int n) const {
    std::istringstream lines(screen());
    std::string line;
    for (int i = 0; i < n; ++i)
        if (!std::getline(lines, line)) return "";
    return line;
}

std::string TmuxSession::value(const std::string& name) const {
    std::string text = tmux("display-message -p -t lw '#{" + name + "}'");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool TmuxSession::wait_row(int n, const std::string& text, int seconds) const {
    return wait_until([&] { return row(n).find(text) != std::string::npos; }, seconds);
}

bool TmuxSession::wait_text(const std::string& text, int seconds) const {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, seconds);
}

}  // namespace lw::test
