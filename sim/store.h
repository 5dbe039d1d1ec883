// The persisted simulated socket: which part is in it, the part's memories and
// non-volatile state, the card's DIP-switch settings, the injected faults, and what the
// last program run left behind (socket pins and fault log). It lives in a directory of
// its own: a readable socket.ini, one raw binary image per memory, and lastrun.ini.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/part.h"
#include "sim/programmer.h"

namespace lw::sim {

// LATCHWORK_SIM_DIR, else $XDG_STATE_HOME/latchwork/sim, else
// ~/.local/state/latchwork/sim.
std::string store_dir();

enum class SocketContents {
    Default,   // nothing inserted with latchsim yet: each program finds a fresh part
               // of its own default type
    Empty,     // the part was removed: programs find nothing in the socket
    Inserted,  // the part kept in the store
};

struct CardSettings {
    uint16_t base = 0x2E0;  // DIP-switch base, 0x200..0x2F0 in steps of 0x10
    Board board = Board::Kavro7;
};

bool card_base_valid(long base);
const char* board_name(Board board);  // "kavro7", "pcbased"
bool board_from_name(const std::string& name, Board& board);

// The number forms of the state files and of latchsim: unsigned, decimal or 0x hex
// (radix 0) or in the radix given, at most max; a rate is a fraction from 0 to 1.
bool parse_unsigned(const std::string& text, unsigned long max, unsigned long& value,
                    int radix = 0);
bool parse_rate(const std::string& text, double& rate);

struct SocketState {
    SocketContents contents = SocketContents::Default;
    CardSettings card;
    std::unique_ptr<Part> part;  // set exactly when Inserted
};

// Loads the socket kept in dir. A directory without a state gives the Default socket.
// A state that does not load (unreadable, bad syntax, unknown part, wrong sizes, a
// value the part cannot take) gives an empty socket, keeping the card settings when
// they were read, and returns false with why set to one line.
bool store_load(const std::string& dir, SocketState& state, std::string& why);

// Saves the socket atomically: the images are written under new names, then
// socket.ini is replaced in one rename, so an interrupted save leaves the previous
// state whole. part is required when contents is Inserted and ignored otherwise.
bool store_save(const std::string& dir, SocketContents contents, const CardSettings& card,
                Part* part, std::string& why);

// A program holds the socket for its whole run (SocketSession); meanwhile latchsim
// changes nothing. The holder is found by the store's lock, which the kernel drops when
// the holder ends, however it ends; the lock file records which program holds it.
struct SocketHolder {
    std::string program;  // empty when the holder has not recorded itself yet
    long pid = 0;
};
std::string holder_text(const SocketHolder& holder);  // "flashsec (pid 4242)"

// 1 a program holds the socket in dir (holder says which), 0 none does, -1 the lock
// cannot be read (why set).
int store_holder(const std::string& dir, SocketHolder& holder, std::string& why);

// One change of the socket from outside a program (latchsim): from begin to the end of
// the object's life the store is locked against every other load and save, so nothing
// changes between the change's load and its save.
class StoreChange {
public:
    StoreChange() = default;
    ~StoreChange();
    StoreChange(const StoreChange&) = delete;
    StoreChange& operator=(const StoreChange&) = delete;

    // 1 begun; 0 a program holds the socket (holder says which) and nothing may change;
    // -1 the store cannot be locked (why set).
    int begin(const std::string& dir, SocketHolder& holder, std::string& why);
    // As store_load and store_save, inside the change.
    bool load(SocketState& state, std::string& why);
    bool save(SocketContents contents, const CardSettings& card, Part* part, std::string& why);

private:
    std::string dir_;
    int lock_fd_ = -1;
};

// What the last program run left: the socket pins when it last waited for a key or
// exited, and its fault log.
struct PinReading {
    double volts = 0.0;
    bool level = false;
};
struct LastRun {
    std::string program;
    uint64_t time_us = 0;           // virtual time of the snapshot
    std::string part;               // type in the socket, empty if none
    int part_pin_count = 0;
    std::vector<PinReading> pins;   // socket pins 1..40 at index 0..39
    std::vector<FaultRecord> faults;
    size_t fault_count = 0;         // all faults of the run; the file keeps the first ones
};

constexpr size_t kKeptFaults = 1000;

bool store_save_last_run(const std::string& dir, const LastRun& run, std::string& why);
// 1 loaded, 0 no program has run on this socket yet, -1 unreadable (why says why).
int store_load_last_run(const std::string& dir, LastRun& run, std::string& why);

// One program run's tie between a SimProgrammer and the store: holds the socket from
// load to its end, loads the socket at start, and saves what changed whenever asked
// (the part only when its non-volatile contents changed, the last-run record only when
// the pins or the fault log did). While another program holds the socket, the run finds
// it empty and saves nothing.
class SocketSession {
public:
    SocketSession(std::string dir, std::string program);
    ~SocketSession();
    SocketSession(const SocketSession&) = delete;
    SocketSession& operator=(const SocketSession&) = delete;

    // Takes the hold and loads the store; a Default socket gets a fresh default_part.
    // Returns false with why set when another program holds the socket or the state
    // did not load (the socket is then empty) or the default part is unknown.
    bool load(const char* default_part, std::string& why);
    SimProgrammer::Options options(bool realtime) const;
    // Moves the loaded part, if any, into the programmer's socket.
    void insert_into(SimProgrammer& sim);
    bool save(SimProgrammer& sim, std::string& why);

private:
    bool take_hold(std::string& why);

    std::string dir_;
    std::string program_;
    int hold_fd_ = -1;             // the lock file, holding the hold while the run lasts
    bool held_elsewhere_ = false;  // another program holds the socket: save nothing
    bool saved_ = false;           // something of this run reached the store
    std::vector<std::string> made_dirs_;  // the directories load created, deepest last
    SocketState state_;
    bool saved_damaged_ = false;
    bool last_run_saved_ = false;
    std::vector<PinReading> saved_pins_;
    size_t saved_fault_count_ = 0;
};

}  // namespace lw::sim
