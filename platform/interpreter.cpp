// The command interpreter: COMSPEC (or, on Linux, SHELL) run as a child and waited for.
// A command's output is captured and written into the console, so it shows where the
// program's own output would; an empty command hands the terminal over instead.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/dos.h"

namespace lw {

namespace {

volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t terminate_requested = 0;

// SIGTERM while a child runs: end the child first, and the program after it has been
// waited for and the console taken back.
void forward_terminate(int) {
    terminate_requested = 1;
    if (child_pid > 0) kill(child_pid, SIGTERM);
}

const char* interpreter_program() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

// While the child runs, the terminal's interrupt keys are the child's business (as
// with system(3)), and a termination request goes to the child first.
class ChildSignals {
public:
    ChildSignals() {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &saved_int_);
        sigaction(SIGQUIT, &ignore, &saved_quit_);
        struct sigaction forward{};
        forward.sa_handler = forward_terminate;
        sigemptyset(&forward.sa_mask);
        terminate_requested = 0;
        sigaction(SIGTERM, &forward, &saved_term_);
        // Held until the child's id is known, so a request cannot miss the child.
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, &saved_mask_);
    }
    void child_started(pid_t pid) {
        child_pid = pid;
        sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    }
    ~ChildSignals() {
        sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
        child_pid = 0;
        sigaction(SIGINT, &saved_int_, nullptr);
        sigaction(SIGQUIT, &saved_quit_, nullptr);
        sigaction(SIGTERM, &saved_term_, nullptr);
    }
    bool terminate_was_requested() const { return terminate_requested != 0; }

private:
    struct sigaction saved_int_{}, saved_quit_{}, saved_term_{};
    sigset_t saved_mask_{};
};

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_interpreter(char* const argv[], int input_fd, int output_fd) {
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        sigaction(signal_number, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (input_fd >= 0) dup2(input_fd, STDIN_FILENO);
    if (output_fd >= 0) {
        dup2(output_fd, STDOUT_FILENO);
        dup2(output_fd, STDERR_FILENO);
    }
    execvp(argv[0], argv);
    _exit(127);
}

void wait_for(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void show_output(const char* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') put_char('\r');
        put_char(static_cast<unsigned char>(bytes[i]));
    }
}

// Copies the child's output into the console until the pipe closes, or until the child
// has ended and nothing more is waiting (a background process it left behind may hold
// the pipe open indefinitely).
void relay_output(int fd, pid_t pid, int& status) {
    bool child_done = false;
    char buffer[4096];
    for (;;) {
        pollfd watch{.fd = fd, .events = POLLIN, .revents = 0};
        int ready = poll(&watch, 1, child_done ? 0 : 50);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            ssize_t count = read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            show_output(buffer, count);
            continue;
        }
        if (ready < 0 || child_done) break;
        child_done = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!child_done) wait_for(pid, status);
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}


// An empty command starts the interpreter interactively on the normal screen, where
// notice (if any) is written first.
int run_interpreter(const std::string& command, const char* notice) {
    const char* program = interpreter_program();
    if (!program) return -1;
    bool interactive = command.empty();
    // The switch character on Linux is '-': "<interpreter> -c <command>".
    char switch_c[] = "-c";
    char* argv[] = {const_cast<char*>(program), interactive ? nullptr : switch_c,
                    interactive ? nullptr : const_cast<char*>(command.c_str()), nullptr};

    int pipe_fds[2] = {-1, -1};
    int null_fd = -1;
    if (!interactive) {
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
        null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_fd < 0) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            return -1;
        }
    }
    ConsoleBackend* backend = console_backend();
    if (interactive && backend) backend->suspend();
    if (interactive && notice) std::fputs(notice, stdout);
    std::fflush(nullptr);

    pid_t pid = -1;
    int status = 0;
    bool terminate = false;
    {
        ChildSignals signals;
        pid = fork();
        if (pid == 0) exec_interpreter(argv, null_fd, pipe_fds[1]);
        if (pid > 0) signals.child_started(pid);
        if (!interactive) {
            close(pipe_fds[1]);
            close(null_fd);
            if (pid > 0) relay_output(pipe_fds[0], pid, status);
            close(pipe_fds[0]);
        } else if (pid > 0) {
            wait_for(pid, status);
        }
        terminate = signals.terminate_was_requested();
    }
    if (interactive && backend) backend->resume();
    // A termination asked for while the child ran now takes its ordinary course.
    if (terminate) raise(SIGTERM);
    return pid < 0 ? -1 : exit_status(status);
}

}  // namespace

int dos_system(const std::string& command) { return run_interpreter(command, nullptr); }

int dos_shell(const char* notice) { return run_interpreter("", notice); }

}  // namespace lw
