// Every way out of a program runs the make-safe actions (switch the socket off, ...)
// and then gives the terminal back: dos_exit, a return from main (atexit), the
// termination signals and the crash signals.
#include "platform/exit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <utility>
#include <vector>

namespace lw {
namespace {

struct Registered {
    int handle;
    SafeAction action;
};

std::vector<Registered> safe_actions;
int next_handle = 1;
bool scripted = false;
std::function<void()> terminal_restore;
volatile sig_atomic_t leaving_on_signal = 0;

void restore_terminal() {
    if (terminal_restore) terminal_restore();
}

void leave_process() {
    run_safe_actions();
    restore_terminal();
}

// The process ends with 128 + signal, as a shell reports a program killed by it. A
// second signal while the first is handled ends the process at once.
void on_exit_signal(int sig) {
    if (leaving_on_signal) _exit(128 + sig);
    leaving_on_signal = 1;
    leave_process();
    _exit(128 + sig);
}

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace

int add_safe_action(SafeAction action) {
    int handle = next_handle++;
    safe_actions.push_back(Registered{handle, std::move(action)});
    return handle;
}

void remove_safe_action(int handle) {
    std::erase_if(safe_actions, [handle](const Registered& r) { return r.handle == handle; });
}

// Each action leaves the registry before it runs, so an exit that starts while the
// actions run (a signal, an action calling dos_exit) never runs one twice.
void run_safe_actions() {
    while (!safe_actions.empty()) {
        SafeAction action = std::move(safe_actions.back().action);
        safe_actions.pop_back();
        if (action) action();
    }
}

void set_scripted_run(bool on) { scripted = on; }
bool scripted_run() { return scripted; }

void dos_exit(int status) {
    if (scripted) throw ProgramExit{status};
    leave_process();
    std::fflush(nullptr);
    std::exit(status);
}

void install_exit_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(leave_process);

    struct sigaction sa {};
    sa.sa_handler = on_exit_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kTerminationSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
    // A crash inside the handler itself then takes the default action.
    sa.sa_flags = SA_RESETHAND;
    for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
}

void set_terminal_restore(std::function<void()> restore) { terminal_restore = std::move(restore); }

}  // namespace lw
