// x86 I/O port access: out8/in8 on the bus in force. Backends: the simulator, ioperm
// (LATCHWORK_IO=ports) and /dev/port (LATCHWORK_IO=devport).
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
};

// Installs the bus in force (not owned); nullptr: every read gives 0xFF, writes vanish.
void ports_set(PortBus* bus);
PortBus* ports_bus();

void out8(uint16_t port, uint8_t value);
uint8_t in8(uint16_t port);

// Real-port backends. On failure they return nullptr and set why to one line.
// ioperm grants the card range 0x200-0x2FF, the timer ports and the printer ports,
// then drops root privileges to the invoking user.
std::unique_ptr<PortBus> open_ioperm_ports(std::string& why);
std::unique_ptr<PortBus> open_devport(std::string& why);

}  // namespace lw
