// One program run's tie between a simulated programmer (the card's, or the printer-port
// programmer) and the store.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/lpt.h"
#include "sim/programmer.h"
#include "sim/store/last_run.h"
#include "sim/store/socket_ini.h"
#include "sim/store/state_dir.h"

namespace lw::sim {

// Holds the socket from load to its end, loads the socket at start, and saves what
// changed whenever asked (the part only when its non-volatile contents changed, the
// last-run record only when the pins or the fault log did). While another program
// holds the socket, the run finds it empty and saves nothing.
class SocketSession {
public:
    SocketSession(std::string dir, std::string program);
    ~SocketSession();
    SocketSession(const SocketSession&) = delete;
    SocketSession& operator=(const SocketSession&) = delete;

    // Takes the hold and loads the store; a Default socket gets a fresh default_part,
    // or stays empty without one (the hardware test wants no part in the socket).
    // Returns false with why set when another program holds the socket or the state
    // did not load (the socket is then empty) or the default part is unknown.
    bool load(const char* default_part, std::string& why);
    SimProgrammer::Options options(bool realtime) const;
    // Moves the loaded part, if any, into the programmer's socket. The printer-port
    // programmer takes only a part that fits its socket: false with why for another,
    // whose socket then stays empty.
    void insert_into(SimProgrammer& sim);
    bool insert_into(LptProgrammer& lpt, std::string& why);
    bool save(SimProgrammer& sim, std::string& why);
    bool save(LptProgrammer& lpt, std::string& why);
    // As save, at most once in kPacedSaveIntervalUs of now_us (a monotonic clock, in
    // microseconds): for a loop that polls for a key as fast as it runs, so that the
    // socket is there for latchsim probe without a file written at every poll.
    static constexpr uint64_t kPacedSaveIntervalUs = 100'000;
    bool save_paced(SimProgrammer& sim, uint64_t now_us, std::string& why);

private:
    bool take_hold(std::string& why);
    // The save of either programmer: its part, the card settings kept with it, and the
    // supplies, the socket's pins and the fault log as the last-run record takes them.
    bool save_socket(Part* part, const CardSettings& card, const SupplyReadings& supplies,
                     std::vector<PinReading> pins, const std::vector<FaultRecord>& log,
                     uint64_t now_us, std::string& why);

    std::string dir_;
    std::string program_;
    StoreLock hold_;               // holds the hold while the run lasts
    bool held_elsewhere_ = false;  // another program holds the socket: save nothing
    bool saved_ = false;           // something of this run reached the store
    std::vector<std::string> made_dirs_;  // the directories load created, outermost first
    SocketState state_;
    bool saved_damaged_ = false;
    bool last_run_saved_ = false;
    std::vector<PinReading> saved_pins_;
    SupplyReadings saved_supplies_;
    size_t saved_fault_count_ = 0;
    bool paced_once_ = false;  // save_paced has saved, at paced_us_
    uint64_t paced_us_ = 0;
};

}  // namespace lw::sim
