// The port bus in force and the real-port backends.
#include "platform/ports.h"
#include "platform/console.h"
#include "platform/exit.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define LATCHWORK_HAVE_IOPERM 1
#endif

namespace lw {

namespace {

PortBus* bus_in_force = nullptr;

// The error of the last call, with the usual remedy when it is a matter of rights.
std::string errno_text(const char* needs_rights_for, const char* rights = "root") {
    const int error = errno;
    std::string text = std::strerror(error);
    if (needs_rights_for && (error == EPERM || error == EACCES))
        text += std::string(" (") + needs_rights_for + " needs " + rights + ")";
    return text;
}

// The user who started the program: the one sudo names, else the real user. from_sudo
// says whether sudo named it.
bool invoking_user(uid_t& uid, gid_t& gid, bool& from_sudo, std::string& why) {
    uid = getuid();
    gid = getgid();
    from_sudo = false;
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
        from_sudo = true;
    }
    return true;
}

// What the password database says of the invoking user; known is false for a user it
// does not list.
struct UserEntry {
    bool known = false;
    std::string name;
    std::string home;
};

UserEntry user_entry(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    if (!entry) return {};
    return {true, entry->pw_name, entry->pw_dir};
}

// The user's own groups, as a login gives them; only the primary group for a user the
// password database does not know.
bool take_user_groups(const UserEntry& user, gid_t gid) {
    if (user.known && initgroups(user.name.c_str(), gid) == 0) return true;
    return setgroups(1, &gid) == 0;
}

// sudo hands the program root's home and name; once it runs as the invoking user again,
// it takes the user's, so that drive C:, the simulated socket's state and the DOS shell
// are the user's own and not folders the user cannot enter.
void take_user_environment(const UserEntry& user) {
    if (!user.known) return;
    setenv("HOME", user.home.c_str(), 1);
    setenv("USER", user.name.c_str(), 1);
    setenv("LOGNAME", user.name.c_str(), 1);
}

}  // namespace

bool drop_to_invoking_user(std::string& why) {
    uid_t uid;
    gid_t gid;
    bool from_sudo;
    if (!invoking_user(uid, gid, from_sudo, why)) return false;
    if (uid == 0) return true;  // started by root itself: nothing to give up
    const UserEntry user = user_entry(uid);
    if (geteuid() == 0 && !take_user_groups(user, gid)) {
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
    if (from_sudo) take_user_environment(user);
    return true;
}

namespace {

#ifdef LATCHWORK_HAVE_IOPERM
class IopermBus : public PortBus {
public:
    void out8(uint16_t port, uint8_t value) override { outb(value, port); }
    uint8_t in8(uint16_t port) override { return inb(port); }
    void out8_from_signal(uint16_t port, uint8_t value) override { outb(value, port); }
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
    void out8_from_signal(uint16_t port, uint8_t value) override { out8(port, value); }
    uint8_t in8(uint16_t port) override {
        uint8_t value = 0xFF;
        if (pread(fd_, &value, 1, port) != 1) value = 0xFF;
        return value;
    }

private:
    int fd_;
};

// Printer ports through the ppdev ioctls of their /dev/parportN: data (base), status
// (base + 1, read-only) and control (base + 2) registers. A port is opened and claimed
// when a program claims its base, and released when the bus goes.
class PpdevBus : public PortBus {
public:
    PpdevBus(std::string chosen_by, PpdevPlaces places, PpdevIoctl io)
        : chosen_by_(std::move(chosen_by)), places_(std::move(places)), io_(io) {}
    ~PpdevBus() override {
        for (const Port& port : ports_) {
            io_(port.fd, PPRELEASE, nullptr);
            close(port.fd);
        }
    }
    bool claim(uint16_t base, std::string& why) override {
        if (find(base)) return true;
        const PortRange* range = port_range(base);
        if (!range || range->use != PortUse::Printer || range->first != base) {
            why = chosen_by_ + ": no printer port has its registers at " + hex(base);
            return false;
        }
        const int n = parport_at(places_.proc_dir, base);
        if (n < 0) {
            why = chosen_by_ + ": the kernel lists no printer port at " + hex(base) + " (" +
                  places_.proc_dir + "; is the parport_pc module loaded?)";
            return false;
        }
        const std::string device = places_.dev_dir + "/parport" + std::to_string(n);
        const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            const std::string rights = "access to " + device + " (the lp group)";
            why = "cannot open " + device + " for the printer port at " + hex(base) + ": " +
                  errno_text(chosen_by_.c_str(), rights.c_str());
            return false;
        }
        if (io_(fd, PPCLAIM, nullptr) != 0) {
            why = "cannot claim " + device + " (another program may hold it): " +
                  errno_text(nullptr);
            close(fd);
            return false;
        }
        // The claimed port stays with the process: root, if root opened it, is given up.
        if (!drop_to_invoking_user(why)) {
            io_(fd, PPRELEASE, nullptr);
            close(fd);
            return false;
        }
        ports_.push_back({base, fd});
        return true;
    }
    // A register write is one ioctl: fit for a signal handler too.
    void out8_from_signal(uint16_t port, uint8_t value) override { out8(port, value); }
    void out8(uint16_t port, uint8_t value) override {
        int fd = -1;
        switch (register_of(port, fd)) {
        case 0: io_(fd, PPWDATA, &value); break;
        case 2: io_(fd, PPWCONTROL, &value); break;
        default: break;
        }
    }
    uint8_t in8(uint16_t port) override {
        int fd = -1;
        uint8_t value = 0xFF;
        switch (register_of(port, fd)) {
        case 0: io_(fd, PPRDATA, &value); break;
        case 1: io_(fd, PPRSTATUS, &value); break;
        case 2: io_(fd, PPRCONTROL, &value); break;
        default: break;
        }
        return value;
    }

private:
    struct Port {
        uint16_t base;
        int fd;
    };
    static std::string hex(uint16_t base) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%03X", base);
        return text;
    }
    const Port* find(uint16_t base) const {
        for (const Port& open : ports_)
            if (open.base == base) return &open;
        return nullptr;
    }
    // The register (0..2) of port on a claimed printer port, -1 when it has none.
    int register_of(uint16_t port, int& fd) const {
        for (const Port& open : ports_)
            if (port >= open.base && port < open.base + 3) {
                fd = open.fd;
                return port - open.base;
            }
        return -1;
    }
    std::string chosen_by_;
    PpdevPlaces places_;
    PpdevIoctl io_;
    std::vector<Port> ports_;
};

