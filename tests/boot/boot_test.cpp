// Program start-up: the port backend from LATCHWORK_IO, the persisted socket, the
// console; a backend that cannot start is one line on stderr and status 255.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "tests/tools/latchsim_fixture.h"

namespace lw::sim::test {
namespace {

bool main_called = false;

const ProgramInfo kInfo{.name = "flashsec",
                        .default_part = "Am29LV010B",
                        .summary = "a program under test",
                        .files = "  FLASHSEC.DAT  the settings\n"};

int note_call(int, char**) {
    main_called = true;
    return 0;
}

class BootTest : public LatchsimTest {
public:
    BootTest() {
        if (const char* old = std::getenv("LATCHWORK_IO")) saved_io_ = old;
        had_io_ = std::getenv("LATCHWORK_IO") != nullptr;
        main_called = false;
    }
    ~BootTest() override {
        if (had_io_) setenv("LATCHWORK_IO", saved_io_.c_str(), 1);
        else unsetenv("LATCHWORK_IO");
    }

    // Runs boot_run with stdin and stdout away from any terminal; returns its stderr,
    // and its standard output in out when given.
    std::string boot_without_terminal(int& status, std::vector<std::string> args = {},
                                      std::string* out = nullptr) {
        int saved_in = dup(0), saved_out = dup(1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (out) ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        args.insert(args.begin(), "flashsec");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        status = boot_run(static_cast<int>(args.size()), argv.data(), kInfo, note_call);
        std::string err = ::testing::internal::GetCapturedStderr();
        if (out) *out = ::testing::internal::GetCapturedStdout();
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        close(null);
        close(saved_in);
        close(saved_out);
        return err;
    }

private:
    bool had_io_ = false;
    std::string saved_io_;
};

long lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(BootTest, UnknownIoBackend_OneLineAnd255BeforeAnything) {
    setenv("LATCHWORK_IO", "parallel", 1);
    int status = 0;
    std::string err = boot_without_terminal(status);
    EXPECT_EQ(status, 255);
    EXPECT_FALSE(main_called);
    EXPECT_EQ(lines(err), 1) << err;
    EXPECT_TRUE(contains(err, "flashsec: LATCHWORK_IO=parallel is not one of sim, ports or devport"))
        << err;
}

TEST_F(BootTest, Help_PrintsTheUsageAndEndsWith0BeforeAnything) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"extra", "--help"}}) {
        setenv("LATCHWORK_IO", "parallel", 1);  // not even the backend is looked at
        int status = -1;
        std::string out;
        std::string err = boot_without_terminal(status, args, &out);
        EXPECT_EQ(status, 0) << args[0];
        EXPECT_FALSE(main_called);
        EXPECT_EQ(err, "");
        EXPECT_TRUE(out.starts_with("flashsec - a program under test\n\nUsage: flashsec")) << out;
        for (const char* name : {"LATCHWORK_IO", "LATCHWORK_SIM_DIR", "LATCHWORK_SIM_SPEED",
                                 "LATCHWORK_DRIVE_C", "LATCHWORK_FAR_HEAP", "LATCHWORK_VCD"})
            EXPECT_TRUE(contains(out, std::string("\n  ") + name + " ")) << name << "\n" << out;
        EXPECT_TRUE(contains(out, "the simulated socket's state, now " + dir + "\n")) << out;
        EXPECT_TRUE(contains(out, "Files:\n  FLASHSEC.DAT  the settings\n")) << out;
        EXPECT_TRUE(out.ends_with("Manual page: flashsec(1)\n")) << out;
        EXPECT_FALSE(std::filesystem::exists(dir));
    }
}

TEST_F(BootTest, OtherArguments_AreIgnored) {
    unsetenv("LATCHWORK_IO");
    int status = 0;
    std::string out;
    std::string err = boot_without_terminal(status, {"--helpme", "-H", "x"}, &out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(status, 255);  // on to the console, which needs a terminal
    EXPECT_TRUE(contains(err, "needs a terminal")) << err;
}

TEST_F(BootTest, NoTerminal_OneLineAnd255AndTheProgramNeverRuns) {
    unsetenv("LATCHWORK_IO");  // the simulator is the default
    int status = 0;
    std::string err = boot_without_terminal(status);
    EXPECT_EQ(status, 255);
    EXPECT_FALSE(main_called);
    EXPECT_EQ(lines(err), 1) << err;
    EXPECT_TRUE(err.rfind("flashsec: ", 0) == 0) << err;
    EXPECT_FALSE(std::filesystem::exists(dir));  // nothing ran, nothing was saved
}

TEST_F(BootTest, StateThatDoesNotLoad_IsReportedAtStartInOneLine) {
    ok({"insert", "Am29F010"});
    { std::ofstream(dir + "/socket.ini", std::ios::app) << "[oops\n"; }
    setenv("LATCHWORK_IO", "sim", 1);
    int status = 0;
    std::string err = boot_without_terminal(status);
    EXPECT_EQ(status, 255);  // then the console fails here
    EXPECT_EQ(lines(err), 2) << err;
    EXPECT_TRUE(contains(err, "flashsec: simulated socket in " + dir + " not loaded")) << err;
    EXPECT_TRUE(contains(err, "the socket is empty\n")) << err;
}

}  // namespace
}  // namespace lw::sim::test
