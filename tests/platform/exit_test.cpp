// Ways out of a program: make-safe actions (once, newest first), dos_exit in a scripted
// and in a real run, the return from main, and the termination and crash signals.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/exit.h"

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
    // Registers an action that appends one letter to the marker file.
    void add_marker_action(char letter) const {
        std::string path = marker();
        add_safe_action([path, letter] {
            FILE* f = std::fopen(path.c_str(), "a");
            if (!f) return;
            std::fputc(letter, f);
            std::fclose(f);
        });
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

TEST_F(ExitTest, Signal_RunsTheMakeSafeActionAndEndsWith128PlusSignal) {
    const SignalCase cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},
                                {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
                                {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"},
                                {SIGFPE, "SIGFPE"},   {SIGBUS, "SIGBUS"},
                                {SIGILL, "SIGILL"}};
    for (const SignalCase& c : cases) {
        std::remove(marker().c_str());
        int status = in_child([&] {
            install_exit_signals();
            add_marker_action('s');
            raise(c.sig);
        });
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << c.name;
        EXPECT_EQ(marker_text(), "s") << c.name;
    }
}

TEST_F(ExitTest, Signal_SigtermEndsWith143AfterTheMakeSafeAction) {
    int status = in_child([&] {
        install_exit_signals();
        add_marker_action('x');
        kill(getpid(), SIGTERM);
        pause();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_EQ(marker_text(), "x");
}

}  // namespace
}  // namespace lw
