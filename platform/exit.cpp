// Every way out of a program runs the make-safe actions (switch the socket off, ...)
// and then gives the terminal back: dos_exit, a return from main (atexit), and the
// termination signals, which the handler only notes for the next check. Nothing in a
// handler allocates, locks or writes a file: the make-safe actions do all three.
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
volatile sig_atomic_t pending_signal = 0;  // a termination signal not yet acted on
volatile sig_atomic_t leaving = 0;         // the orderly way out is under way
SignalPowerDown volatile signal_power_down = nullptr;
SignalTerminalRestore volatile signal_terminal_restore = nullptr;

void restore_terminal() {
    if (terminal_restore) terminal_restore();
}

void leave_process() {
    leaving = 1;
    run_safe_actions();
    restore_terminal();
}

// The socket first, then the terminal.
void power_down_from_signal() {
    if (SignalPowerDown power_down = signal_power_down) power_down();
    if (SignalTerminalRestore restore = signal_terminal_restore) restore();
}

// A second request while the first waits for its check (a program stuck where it
// makes none, or already leaving) ends the process at once, the socket switched off.
void on_termination_signal(int sig) {
    if (pending_signal) {
        power_down_from_signal();
        _exit(128 + sig);
    }
    pending_signal = sig;
}

// SA_RESETHAND has put back the default action: raised again, the signal takes it as
// soon as the handler returns (a fault that repeats its instruction takes it there).
void on_crash_signal(int sig) {
    power_down_from_signal();
    raise(sig);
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
    if (scripted) {
        pending_signal = 0;  // a test goes on in this process afterwards
        throw ProgramExit{status};
    }
    leave_process();
    std::fflush(nullptr);
    std::exit(status);
}

void install_exit_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(leave_process);

    // No SA_RESTART: a blocking wait returns early, and its loop makes the check.
    struct sigaction sa {};
    sa.sa_handler = on_termination_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kTerminationSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
    sa.sa_handler = on_crash_signal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
}

void exit_if_signalled() {
    if (pending_signal && !leaving) dos_exit(128 + pending_signal);
}

bool exit_signal_pending() { return pending_signal != 0; }

void set_signal_power_down(SignalPowerDown power_down) { signal_power_down = power_down; }

void set_signal_terminal_restore(SignalTerminalRestore restore) { signal_terminal_restore = restore; }

void set_terminal_restore(std::function<void()> restore) { terminal_restore = std::move(restore); }

}  // namespace lw
