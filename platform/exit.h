// Leaving a program: make-safe actions run on every way out (normal exit, dos_exit,
// SIGINT/SIGTERM/SIGHUP/SIGQUIT and crash signals) before the terminal is restored.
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

// Installs SIGINT/SIGTERM/SIGHUP/SIGQUIT and crash handlers that run the make-safe
// actions and the terminal restore, then end with status 128 + signal.
void install_exit_signals();

// The terminal restore hook the terminal backend installs.
void set_terminal_restore(std::function<void()> restore);

}  // namespace lw
