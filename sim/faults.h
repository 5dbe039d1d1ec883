// Injected misbehaviour of a simulated part (latchsim fault), and the one table of
// fault kinds that the state file, latchsim's options, its help and its show read:
// a new fault kind is a field of PartFaults and one row of kFaultKinds. Also the
// broken drivers of the card itself (latchsim card), so that a bad board can be tried.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lw::sim {

class Part;

// Every model honours what applies to it. The chip base applies dead, flip_rate and
// slow_rate for every model; weak cells, a stuck busy line and protected sectors are the
// models' own.
struct PartFaults {
    bool dead = false;               // never answers, outputs stay released
    bool busy_stuck = false;         // embedded operations never complete
    std::vector<uint32_t> weak_cells;  // addresses of the first memory that do not program
    double weak_rate = 0.0;          // or a seeded fraction of all cells
    uint32_t weak_seed = 1;
    double flip_rate = 0.0;          // reads return a flipped bit at this seeded rate
    uint32_t flip_seed = 1;
    double slow_rate = 0.0;          // self-timed operations take their maximum time at this rate
    uint32_t slow_seed = 1;          // ... and picks every operation's time
    uint32_t protected_sectors = 0;  // bit n: sector n protected, in a part with sectors
    bool any() const;
    bool weak(uint32_t address) const;  // weak_cells or the seeded rate
};

// The seeded hash behind every reproducible fault: the same seed picks the same cells
// and the same reads on every run. index counts what is picked from (cells, reads).
uint64_t seeded_hash(uint32_t seed, uint64_t index);
double hash_unit(uint64_t hash);                    // a hash as a fraction in [0, 1)
double seeded_unit(uint32_t seed, uint64_t index);  // hash_unit(seeded_hash(...))

// How a fault kind's value is written, read and shown.
enum class FaultValue : uint8_t {
    flag,     // yes or no; the option sets it
    cells,    // addresses of the first memory; the option adds to them
    rate,     // a seeded fraction from 0 to 1; its seed option, or --seed after it, sets the seed
    sectors,  // sectors of the part; the option adds one
};

struct FaultKind {
    const char* ini_key;   // key in the [faults] section of socket.ini
    const char* option;    // latchsim fault option
    const char* argument;  // what the option takes, as its help names it; "" for a flag
    const char* help;      // what the option does
    const char* shown;     // what latchsim show calls the fault
    FaultValue value;
    // The fault's field in PartFaults, of the type its value needs (one of them set).
    bool PartFaults::*flag = nullptr;
    std::vector<uint32_t> PartFaults::*cells = nullptr;
    double PartFaults::*rate = nullptr;
    uint32_t PartFaults::*seed = nullptr;  // a rate's seed ...
    const char* seed_key = nullptr;        // ... its key in socket.ini ...
    const char* seed_option = nullptr;     // ... and its latchsim option
    uint32_t PartFaults::*sectors = nullptr;
};

