// Ways out of a program: make-safe actions (once, newest first), dos_exit in a scripted
// and in a real run, the return from main, termination signals noted by the handler and
// acted on at the next check point, and crash signals that run only the power-down.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/ports.h"

namespace lw {
namespace {

class ExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        run_safe_actions();  // nothing left over from another test
        set_scripted_run(false);
        char pattern[] = "/tmp/latchwork-exit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        run_safe_actions();
        std::remove(marker().c_str());
        rmdir(dir.c_str());
    }
    std::string marker() const { return dir + "/marker"; }
    std::string marker_text() const {
        std::ifstream in(marker());
        std::string text;
        std::getline(in, text);
        return text;
    }
    static void append(const std::string& path, char letter) {
        FILE* f = std::fopen(path.c_str(), "a");
        if (!f) return;
        std::fputc(letter, f);
        std::fclose(f);
    }
    // Registers an action that appends one letter to the marker file.
    void add_marker_action(char letter) const {
        std::string path = marker();
        add_safe_action([path, letter] { append(path, letter); });
    }
    // Runs body in a child process and returns its wait status.
    template <typename Body>
    static int in_child(Body body) {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(77);  // the body should never come back
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    std::string dir;
};

TEST_F(ExitTest, SafeActions_RunNewestFirstAndOnlyOnce) {
    std::string order;
    add_safe_action([&] { order += '1'; });
    add_safe_action([&] { order += '2'; });
    add_safe_action([&] { order += '3'; });
    run_safe_actions();
    run_safe_actions();
    EXPECT_EQ(order, "321");
}

TEST_F(ExitTest, SafeActions_RemovedActionDoesNotRun) {
    std::string order;
    add_safe_action([&] { order += 'a'; });
    int b = add_safe_action([&] { order += 'b'; });
    add_safe_action([&] { order += 'c'; });
    remove_safe_action(b);
    remove_safe_action(b);
    remove_safe_action(12345);
    run_safe_actions();
    EXPECT_EQ(order, "ca");
}

TEST_F(ExitTest, SafeActions_AnActionAddedWhileRunningAlsoRuns) {
    std::string order;
    add_safe_action([&] {
        order += 'a';
        add_safe_action([&] { order += 'n'; });
    });
    run_safe_actions();
    EXPECT_EQ(order, "an");
}

TEST_F(ExitTest, DosExit_InAScriptedRunThrowsTheStatusAndLeavesTheActions) {
    set_scripted_run(true);
    EXPECT_TRUE(scripted_run());
    int runs = 0;
    add_safe_action([&] { ++runs; });
    try {
        dos_exit(255);
        FAIL() << "dos_exit returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 255);
    }
    EXPECT_EQ(runs, 0);
    set_scripted_run(false);
    run_safe_actions();
    EXPECT_EQ(runs, 1);
}

TEST_F(ExitTest, DosExit_RunsActionsThenRestoresTerminalThenExitsWithStatus) {
    int status = in_child([&] {
        add_marker_action('a');
        add_marker_action('b');
        std::string path = marker();
        set_terminal_restore([path] {
            FILE* f = std::fopen(path.c_str(), "a");
            if (f) std::fputs("T", f), std::fclose(f);
        });
        dos_exit(3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(marker_text(), "baT");
}

TEST_F(ExitTest, ReturnFromMain_RunsTheActions) {
    int status = in_child([&] {
        install_exit_signals();
        add_marker_action('m');
        std::exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(marker_text(), "m");
}

struct SignalCase {
    int sig;
    const char* name;
};
constexpr SignalCase kTerminationSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
constexpr SignalCase kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}};

// The points where a program notices a termination signal.
struct CheckPoint {
    const char* name;
    void (*reach)();
};
const CheckPoint kCheckPoints[] = {
    {"port write", [] { out8(0x2E0, 0xE0); }},
    {"port read", [] { (void)in8(0x2E2); }},
    {"key read", [] { (void)get_key(); }},
    {"key test", [] { (void)key_waiting(); }},
    {"millisecond wait", [] { delay_ms(10); }},
    {"microsecond wait", [] { delay_us(10); }},
};

// What the signal power-down of a handler wrote: a byte down a pipe, async-signal-safe.
int power_down_fd = -1;
void note_power_down() {
    const char mark = 'P';
    if (write(power_down_fd, &mark, 1) < 0) _exit(9);
}
// The same for the terminal's give-back.
void note_terminal_restore() {
    const char mark = 'T';
    if (write(power_down_fd, &mark, 1) < 0) _exit(9);
}

// The handler only notes the signal: the process goes on ('r'), and the first check
// point leaves the orderly way, the make-safe action ('s') included.
TEST_F(ExitTest, TerminationSignal_OnlyNotedUntilTheNextCheckPointLeaves) {
    for (const SignalCase& c : kTerminationSignals)
        for (const CheckPoint& point : kCheckPoints) {
            std::remove(marker().c_str());
            int status = in_child([&] {
                clock_set(nullptr);
                install_exit_signals();
                add_marker_action('s');
                raise(c.sig);
                append(marker(), 'r');
                point.reach();
            });
            ASSERT_TRUE(WIFEXITED(status)) << c.name << " at " << point.name;
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << c.name << " at " << point.name;
            EXPECT_EQ(marker_text(), "rs") << c.name << " at " << point.name;
        }
}

// A program that does not reach a check point in time is ended by a second request, the
// socket switched off by the power-down alone.
TEST_F(ExitTest, SecondTerminationSignal_PowersDownAndEndsAtOnce) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int status = in_child([&] {
        power_down_fd = fds[1];
        install_exit_signals();
        set_signal_power_down(note_power_down);
        add_marker_action('s');
        raise(SIGTERM);
        raise(SIGINT);
    });
    close(fds[1]);
    char marks[8] = {};
    EXPECT_EQ(read(fds[0], marks, sizeof marks), 1);
    close(fds[0]);
    EXPECT_EQ(std::string(marks), "P");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(marker_text(), "") << "no make-safe action runs in a handler";
}

// Where the orderly way out cannot run, the handler gives the terminal back after the
// socket is off: a crash, and a second request.
TEST_F(ExitTest, CrashAndSecondRequest_PowerDownThenGiveTheTerminalBack) {
    const std::vector<std::vector<int>> raised = {{SIGSEGV}, {SIGTERM, SIGHUP}};
    for (const std::vector<int>& signals : raised) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        in_child([&] {
            power_down_fd = fds[1];
            install_exit_signals();
            set_signal_power_down(note_power_down);
            set_signal_terminal_restore(note_terminal_restore);
            for (int sig : signals) raise(sig);
        });
        close(fds[1]);
        char marks[8] = {};
        EXPECT_EQ(read(fds[0], marks, sizeof marks), 2) << signals.size();
        close(fds[0]);
        EXPECT_EQ(std::string(marks), "PT") << signals.size();
    }
}

// A crash runs only the power-down and then takes its own default course.
TEST_F(ExitTest, CrashSignal_RunsOnlyThePowerDownAndIsRaisedAgain) {
    for (const SignalCase& c : kCrashSignals) {
        std::remove(marker().c_str());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        int status = in_child([&] {
            power_down_fd = fds[1];
            install_exit_signals();
            set_signal_power_down(note_power_down);
            add_marker_action('s');
            raise(c.sig);
        });
        close(fds[1]);
        char marks[8] = {};
        EXPECT_EQ(read(fds[0], marks, sizeof marks), 1) << c.name;
        close(fds[0]);
        EXPECT_EQ(std::string(marks), "P") << c.name;
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.name;
        EXPECT_EQ(marker_text(), "") << c.name;
    }
}

// A long wait on the real clock is cut short by the signal: the program leaves within
// the bound, not when the minute is up.
TEST_F(ExitTest, TerminationSignal_CutsALongRealWaitShort) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        clock_set(nullptr);
        install_exit_signals();
        add_marker_action('s');
        if (write(ready[1], "r", 1) < 0) _exit(9);
        delay_ms(60000);
        _exit(77);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    bool ended = false;
    for (int tries = 0; tries < 200 && !ended; ++tries) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(50000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the wait ran on after the signal";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_EQ(marker_text(), "s");
}

// In a scripted run the check throws the status like dos_exit, and the signal is spent.
TEST_F(ExitTest, TerminationSignal_InAScriptedRunIsThrownOnce) {
    int status = in_child([&] {
        install_exit_signals();
        set_scripted_run(true);
        raise(SIGTERM);
        try {
            exit_if_signalled();
        } catch (const ProgramExit& exit) {
            exit_if_signalled();  // nothing pending any more
            _exit(exit.status == 143 ? 0 : 1);
        }
        _exit(2);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lw
