// The simulated programmer: the ISA card on the port bus, the 40-pin socket, the part
// in it and the virtual clock. The object belongs to whoever creates it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ports.h"
#include "sim/part.h"

namespace lw::sim {

enum class Board { Kavro7, PcBased };

struct FaultRecord {
    uint64_t time_us;
    std::vector<int> pins;  // socket pins involved
    std::string what;       // "short", "contention", "over-voltage", part events
};

// The supplies switched onto socket pins: "VCC 5.0 V on pin 36; VHH 12.0 V on pins 30,
// 31", and those pins; what is empty when none is.
struct SwitchedSupplies {
    std::string what;
    std::vector<int> pins;
};

// Where a supply switch must be open: the socket left to the user while the program
// waits for a key or after it exits, or a part changed by latchsim. The fault record
// reads "socket powered while waiting (MOMENT): SUPPLIES".
std::string powered_while_waiting(const std::string& moment, const std::string& supplies);

struct PortAccess {
    bool write;
    uint16_t port;
    uint8_t value;
};

class Card;
class Socket;

class SimProgrammer : public PortBus {
public:
    struct Options {
        uint16_t base = 0x2E0;  // DIP-switch base of the card
        Board board = Board::Kavro7;
        bool realtime = false;
    };
    SimProgrammer();
    explicit SimProgrammer(const Options& options);
    ~SimProgrammer() override;

    void out8(uint16_t port, uint8_t value) override;
    uint8_t in8(uint16_t port) override;

    VirtualClock& clock();
    Card& card();
    Socket& socket();

    void insert(std::unique_ptr<Part> part);
    std::unique_ptr<Part> remove();
    Part* part();

    const std::vector<FaultRecord>& fault_log() const;
    void clear_fault_log();

    // Every port access, when tracing is on (tests).
    void set_tracing(bool on);
    const std::vector<PortAccess>& trace() const;
    void clear_trace();

    // Socket pin state for inspection (latchsim probe, tests): volts and level.
    double pin_voltage(int socket_pin);
    bool pin_level(int socket_pin);
    SwitchedSupplies switched_supplies();

    // The program leaves the socket to the user: it waits for a key, or it has exited.
    // A supply switch still closed then is logged (powered_while_waiting), except at key
    // waits of a program that holds states while the user measures (the hardware test)
    // and says so.
    enum class Left { key_wait, exit };
    void check_left_unpowered(Left when);
    void set_holds_state(bool holds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lw::sim