inline constexpr FaultKind kFaultKinds[] = {
    {.ini_key = "dead", .option = "--dead", .argument = "", .help = "the part never answers",
     .shown = "dead part", .value = FaultValue::flag, .flag = &PartFaults::dead},
    {.ini_key = "busy_stuck", .option = "--busy-stuck", .argument = "",
     .help = "embedded operations never complete", .shown = "busy line stuck",
     .value = FaultValue::flag, .flag = &PartFaults::busy_stuck},
    {.ini_key = "weak_cells", .option = "--weak", .argument = "ADDR,...",
     .help = "cells of the first memory that do not program",
     .shown = "cells that do not program", .value = FaultValue::cells,
     .cells = &PartFaults::weak_cells},
    {.ini_key = "weak_rate", .option = "--weak-rate", .argument = "R",
     .help = "a fraction R (0..1) of all cells does not program, chosen by --weak-seed",
     .shown = "cells that do not program", .value = FaultValue::rate,
     .rate = &PartFaults::weak_rate, .seed = &PartFaults::weak_seed, .seed_key = "weak_seed",
     .seed_option = "--weak-seed"},
    {.ini_key = "flip_rate", .option = "--flip-rate", .argument = "R",
     .help = "reads return a flipped bit at rate R, chosen by --flip-seed",
     .shown = "bits flipped on read", .value = FaultValue::rate,
     .rate = &PartFaults::flip_rate, .seed = &PartFaults::flip_seed, .seed_key = "flip_seed",
     .seed_option = "--flip-seed"},
    {.ini_key = "slow_rate", .option = "--slow", .argument = "R",
     .help = "a fraction R (0..1) of the self-timed operations takes its maximum time, "
             "chosen by --slow-seed",
     .shown = "operations at their maximum time", .value = FaultValue::rate,
     .rate = &PartFaults::slow_rate, .seed = &PartFaults::slow_seed, .seed_key = "slow_seed",
     .seed_option = "--slow-seed"},
    {.ini_key = "protected_sector", .option = "--protect", .argument = "SECTOR",
     .help = "a protected sector of the part, counted from 0 (repeat for more)",
     .shown = "protected", .value = FaultValue::sectors,
     .sectors = &PartFaults::protected_sectors},
};

const FaultKind* find_fault_option(const std::string& option);  // by latchsim option
const FaultKind* find_seed_option(const std::string& option);   // by a rate's seed option

// What a part lets a fault name: the cells of its first memory, its sectors.
struct FaultLimits {
    std::string part;    // type name, for the messages
    std::string memory;  // name of the first memory
    uint32_t cells = 0;
    int sectors = 0;
};
FaultLimits fault_limits(Part& part);

// Reads text as kind's value into faults; false with why when the part cannot take it.
// Adding (latchsim's options) adds cells and sectors to those set, and a flag's text
// is empty; otherwise (socket.ini) the text replaces the value.
bool fault_read(const FaultKind& kind, const std::string& text, const FaultLimits& limits,
                bool adding, PartFaults& faults, std::string& why);
bool fault_read_seed(const FaultKind& kind, const std::string& text, PartFaults& faults,
                     std::string& why);

// socket.ini: reads one [faults] entry (false with why for an unknown key or a value
// the part cannot take), and writes the whole section.
bool faults_ini_entry(const std::string& key, const std::string& value,
                      const FaultLimits& limits, PartFaults& faults, std::string& why);
std::string faults_ini(const PartFaults& faults);

// latchsim show: "dead part; sectors 1, 3 protected", or "none".
std::string faults_text(const PartFaults& faults);

// The card's broken drivers, by socket pin (bit p: pin p): a TTL driver stuck at 0 or
// at 1 whatever its latch says, and pins whose supply switches never close.
struct CardFaults {
    uint64_t stuck_low = 0;
    uint64_t stuck_high = 0;
    uint64_t switches_open = 0;
    bool any() const { return stuck_low || stuck_high || switches_open; }
    bool operator==(const CardFaults&) const = default;
};

// The forms the card faults take: "PIN=0|1" for a stuck driver (a later level for the
// same pin replaces the earlier), a pin for open switches. false with why for a pin
// outside the socket or a level that is not 0 or 1.
bool card_fault_stuck_read(const std::string& text, CardFaults& faults, std::string& why);
bool card_fault_open_read(const std::string& text, CardFaults& faults, std::string& why);
// socket.ini's [card] entries (stuck_pins = 5=0,12=1 and open_switches = 7,20); false
// for a key that is not one of them or a value the card cannot take.
bool card_faults_ini_entry(const std::string& key, const std::string& value, CardFaults& faults,
                           std::string& why);
std::string card_faults_ini(const CardFaults& faults);
// latchsim show: "pin 12 stuck at 0; supply switches of pin 7 open", or "none".
std::string card_faults_text(const CardFaults& faults);

}  // namespace lw::sim
