// socket.ini, the readable state of the simulated socket: which part is in it, the
// card's DIP-switch settings and broken drivers, and the part's memories (as image files beside it), its
// non-volatile state, its damage and its injected faults.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sim/part.h"
#include "sim/programmer.h"
#include "sim/store/state_dir.h"

namespace lw::sim {

enum class SocketContents {
    Default,   // nothing inserted with latchsim yet: each program finds a fresh part
               // of its own default type
    Empty,     // the part was removed: programs find nothing in the socket
    Inserted,  // the part kept in the store
};

struct CardSettings {
    uint16_t base = 0x2E0;  // DIP-switch base, 0x200..0x2F0 in steps of 0x10
    Board board = Board::Kavro7;
    CardFaults faults{};    // the drivers a bad board has broken
    bool present = true;    // false: a socket without the card (the printer-port
                            // programmer's), saved without a [card] section
};

bool card_base_valid(long base);
const char* board_name(Board board);  // "kavro7", "pcbased"
bool board_from_name(const std::string& name, Board& board);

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
// As store_load, for a caller that holds the turn of dir's lock.
bool store_load_in_turn(const std::string& dir, SocketState& state, std::string& why);

// Saves the socket atomically: the images are written under new names, then
// socket.ini is replaced in one rename, so an interrupted save leaves the previous
// state whole. part is required when contents is Inserted and ignored otherwise.
bool store_save(const std::string& dir, SocketContents contents, const CardSettings& card,
                Part* part, std::string& why);

// One change of the socket from outside a program (latchsim): from begin to the end of
// the object's life the store is locked against every other load and save, so nothing
// changes between the change's load and its save.
class StoreChange {
public:
    // 1 begun; 0 a program holds the socket (holder says which) and nothing may change;
    // -1 the store cannot be locked (why set).
    int begin(const std::string& dir, SocketHolder& holder, std::string& why);
    // As store_load and store_save, inside the change.
    bool load(SocketState& state, std::string& why);
    bool save(SocketContents contents, const CardSettings& card, Part* part, std::string& why);

private:
    std::string dir_;
    StoreLock lock_;
};

}  // namespace lw::sim
