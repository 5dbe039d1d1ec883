// The port bus the programs see: each access goes to the bus that answers its range of
// the PC's port map (platform/ports.h), the card window and the timer ports to the
// machine's bus (the simulated or the real card), the printer ports to the printer-port
// backend; a port outside the map is an empty bus.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/ports.h"

namespace lw {

class PortRouter : public PortBus {
public:
    // The bus behind a use (not owned); nullptr, the start: an empty bus (reads 0xFF).
    void set_bus(PortUse use, PortBus* bus);
    void out8(uint16_t port, uint8_t value) override;
    uint8_t in8(uint16_t port) override;
    void out8_from_signal(uint16_t port, uint8_t value) override;
    // The claim goes to the bus behind base; an empty bus needs none.
    bool claim(uint16_t base, std::string& why) override;

private:
    // Every port the programs use lies below this.
    static constexpr uint16_t kPorts = 0x400;
    PortBus* route(uint16_t port) const { return port < kPorts ? by_port_[port] : nullptr; }
    PortBus* buses_[3] = {};  // by PortUse
    std::array<PortBus*, kPorts> by_port_{};  // the bus behind each port, from kPortMap
};

}  // namespace lw