// A long run of port accesses (a chip erase polled for seconds) draws nothing itself;
// every so many accesses the console may show what is pending.
constexpr unsigned kAccessesPerCheck = 4096;
unsigned accesses_since_check = 0;

// Before each access: a pending termination signal ends the program, and every so
// many accesses the console has its turn. The checks cost a test each; what they do is
// kept out of the access path.
[[gnu::cold, gnu::noinline]] void console_turn() {
    accesses_since_check = 0;
    console_keep_fresh();
}
void run_checks(unsigned accesses) {
    if (exit_signal_pending()) [[unlikely]] exit_if_signalled();
    accesses_since_check += accesses;
    if (accesses_since_check >= kAccessesPerCheck) [[unlikely]] console_turn();
}

}  // namespace

const PortRange* port_range(uint16_t port) {
    for (const PortRange& range : kPortMap)
        if (port >= range.first && port < range.first + range.count) return &range;
    return nullptr;
}

void ports_set(PortBus* bus) { bus_in_force = bus; }
PortBus* ports_bus() { return bus_in_force; }

void out8(uint16_t port, uint8_t value) {
    run_checks(1);
    if (bus_in_force) bus_in_force->out8(port, value);
}

void out8_pair(uint16_t first_port, uint8_t first, uint16_t second_port, uint8_t second) {
    run_checks(2);
    if (PortBus* bus = bus_in_force) {
        bus->out8(first_port, first);
        bus->out8(second_port, second);
    }
}

uint8_t in8(uint16_t port) {
    run_checks(1);
    return bus_in_force ? bus_in_force->in8(port) : 0xFF;
}

void out8_from_signal(uint16_t port, uint8_t value) {
    if (PortBus* bus = bus_in_force) bus->out8_from_signal(port, value);
}

bool ports_claim(uint16_t base, std::string& why) {
    return bus_in_force ? bus_in_force->claim(base, why) : true;
}

std::unique_ptr<PortBus> open_ioperm_ports(const char* chosen_by, std::string& why) {
#ifdef LATCHWORK_HAVE_IOPERM
    for (const PortRange& range : kPortMap) {
        if (ioperm(range.first, range.count, 1) != 0) {
            why = std::string("ioperm for ports ") + range.name + ": " + errno_text(chosen_by);
            return nullptr;
        }
    }
    if (!drop_to_invoking_user(why)) return nullptr;
    return std::make_unique<IopermBus>();
#else
    why = std::string(chosen_by) + " needs an x86 processor";
    return nullptr;
#endif
}

std::unique_ptr<PortBus> open_devport(const char* chosen_by, std::string& why) {
    const int fd = open("/dev/port", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open /dev/port: " + errno_text(chosen_by);
        return nullptr;
    }
    auto bus = std::make_unique<DevPortBus>(fd);
    if (!drop_to_invoking_user(why)) return nullptr;
    return bus;
}

int parport_at(const std::string& proc_dir, uint16_t base) {
    constexpr int kParports = 8;
    for (int n = 0; n < kParports; ++n) {
        std::ifstream listed(proc_dir + "/parport" + std::to_string(n) + "/base-addr");
        unsigned long listed_base = 0;
        if (listed >> listed_base && listed_base == base) return n;
    }
    return -1;
}

int ppdev_ioctl(int fd, unsigned long request, void* argument) {
    return ioctl(fd, request, argument);
}

std::unique_ptr<PortBus> open_ppdev_ports(const char* chosen_by, std::string& why,
                                          const PpdevPlaces& places, PpdevIoctl io) {
    std::string bases;
    bool listed = false;
    for (const PortRange& range : kPortMap) {
        if (range.use != PortUse::Printer) continue;
        bases += std::string(bases.empty() ? "" : ", ") + range.name;
        listed = listed || parport_at(places.proc_dir, range.first) >= 0;
    }
    if (!listed) {
        why = std::string(chosen_by) + ": the kernel lists no printer port at " + bases + " (" +
              places.proc_dir + "; is the parport_pc module loaded?)";
        return nullptr;
    }
    return std::make_unique<PpdevBus>(chosen_by, places, io);
}

}  // namespace lw
