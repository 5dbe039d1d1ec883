// lastrun.ini: what the last program run left on the simulated socket, for latchsim
// probe and faults: the supplies and the socket pins when it last waited for a key,
// polled for one or exited, and its fault log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/programmer.h"

namespace lw::sim {

struct PinReading {
    double volts = 0.0;
    bool level = false;
    double clock_hz = 0.0;  // an oscillator on the pin, 0 if none
    std::string held_by{};  // what holds the pin (Socket::holder), empty if not recorded
    bool operator==(const PinReading&) const = default;
};

// The three supplies' outputs, as a meter on the board connector reads them (before the
// 0.6 V that a pin switch drops).
struct SupplyReadings {
    double vcc = 0.0;
    double vhh = 0.0;
    double vop = 0.0;
    bool operator==(const SupplyReadings&) const = default;
};

struct LastRun {
    std::string program;
    uint64_t time_us = 0;           // virtual time of the snapshot
    std::string part;               // type in the socket, empty if none
    int part_pin_count = 0;
    SupplyReadings supplies;
    std::vector<PinReading> pins;   // socket pins 1..40 at index 0..39
    std::vector<FaultRecord> faults;
    size_t fault_count = 0;         // all faults of the run; the file keeps the first ones
};

constexpr size_t kKeptFaults = 1000;

bool store_save_last_run(const std::string& dir, const LastRun& run, std::string& why);
// As store_save_last_run, for a caller that holds the turn of dir's lock (StoreChange).
bool store_save_last_run_in_turn(const std::string& dir, const LastRun& run, std::string& why);
// 1 loaded, 0 no program has run on this socket yet, -1 unreadable (why says why).
int store_load_last_run(const std::string& dir, LastRun& run, std::string& why);

}  // namespace lw::sim
