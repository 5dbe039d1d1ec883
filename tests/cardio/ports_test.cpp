// The port bus in force, and the real-port backends. The backends run in a child
// process: they change the process's privileges.
#include "platform/ports.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lw {
namespace {

class RecordingBus : public PortBus {
public:
    void out8(uint16_t port, uint8_t value) override { log += "out " + std::to_string(port) + "=" + std::to_string(value) + ";"; }
    uint8_t in8(uint16_t port) override {
        log += "in " + std::to_string(port) + ";";
        return 0x5A;
    }
    std::string log;
};

TEST(Ports, WithoutABusReadsGiveFFAndWritesVanish) {
    ports_set(nullptr);
    EXPECT_EQ(ports_bus(), nullptr);
    out8(0x2E0, 0xE0);
    EXPECT_EQ(in8(0x2E2), 0xFF);
}

TEST(Ports, AccessesGoToTheBusInForce) {
    RecordingBus bus;
    ports_set(&bus);
    EXPECT_EQ(ports_bus(), &bus);
    out8(0x2E0, 7);
    EXPECT_EQ(in8(0x2E2), 0x5A);
    ports_set(nullptr);
    out8(0x2E0, 8);
    EXPECT_EQ(bus.log, "out 736=7;in 738;");
}

enum class Backend { Ioperm, DevPort };

// Child exit codes.
constexpr int kOpenedAndDropped = 0, kRefusedWithReason = 1, kBadReason = 2, kStillRoot = 3;

// Opens a backend in a child process, optionally as an unprivileged user from the
// start; returns the child's exit code and the reason it gave.
int open_in_child(Backend backend, bool unprivileged, std::string& why) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        if (unprivileged && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
        setenv("SUDO_UID", "65534", 1);
        setenv("SUDO_GID", "65534", 1);
        std::string reason;
        auto bus = backend == Backend::Ioperm ? open_ioperm_ports("LATCHWORK_IO=ports", reason)
                                               : open_devport("LATCHWORK_IO=devport", reason);
        if (write(pipe_fds[1], reason.data(), reason.size()) < 0) _exit(8);
        if (!bus) _exit(!reason.empty() && reason.find('\n') == std::string::npos ? kRefusedWithReason : kBadReason);
        if (!reason.empty()) _exit(kBadReason);
        // The ports are granted; root is gone for good.
        if (getuid() != 65534 || geteuid() != 65534 || getegid() != 65534 || setuid(0) == 0) _exit(kStillRoot);
        _exit(kOpenedAndDropped);
    }
    close(pipe_fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) why.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RealPorts, UnprivilegedOpenFailsWithAOneLineReason) {
    for (Backend backend : {Backend::Ioperm, Backend::DevPort}) {
        std::string why;
        EXPECT_EQ(open_in_child(backend, true, why), kRefusedWithReason) << why;
        EXPECT_FALSE(why.empty());
    }
}

TEST(RealPorts, PrivilegedOpenDropsRootOrSaysWhyNot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    for (Backend backend : {Backend::Ioperm, Backend::DevPort}) {
        std::string why;
        const int result = open_in_child(backend, false, why);
        EXPECT_TRUE(result == kOpenedAndDropped || result == kRefusedWithReason)
            << "child exit " << result << ": " << why;
        if (result == kRefusedWithReason) std::printf("backend refused here: %s\n", why.c_str());
    }
}

}  // namespace
}  // namespace lw
