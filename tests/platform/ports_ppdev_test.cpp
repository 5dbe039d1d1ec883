// Printer ports through ppdev against fake device nodes: files standing for
// /dev/parportN under a scratch folder, the kernel's list of ports beside them, and a
// fake of the ppdev ioctls that keeps each opened port's registers and logs the calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/ports.h"

namespace lw {
namespace {

// The fake device: per open file, the registers, claimed or not, and a log of calls
// named by the device file ("parport1 claim").
struct FakePort {
    bool claimed = false;
    uint8_t data = 0, control = 0, status = 0x7F;
};
std::map<int, FakePort> fake_ports;
std::string fake_log;
int fake_claim_error = 0;  // errno for PPCLAIM, 0: it succeeds

std::string device_of(int fd) {
    char path[256] = {};
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return length > 0 ? std::filesystem::path(std::string(path, static_cast<size_t>(length)))
                            .filename()
                            .string()
                      : "?";
}

int fake_ioctl(int fd, unsigned long request, void* argument) {
    FakePort& port = fake_ports[fd];
    auto* value = static_cast<uint8_t*>(argument);
    auto log = [&](const std::string& what) { fake_log += device_of(fd) + " " + what + "; "; };
    switch (request) {
    case PPCLAIM:
        log("claim");
        if (fake_claim_error) {
            errno = fake_claim_error;
            return -1;
        }
        port.claimed = true;
        return 0;
    case PPRELEASE:
        log("release");
        port.claimed = false;
        return 0;
    case PPWDATA:
        log("data=" + std::to_string(*value));
        port.data = *value;
        return 0;
    case PPRDATA:
        *value = port.data;
        return 0;
    case PPRSTATUS:
        log("status");
        *value = port.status;
        return 0;
    case PPWCONTROL:
        port.control = *value;
        return 0;
    case PPRCONTROL:
        *value = port.control;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

class PpdevFake : public ::testing::Test {
protected:
    PpdevFake() {
        char pattern[] = "/tmp/latchwork-ppdev-XXXXXX";
        dir = mkdtemp(pattern);
        std::filesystem::create_directories(dir + "/dev");
        fake_ports.clear();
        fake_log.clear();
        fake_claim_error = 0;
    }
    ~PpdevFake() override { std::filesystem::remove_all(dir); }

    // The kernel lists parportN at base, and its device node exists.
    void port(int n, unsigned base) const {
        const std::string listed = dir + "/proc/parport" + std::to_string(n);
        std::filesystem::create_directories(listed);
        std::ofstream(listed + "/base-addr") << base << "\t" << base + 0x400 << "\n";
        std::ofstream(dev(n));
    }
    std::string dev(int n) const { return dir + "/dev/parport" + std::to_string(n); }
    std::unique_ptr<PortBus> open(std::string& why) const {
        return open_ppdev_ports("LATCHWORK_LPT=ppdev",
                                why,
                                {.proc_dir = dir + "/proc", .dev_dir = dir + "/dev"},
                                fake_ioctl);
    }
    std::string dir;
};

TEST_F(PpdevFake, Claim_OpensOnlyThePortAtTheBaseAndDrivesItsRegisters) {
    port(0, 0x378);
    port(1, 0x278);
    std::string why;
    std::unique_ptr<PortBus> bus = open(why);
    ASSERT_NE(bus, nullptr) << why;
    EXPECT_EQ(fake_log, "");  // nothing is taken before a program claims it
    bus->out8(0x278, 0x10);   // not claimed yet: an empty bus
    EXPECT_EQ(bus->in8(0x279), 0xFF);
    ASSERT_TRUE(bus->claim(0x278, why)) << why;
    EXPECT_TRUE(bus->claim(0x278, why));  // claimed once
    bus->out8(0x278, 0x0C);
    EXPECT_EQ(bus->in8(0x278), 0x0C);
    EXPECT_EQ(bus->in8(0x279), 0x7F);
    bus->out8(0x27A, 0x04);
    EXPECT_EQ(bus->in8(0x27A), 0x04);
    bus->out8(0x378, 0x10);  // the other port stays the other programs'
    EXPECT_EQ(bus->in8(0x379), 0xFF);
    bus->out8_from_signal(0x278, 0x10);
    bus.reset();
    EXPECT_EQ(fake_log,
              "parport1 claim; parport1 data=12; parport1 status; parport1 data=16; "
              "parport1 release; ");
}

struct ClaimCase {
    const char* name;
    uint16_t base;
    const char* message;  // after the scratch folder's name
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

class PpdevClaimRefused : public PpdevFake, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(PpdevClaimRefused, SaysWhyInOneLine) {
    port(0, 0x378);
    std::string why;
    std::unique_ptr<PortBus> bus = open(why);
    ASSERT_NE(bus, nullptr) << why;
    EXPECT_FALSE(bus->claim(GetParam().base, why));
    std::string expected = GetParam().message;
    for (size_t at = expected.find("DIR"); at != std::string::npos; at = expected.find("DIR"))
        expected.replace(at, 3, dir);
    EXPECT_EQ(why, expected);
    EXPECT_EQ(fake_log, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    PpdevClaimRefused,
    ::testing::Values(
        ClaimCase{"NoPortAtThatBase",
                  0x278,
                  "LATCHWORK_LPT=ppdev: the kernel lists no printer port at 0x278 (DIR/proc; is "
                  "the parport_pc module loaded?)"},
        ClaimCase{"NotAPrinterPortBase",
                  0x379,
                  "LATCHWORK_LPT=ppdev: no printer port has its registers at 0x379"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

TEST_F(PpdevFake, PortHeldByAnotherProgram_IsRefusedAndLeftClosed) {
    port(0, 0x378);
    fake_claim_error = EBUSY;
    std::string why;
    std::unique_ptr<PortBus> bus = open(why);
    ASSERT_NE(bus, nullptr);
    EXPECT_FALSE(bus->claim(0x378, why));
    EXPECT_EQ(why,
              "cannot claim " + dev(0) + " (another program may hold it): Device or resource busy");
    bus.reset();
    EXPECT_EQ(fake_log, "parport0 claim; ");  // nothing to release
}

// As a user outside the lp group: the device node grants nothing to the user.
TEST_F(PpdevFake, DeviceWithoutAccess_NamesTheDeviceAndTheGroup) {
    port(0, 0x378);
    ASSERT_EQ(chmod(dev(0).c_str(), 0000), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        // Root gives up its rights for good, as a user without them would run.
        if (geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            _exit(2);
        std::string why;
        std::unique_ptr<PortBus> bus = open(why);
        if (bus && !bus->claim(0x378, why)) (void)!write(answer[1], why.data(), why.size());
        _exit(0);
    }
    close(answer[1]);
    std::string why;
    char chunk[256];
    for (ssize_t got; (got = read(answer[0], chunk, sizeof chunk)) > 0;)
        why.append(chunk, static_cast<size_t>(got));
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(why,
              "cannot open " + dev(0) +
                  " for the printer port at 0x378: Permission denied "
                  "(LATCHWORK_LPT=ppdev needs access to " +
                  dev(0) + " (the lp group))");
}

TEST_F(PpdevFake, BusInForce_TakesTheClaim) {
    port(2, 0x3BC);
    std::string why;
    std::unique_ptr<PortBus> bus = open(why);
    ports_set(bus.get());
    EXPECT_TRUE(ports_claim(0x3BC, why)) << why;
    EXPECT_FALSE(ports_claim(0x378, why));
    ports_set(nullptr);
    EXPECT_TRUE(ports_claim(0x378, why));  // no bus: nothing to claim
    EXPECT_EQ(fake_log, "parport2 claim; ");
}

}  // namespace
}  // namespace lw
