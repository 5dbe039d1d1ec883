// Program start-up: the port backend from LATCHWORK_IO, the persisted socket, the
// console; a backend that cannot start is one line on stderr and status 255.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "boot/boot.h"
#include "tests/tools/latchsim_fixture.h"

namespace lw::sim::test {
namespace {

bool main_called = false;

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

    // Runs boot_run with stdin and stdout away from any terminal; returns its stderr.
    std::string boot_without_terminal(int& status) {
        int saved_in = dup(0), saved_out = dup(1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        ::testing::internal::CaptureStderr();
        char name[] = "flashsec";
        char* argv[] = {name, nullptr};
        status = boot_run(1, argv, {"flashsec", "Am29LV010B"}, note_call);
        std::string err = ::testing::internal::GetCapturedStderr();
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
