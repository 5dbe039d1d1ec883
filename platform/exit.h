// Leaving a program: make-safe actions run on every way out (normal exit, dos_exit and
// the termination signals SIGINT/SIGTERM/SIGHUP/SIGQUIT) before the terminal is
// restored. A signal handler only notes the signal: the port accesses, key reads and
// waits turn it into the orderly way out.
#pragma once
#include <functional>

namespace lw {

// Thrown by dos_exit during a scripted (in-process) run so the test sees the status.
struct ProgramExit {
    int status;
};

using SafeAction = std::function<void()>;
// Returns a handle for remove_safe_action. Actions run once, newest first.
int add_safe_action(SafeAction action);
void remove_safe_action(int handle);
void run_safe_actions();

// In a scripted run dos_exit throws ProgramExit; otherwise it runs the make-safe
// actions, restores the terminal and exits the process with status.
void set_scripted_run(bool scripted);
bool scripted_run();
[[noreturn]] void dos_exit(int status);

// Installs the signal handlers. A termination signal is only noted; exit_if_signalled
// then leaves through dos_exit(128 + signal): the make-safe actions, the terminal
// restore. A second termination signal before that, and a crash signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT), run nothing but the signal power-down: the first
// then ends the process with 128 + signal, the crash is raised again to take its
// default course; both give the terminal back first (set_signal_terminal_restore).
void install_exit_signals();

// The check the port accesses, key reads and waits make: leaves through dos_exit when
// a termination signal has come (not again while the program is already leaving).
void exit_if_signalled();
bool exit_signal_pending();

// The power-down a signal handler runs: a plain function that only writes ports
// through out8_from_signal (async-signal-safe), nullptr for none.
using SignalPowerDown = void (*)();
void set_signal_power_down(SignalPowerDown power_down);

// The terminal's give-back a signal handler runs after that power-down, where the
// orderly way out cannot run (a crash, a second request): a plain function that only
// makes async-signal-safe calls (tcsetattr, write), nullptr for none.
using SignalTerminalRestore = void (*)();
void set_signal_terminal_restore(SignalTerminalRestore restore);

// The terminal restore hook the terminal backend installs.
void set_terminal_restore(std::function<void()> restore);

}  // namespace lw
