#include "boot/port_router.h"

namespace lw {

void PortRouter::set_bus(PortUse use, PortBus* bus) {
    buses_[static_cast<int>(use)] = bus;
    // Each port looked up once here, not at every access.
    for (uint16_t port = 0; port < kPorts; ++port) {
        const PortRange* range = port_range(port);
        by_port_[port] = range ? buses_[static_cast<int>(range->use)] : nullptr;
    }
}

void PortRouter::out8(uint16_t port, uint8_t value) {
    if (PortBus* bus = route(port)) bus->out8(port, value);
}

// The lookup only reads a table: fit for a signal handler.
void PortRouter::out8_from_signal(uint16_t port, uint8_t value) {
    if (PortBus* bus = route(port)) bus->out8_from_signal(port, value);
}

bool PortRouter::claim(uint16_t base, std::string& why) {
    PortBus* bus = route(base);
    return bus ? bus->claim(base, why) : true;
}

uint8_t PortRouter::in8(uint16_t port) {
    PortBus* bus = route(port);
    return bus ? bus->in8(port) : 0xFF;
}

}  // namespace lw
