// The command interpreter: which program runs, how a command is passed, where its
// output goes, and the terminal and signal hand-over around the child.
#include <csignal>

#include "platform/console.h"
#include "platform/headless.h"
#include "tests/platform/dos_fixture.h"

namespace lw::test {
namespace {

// Counts the terminal hand-overs around an interactive child.
class HandOverBackend : public HeadlessConsole {
public:
    void suspend() override { ++suspends; }
    void resume() override {
        ++resumes;
        resumed_after_child = suspends == 1;
    }
    int suspends = 0, resumes = 0;
    bool resumed_after_child = false;
};

class Interpreter : public DosTest {
protected:
    Interpreter() {
        set_env("COMSPEC", nullptr);
        set_env("SHELL", nullptr);
        console_set_backend(&console);
        console_reset();
    }
    ~Interpreter() override { console_set_backend(nullptr); }

    // A stand-in interpreter that writes the arguments it was given, one per line.
    std::string argument_recorder() {
        std::string script =
            write_file("args.sh", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$0.out\"\n");
        chmod(script.c_str(), 0755);
        return script;
    }

    HandOverBackend console;
};

TEST_F(Interpreter, Comspec_RunsTheCommandAndReturnsItsStatus) {
    set_env("COMSPEC", "/bin/sh");
    set_env("SHELL", "/bin/false");
    EXPECT_EQ(dos_system("exit 3"), 3);
    EXPECT_EQ(dos_system("true"), 0);
}

TEST_F(Interpreter, ShellStandsInWhenComspecIsUnset) {
    set_env("SHELL", "/bin/sh");
    EXPECT_EQ(dos_system("exit 5"), 5);
}

TEST_F(Interpreter, NeitherSet_RunsNothing) {
    EXPECT_EQ(dos_system("exit 0"), -1);
    EXPECT_EQ(dos_system(""), -1);
    EXPECT_EQ(console.suspends, 0);
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
}

TEST_F(Interpreter, Command_IsPassedAfterDashCWithoutAnotherShell) {
    std::string recorder = argument_recorder();
    set_env("COMSPEC", recorder.c_str());
    EXPECT_EQ(dos_system("echo \"two words\" ; x"), 0);
    EXPECT_EQ(read_file(recorder + ".out"), "[-c]\n[echo \"two words\" ; x]\n");
}

TEST_F(Interpreter, EmptyCommand_StartsTheInterpreterWithTheTerminalHandedOver) {
    std::string recorder = argument_recorder();
    set_env("COMSPEC", recorder.c_str());
    EXPECT_EQ(dos_system(""), 0);
    EXPECT_EQ(read_file(recorder + ".out"), "[]\n");  // no arguments at all
    EXPECT_EQ(console.suspends, 1);
    EXPECT_EQ(console.resumes, 1);
    EXPECT_TRUE(console.resumed_after_child);
}

TEST_F(Interpreter, CommandOutput_AppearsInTheConsoleAtTheCursor) {
    set_env("COMSPEC", "/bin/sh");
    goto_xy(5, 2);
    put_text("before");
    EXPECT_EQ(dos_system("printf 'one\\ntwo\\n'; echo err >&2; read x || echo no-input"), 0);
    EXPECT_EQ(screen_text(2, 5, 9), "beforeone");
    EXPECT_EQ(screen_text(3, 1, 4), "two ");
    EXPECT_EQ(screen_text(4, 1, 4), "err ");
    EXPECT_EQ(screen_text(5, 1, 9), "no-input ");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 6);
    EXPECT_EQ(console.suspends, 0);
}

TEST_F(Interpreter, CommandOutput_ScrollsAtTheBottomOfTheWindow) {
    set_env("COMSPEC", "/bin/sh");
    goto_xy(1, 25);
    EXPECT_EQ(dos_system("echo first; echo second"), 0);
    EXPECT_EQ(screen_text(23, 1, 6), "first ");
    EXPECT_EQ(screen_text(24, 1, 7), "second ");
    EXPECT_EQ(where_y(), 25);
}

TEST_F(Interpreter, MissingProgram_EndsWithTheShellsNotFoundStatus) {
    set_env("COMSPEC", (root() + "/no-such-interpreter").c_str());
    EXPECT_EQ(dos_system("exit 0"), 127);
}

TEST_F(Interpreter, InterruptDuringTheChild_LeavesTheProgramRunningAndItsHandlerInPlace) {
    set_env("COMSPEC", "/bin/sh");
    struct sigaction previous{};
    sigaction(SIGINT, nullptr, &previous);
    EXPECT_EQ(dos_system("kill -INT $PPID; exit 7"), 7);
    struct sigaction now{};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, previous.sa_handler);
}

TEST_F(Interpreter, Child_StartsWithDefaultSignalHandling) {
    set_env("COMSPEC", "/bin/sh");
    // An interrupt the program ignores while waiting must still end the child.
    EXPECT_EQ(dos_system("kill -INT $$; exit 0"), 128 + SIGINT);
}

volatile sig_atomic_t terminate_seen = 0;

TEST_F(Interpreter, TerminateDuringTheChild_EndsTheChildThenReachesTheProgram) {
    set_env("COMSPEC", "/bin/sh");
    struct sigaction record{}, previous{};
    record.sa_handler = [](int) { terminate_seen = 1; };
    sigemptyset(&record.sa_mask);
    sigaction(SIGTERM, &record, &previous);
    terminate_seen = 0;
    // The child asks for the program's end and would then run on for a long time.
    int status = dos_system("kill -TERM $PPID; exec sleep 30");
    bool seen = terminate_seen != 0;
    sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace lw::test
