// x86 I/O port access: out8/in8 on the bus in force. Backends: the simulator, ioperm
// (LATCHWORK_IO=ports), /dev/port (LATCHWORK_IO=devport) and, for the printer ports,
// Linux ppdev.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace lw {

class PortBus {
public:
    virtual ~PortBus() = default;
    virtual void out8(uint16_t port, uint8_t value) = 0;
    virtual uint8_t in8(uint16_t port) = 0;
    // A write from a signal handler: async-signal-safe work only. A bus that cannot
    // write that way (the simulator, which allocates and logs) leaves it undone.
    virtual void out8_from_signal(uint16_t port, uint8_t value) {
        (void)port;
        (void)value;
    }
    // Makes the device whose registers start at base ready for use before a program
    // drives it (a printer port behind ppdev is opened and claimed here); false with why
    // in one line when it cannot be. A bus that needs nothing for it says true.
    virtual bool claim(uint16_t base, std::string& why) {
        (void)base;
        (void)why;
        return true;
    }
};

// The ports the programs use, by what answers them. The card window takes every base
// the card's DIP switches can select (0x200-0x2F0, index and data port at base and
// base + 2) and the ports above them, since the I/O base dialog probes bases other than
// the selected one. LPT2 lies inside that window and comes first: no card base uses it.
enum class PortUse { Card, Timer, Printer };
struct PortRange {
    uint16_t first;
    uint16_t count;
    PortUse use;
    const char* name;
};
inline constexpr PortRange kPortMap[] = {
    {.first = 0x278, .count = 3, .use = PortUse::Printer, .name = "0x278-0x27A"},
    {.first = 0x200, .count = 0x100, .use = PortUse::Card, .name = "0x200-0x2FF"},
    {.first = 0x42, .count = 2, .use = PortUse::Timer, .name = "0x42-0x43"},
    {.first = 0x61, .count = 1, .use = PortUse::Timer, .name = "0x61"},
    {.first = 0x378, .count = 3, .use = PortUse::Printer, .name = "0x378-0x37A"},
    {.first = 0x3BC, .count = 3, .use = PortUse::Printer, .name = "0x3BC-0x3BE"},
};
// The first row of kPortMap that holds port; nullptr for a port no program uses.
const PortRange* port_range(uint16_t port);

// Installs the bus in force (not owned); nullptr: every read gives 0xFF, writes vanish.
void ports_set(PortBus* bus);
PortBus* ports_bus();

// Each access first lets a pending termination signal end the program (exit.h).
void out8(uint16_t port, uint8_t value);
uint8_t in8(uint16_t port);
// Two writes that make one operation of the device (a register's index, then its value):
// the checks run once, before both.
void out8_pair(uint16_t first_port, uint8_t first, uint16_t second_port, uint8_t second);
// For a signal handler: straight to the bus in force, nothing else.
void out8_from_signal(uint16_t port, uint8_t value);
// PortBus::claim on the bus in force; without one, nothing answers: true.
bool ports_claim(uint16_t base, std::string& why);

// Real-port backends. On failure they return nullptr and set why to one line; chosen_by
// names the setting that asked for them ("LATCHWORK_IO=ports"). ioperm grants every
// range of kPortMap, /dev/port is opened; then each drops root to the invoking user.
std::unique_ptr<PortBus> open_ioperm_ports(const char* chosen_by, std::string& why);
std::unique_ptr<PortBus> open_devport(const char* chosen_by, std::string& why);
// What each backend does once its ports are granted: gives up root for good, so that
// nothing the program writes or starts later (the DOS shell) runs as root; the grant
// stays with the process. Started through sudo (SUDO_UID and SUDO_GID), the program
// becomes that user with the user's groups, HOME, USER and LOGNAME; started by root
// itself it stays root. false with why in one line when the ids cannot be read or given
// up.
bool drop_to_invoking_user(std::string& why);
// The printer ports of kPortMap through ppdev. Opening checks that the kernel lists
// one of them at all (parportN/base-addr under proc_dir); claim(base) then opens the
// /dev/parportN (under dev_dir) whose base address is base and claims it, so that only
// the port a program drives is taken from the other programs, and drops root as the
// other backends do. A port not claimed is an empty bus. io performs the ppdev ioctls
// (tests give a fake device).
using PpdevIoctl = int (*)(int fd, unsigned long request, void* argument);
int ppdev_ioctl(int fd, unsigned long request, void* argument);  // the system's ioctl
struct PpdevPlaces {
    std::string proc_dir = "/proc/sys/dev/parport";
    std::string dev_dir = "/dev";
};
std::unique_ptr<PortBus> open_ppdev_ports(const char* chosen_by, std::string& why,
                                          const PpdevPlaces& places = {},
                                          PpdevIoctl io = ppdev_ioctl);
// The N of the parportN that proc_dir lists at base, or -1.
int parport_at(const std::string& proc_dir, uint16_t base);

}  // namespace lw
