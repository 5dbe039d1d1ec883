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

// A socket pin, what holds it (Socket::holder: "VCC switch", "VHH switch + VHHC switch",
// "17.5 V level", "TTL", ...) and its voltage.
struct HeldPin {
    int pin;
    std::string held_by;
    double volts;
};
bool held_by_supply(const std::string& held_by);  // a supply switch or the 17.5 V level
// The pins a supply holds, those with the same holder together: "VCC switch on pin 36
// (5.0 V); VHH switch on pins 30, 31 (12.0 V)"; empty when no supply holds a pin.
std::string supplied_pins_text(const std::vector<HeldPin>& pins);

// Where every supply switch must be open: the socket left to the user while the program
// waits for a key or after it exits, or a part changed by latchsim. The fault record
// reads "socket powered while waiting (MOMENT): SUPPLIED PINS".
std::string powered_while_waiting(const std::string& moment, const std::string& supplied);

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
        CardFaults card_faults{};  // the card's broken drivers
        bool realtime = false;
    };
    SimProgrammer();
    explicit SimProgrammer(const Options& options);
    ~SimProgrammer() override;

    void out8(uint16_t port, uint8_t value) override;
    uint8_t in8(uint16_t port) override;

    VirtualClock& clock();
    // The port accesses made so far (benchmarks; they count here, not in a layer of
    // their own in the access path).
    uint64_t accesses() const;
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
    std::vector<HeldPin> held_pins();  // every socket pin, as latchsim probe shows it

    // The program leaves the socket to the user: it waits for a key, or it has exited.
    // A user takes far longer over a key than a supply takes to settle, so at a key wait
    // the clock moves on until the supplies have settled (virtual time stands still
    // otherwise while a program waits). A supply switch still closed is logged
    // (powered_while_waiting), except at key waits of a program that holds states while
    // the user measures (the hardware test) and says so.
    enum class Left { key_wait, exit };
    void socket_left_to_user(Left when);
    void set_holds_state(bool holds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lw::sim
