// The port bus in force and the two real-port backends.
#include "platform/ports.h"
#include "platform/console.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define LATCHWORK_HAVE_IOPERM 1
#endif

namespace lw {

namespace {

PortBus* bus_in_force = nullptr;

// The error of the last call, with the usual remedy when it is a matter of rights.
std::string errno_text(const char* needs_root_for) {
    const int error = errno;
    std::string text = std::strerror(error);
    if (needs_root_for && (error == EPERM || error == EACCES))
        text += std::string(" (") + needs_root_for + " needs root)";
    return text;
}

// The user who started the program: the one sudo names, else the real user.
bool invoking_user(uid_t& uid, gid_t& gid, std::string& why) {
    uid = getuid();
    gid = getgid();
    const char* sudo_uid = std::getenv("SUDO_UID");
    const char* sudo_gid = std::getenv("SUDO_GID");
    if (uid == 0 && sudo_uid && sudo_gid) {
        char* end = nullptr;
        const unsigned long u = std::strtoul(sudo_uid, &end, 10);
        if (!*sudo_uid || *end) {
            why = "SUDO_UID is not a number";
            return false;
        }
        const unsigned long g = std::strtoul(sudo_gid, &end, 10);
        if (!*sudo_gid || *end) {
            why = "SUDO_GID is not a number";
            return false;
        }
        uid = static_cast<uid_t>(u);
        gid = static_cast<gid_t>(g);
    }
    return true;
}

// Gives up root for good once the ports are granted, so that nothing the program starts
// later (the DOS shell) runs as root. The granted port access stays with the process.
bool drop_privileges(std::string& why) {
    uid_t uid;
    gid_t gid;
    if (!invoking_user(uid, gid, why)) return false;
    if (uid == 0) return true;  // started by root itself: nothing to give up
    if (geteuid() == 0 && setgroups(1, &gid) != 0) {
        why = "cannot drop supplementary groups: " + errno_text(nullptr);
        return false;
    }
    if (setresgid(gid, gid, gid) != 0) {
        why = "cannot drop group privileges: " + errno_text(nullptr);
        return false;
    }
    if (setresuid(uid, uid, uid) != 0) {
        why = "cannot drop root privileges: " + errno_text(nullptr);
        return false;
    }
    if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid ||
        setuid(0) == 0) {
        why = "root privileges were not dropped";
        return false;
    }
    return true;
}

#ifdef LATCHWORK_HAVE_IOPERM
class IopermBus : public PortBus {
public:
    void out8(uint16_t port, uint8_t value) override { outb(value, port); }
    uint8_t in8(uint16_t port) override { return inb(port); }
};

struct PortRange {
    unsigned long first;
    unsigned long count;
    const char* name;
};

// The card's whole decode range, the timer channel 2 ports, the speaker/gate port and
// the three usual printer ports.
constexpr PortRange kGrantedPorts[] = {
    {0x200, 0x100, "0x200-0x2FF"}, {0x42, 2, "0x42-0x43"},   {0x61, 1, "0x61"},
    {0x378, 3, "0x378-0x37A"},     {0x278, 3, "0x278-0x27A"}, {0x3BC, 3, "0x3BC-0x3BE"},
};
#endif

class DevPortBus : public PortBus {
public:
    explicit DevPortBus(int fd) : fd_(fd) {}
    ~DevPortBus() override { close(fd_); }
    void out8(uint16_t port, uint8_t value) override {
        // A failed access has nowhere to be reported; the card simply does not answer.
        (void)pwrite(fd_, &value, 1, port);
    }
    uint8_t in8(uint16_t port) override {
        uint8_t value = 0xFF;
        if (pread(fd_, &value, 1, port) != 1) value = 0xFF;
        return value;
    }

private:
    int fd_;
};

// A long run of port accesses (a chip erase polled for seconds) draws nothing itself;
// every so many accesses the console may show what is pending.
unsigned accesses_since_check = 0;
void keep_console_fresh() {
    constexpr unsigned kAccessesPerCheck = 4096;
    if (++accesses_since_check < kAccessesPerCheck) return;
    accesses_since_check = 0;
    console_keep_fresh();
}

}  // namespace

void ports_set(PortBus* bus) { bus_in_force = bus; }
PortBus* ports_bus() { return bus_in_force; }

void out8(uint16_t port, uint8_t value) {
    keep_console_fresh();
    if (bus_in_force) bus_in_force->out8(port, value);
}

uint8_t in8(uint16_t port) {
    keep_console_fresh();
    return bus_in_force ? bus_in_force->in8(port) : 0xFF;
}

std::unique_ptr<PortBus> open_ioperm_ports(std::string& why) {
#ifdef LATCHWORK_HAVE_IOPERM
    for (const PortRange& range : kGrantedPorts) {
        if (ioperm(range.first, range.count, 1) != 0) {
            why = std::string("ioperm for ports ") + range.name + ": " +
                  errno_text("LATCHWORK_IO=ports");
            return nullptr;
        }
    }
    if (!drop_privileges(why)) return nullptr;
    return std::make_unique<IopermBus>();
#else
    why = "LATCHWORK_IO=ports needs an x86 processor; use LATCHWORK_IO=devport";
    return nullptr;
#endif
}

std::unique_ptr<PortBus> open_devport(std::string& why) {
    const int fd = open("/dev/port", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open /dev/port: " + errno_text("LATCHWORK_IO=devport");
        return nullptr;
    }
    auto bus = std::make_unique<DevPortBus>(fd);
    if (!drop_privileges(why)) return nullptr;
    return bus;
}

}  // namespace lw
