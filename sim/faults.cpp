// Injected part faults: the seeded hash, and the fault kinds' values written, read and
// shown.
#include "sim/faults.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "sim/part.h"
#include "sim/store/ini.h"

namespace lw::sim {

namespace {

// Only the member pointer that kind.value selects is dereferenced, because a row of kFaultKinds
// leaves the pointers of the other value types null. A seed alone does not count: with weak_rate 0
// and weak_seed 7 the weak_rate kind is still unset.
bool fault_set(const FaultKind& kind, const PartFaults& faults) {
    switch (kind.value) {
    case FaultValue::flag:
        return faults.*kind.flag;
    case FaultValue::cells:
        return !(faults.*kind.cells).empty();
    case FaultValue::rate:
        return faults.*kind.rate > 0.0;
    case FaultValue::sectors:
        return faults.*kind.sectors != 0;
    }
    return false;
}

// "1, 3" or "1,3": the sectors of a set.
std::string sector_list(uint32_t sectors, const char* separator) {
    std::string text;
    // Walking the bits upward gives an ascending list without duplicates, whatever order the
    // sectors were added in: mask 0x0A gives 1 and 3.
    for (int sector = 0; sector < 32; ++sector)
        if ((sectors >> sector) & 1) text += (text.empty() ? "" : separator) + std::to_string(sector);
    return text;
}

// Keeps the order in which the cells were given. An empty vector gives an empty text, for which
// faults_ini writes "none" instead.
std::string cell_list(const std::vector<uint32_t>& cells) {
    std::string text;
    for (uint32_t cell : cells) text += (text.empty() ? "" : ",") + format_hex(cell);
    return text;
}

// The last address is one less than the size, so 2048 cells end at 2047, shown in hex. Without
// cells the unsigned subtraction would wrap to 0xFFFFFFFF, hence the test.
std::string last_cell(const FaultLimits& limits) {
    return limits.memory + " (0.." + format_hex(limits.cells ? limits.cells - 1 : 0) + ")";
}

}  // namespace

// splitmix64 over the seed and the index: well mixed, so that neighbouring cells and
// reads are picked independently.
uint64_t seeded_hash(uint32_t seed, uint64_t index) {
    // The seed fills the upper 32 bits and the index is XORed in, so seed 1 and index 5 start as
    // 0x100000005 before the constant is added. The arithmetic wraps modulo 2^64 by design.
    // Changing a constant or a shift would make a saved seed pick other cells and reads.
    uint64_t x = ((static_cast<uint64_t>(seed) << 32) ^ index) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The largest
// result is 1 - 2^-53, so a test of the form "unit < rate" passes for every hash at rate 1 and for
// none at rate 0.
double hash_unit(uint64_t hash) {
    return static_cast<double>(hash >> 11) * 0x1.0p-53;
}

double seeded_unit(uint32_t seed, uint64_t index) {
    return hash_unit(seeded_hash(seed, index));
}

// Goes through the table instead of the fields, so a new row in kFaultKinds is covered without a
// change here.
bool PartFaults::any() const {
    return std::any_of(std::begin(kFaultKinds), std::end(kFaultKinds),
                       [this](const FaultKind& kind) { return fault_set(kind, *this); });
}

// A cell is weak if it is listed or if its own hash falls below the rate. The hash depends only on
// seed and address, so a cell gives the same answer each time, and raising the rate under one seed
// keeps the cells already picked and adds others.
bool PartFaults::weak(uint32_t address) const {
    if (std::find(weak_cells.begin(), weak_cells.end(), address) != weak_cells.end()) return true;
    return weak_rate > 0.0 && seeded_unit(weak_seed, address) < weak_rate;
}

// The result points into the constant table, so it stays valid for the whole run; null means no
// kind has this option.
const FaultKind* find_fault_option(const std::string& option) {
    for (const FaultKind& kind : kFaultKinds)
        if (option == kind.option) return &kind;
    return nullptr;
}

const FaultKind* find_seed_option(const std::string& option) {
    // Kinds without a seed have a null seed_option, and comparing a std::string with a null
    // pointer is undefined, so the pointer is tested first.
    for (const FaultKind& kind : kFaultKinds)
        if (kind.seed_option && option == kind.seed_option) return &kind;
    return nullptr;
}

// A part without memories gets zero cells, which makes fault_read refuse every address for it.
// Only the first memory counts, in line with what weak_cells addresses.
FaultLimits fault_limits(Part& part) {
    FaultLimits limits;
    limits.part = part.type_name();
    limits.memory = part.memories().empty() ? "a memory" : part.memories().front().name;
    limits.cells = part.memories().empty()
                       ? 0
                       : static_cast<uint32_t>(part.memories().front().bytes.size());
    limits.sectors = part.sector_count();
    return limits;
}

bool fault_read(const FaultKind& kind, const std::string& text, const FaultLimits& limits,
                bool adding, PartFaults& faults, std::string& why) {
    std::vector<unsigned long> numbers;
    switch (kind.value) {
    case FaultValue::flag: {
        bool set = true;
        // When adding, the text is not parsed and set keeps its initial true: naming the option is
        // enough. Only the state file can turn a flag off.
        if (!adding && !parse_yes_no(text, set)) {
            why = std::string(kind.ini_key) + " is yes or no";
            return false;
        }
        faults.*kind.flag = set;
        return true;
    }
    case FaultValue::cells: {
        if (!parse_number_list(text, 0xFFFFFFFFul, numbers) || (adding && numbers.empty())) {
            why = text + " is not a list of addresses inside " + last_cell(limits);
            return false;
        }
        // Every address is checked before the vector is touched, so one bad address leaves the
        // earlier cells in place. With 2048 cells, 2047 passes and 2048 is refused.
        for (unsigned long cell : numbers) {
            if (cell >= limits.cells) {
                why = "address " + format_hex(cell) + " is not inside " + last_cell(limits);
                return false;
            }
        }
        std::vector<uint32_t>& cells = faults.*kind.cells;
        if (!adding) cells.clear();
        cells.insert(cells.end(), numbers.begin(), numbers.end());
        return true;
    }
    case FaultValue::rate:
        // A rate is one number, so adding makes no difference here: the new rate replaces the old
        // one either way.
        if (!parse_rate(text, faults.*kind.rate)) {
            why = std::string(kind.option) + " takes a rate from 0 to 1";
            return false;
        }
        return true;
    case FaultValue::sectors: {
        if (!parse_number_list(text, 0xFFFFul, numbers) || (adding && numbers.empty())) {
            why = std::string(kind.option) + " takes a sector number from 0";
            return false;
        }
        // An empty list is let through even for a part without sectors, since it names nothing and
        // merely clears the set.
        if (limits.sectors == 0 && !numbers.empty()) {
            why = limits.part + " has no sectors to protect";
            return false;
        }
        // The set is built in a local and stored after the last check, so a bad sector changes
        // nothing. Adding sector 3 to 0x02 gives 0x0A; without adding, the same text gives 0x08.
        uint32_t sectors = adding ? faults.*kind.sectors : 0;
        for (unsigned long sector : numbers) {
            if (sector >= static_cast<unsigned long>(limits.sectors)) {
                char text_why[160];
                std::snprintf(text_why, sizeof text_why,
                              "sector %lu is not one of the %d sectors of %s (0..%d)", sector,
                              limits.sectors, limits.part.c_str(), limits.sectors - 1);
                why = text_why;
                return false;
            }
            sectors |= 1u << sector;
        }
        faults.*kind.sectors = sectors;
        return true;
    }
    }
    return false;
}

bool fault_read_seed(const FaultKind& kind, const std::string& text, PartFaults& faults,
                     std::string& why) {
    unsigned long seed = 0;
    // The kind is tested first because only rate rows have a seed pointer; for the others the
    // assignment below would go through a null member pointer.
    if (kind.value != FaultValue::rate || !parse_unsigned(text, 0xFFFFFFFFul, seed)) {
        why = "a seed is a number from 0 to 4294967295";
        return false;
    }
    faults.*kind.seed = static_cast<uint32_t>(seed);
    return true;
}

bool faults_ini_entry(const std::string& key, const std::string& value,
                      const FaultLimits& limits, PartFaults& faults, std::string& why) {
    for (const FaultKind& kind : kFaultKinds) {
        std::string value_why;
        // A rate's row answers to two keys, so weak_rate and weak_seed both stop at the same row
        // and is_seed decides which reader gets the value.
        const bool is_seed = kind.seed_key && key == kind.seed_key;
        if (key != kind.ini_key && !is_seed) continue;
        if (is_seed ? fault_read_seed(kind, value, faults, value_why)
                    : fault_read(kind, value, limits, false, faults, value_why))
            return true;
        why = "bad value for " + key + ": " + value;
        return false;
    }
    why = "unknown fault " + key;
    return false;
}

// Writes every kind, set or not, so the section always has the same keys in table order. A rate
// adds a second line for its seed, which keeps a chosen seed even while its rate is 0.
std::string faults_ini(const PartFaults& faults) {
    std::string text = "[faults]\n";
    for (const FaultKind& kind : kFaultKinds) {
        text += std::string(kind.ini_key) + " = ";
        switch (kind.value) {
        case FaultValue::flag:
            text += yes_no(faults.*kind.flag);
            break;
        case FaultValue::cells:
            text += fault_set(kind, faults) ? cell_list(faults.*kind.cells) : "none";
            break;
        case FaultValue::rate:
            text += format_double(faults.*kind.rate) + "\n" + kind.seed_key + " = " +
                    std::to_string(faults.*kind.seed);
            break;
        case FaultValue::sectors:
            text += fault_set(kind, faults) ? sector_list(faults.*kind.sectors, ",") : "none";
            break;
        }
        text += "\n";
    }
    return text;
}

std::string faults_text(const PartFaults& faults) {
    std::string text;
    for (const FaultKind& kind : kFaultKinds) {
        // Unlike faults_ini, this lists only what is set, so a part without faults yields "none".
        if (!fault_set(kind, faults)) continue;
        std::string item = kind.shown;
        switch (kind.value) {
        case FaultValue::flag:
            break;
        case FaultValue::cells:
            item += ": " + cell_list(faults.*kind.cells);
            break;
        case FaultValue::rate: {
            char rate[80];
            std::snprintf(rate, sizeof rate, " at rate %g (seed %u)", faults.*kind.rate,
                          faults.*kind.seed);
            item += rate;
            break;
        }
        case FaultValue::sectors: {
            const uint32_t sectors = faults.*kind.sectors;
            // Here the list comes before the kind's name, so the item is rebuilt rather than
            // extended: 0x0A gives "sectors 1, 3 protected" and 0x02 gives "sector 1 protected".
            item = (std::has_single_bit(sectors) ? "sector " : "sectors ") +
                   sector_list(sectors, ", ") + " " + kind.shown;
            break;
        }
        }
        text += (text.empty() ? "" : "; ") + item;
    }
    return text.empty() ? "none" : text;
}

namespace {

constexpr const char* kStuckKey = "stuck_pins";
constexpr const char* kOpenKey = "open_switches";

// Accepts 1 to kSocketPins; the upper limit is passed to the parser and 0 is refused here. pin is
// written only on success.
bool socket_pin_read(const std::string& text, int& pin) {
    unsigned long number = 0;
    if (!parse_unsigned(text, kSocketPins, number, 10) || number < 1) return false;
    pin = static_cast<int>(number);
    return true;
}

// The pins of a mask, as a list: "7, 20" or "7,20".
std::string pin_list(uint64_t pins, const char* separator) {
    std::string text;
    for (int pin = 1; pin <= kSocketPins; ++pin)
        if (pins & pin_bit(pin)) text += (text.empty() ? "" : separator) + std::to_string(pin);
    return text;
}

}  // namespace

bool card_fault_stuck_read(const std::string& text, CardFaults& faults, std::string& why) {
    const size_t equals = text.find('=');
    int pin = 0;
    // Without an equals sign the level is empty and fails the test below, while substr(0, npos)
    // passes the whole text as the pin.
    const std::string level = equals == std::string::npos ? "" : text.substr(equals + 1);
    if (!socket_pin_read(text.substr(0, equals), pin) || (level != "0" && level != "1")) {
        why = "a stuck driver is PIN=0 or PIN=1 with a socket pin 1.." + std::to_string(kSocketPins) +
              ", not " + text;
        return false;
    }
    // Both bits are cleared before one is set, so this pin is never stuck low and high at once:
    // "12=0" after "12=1" leaves pin 12 only in stuck_low.
    faults.stuck_low &= ~pin_bit(pin);
    faults.stuck_high &= ~pin_bit(pin);
    (level == "0" ? faults.stuck_low : faults.stuck_high) |= pin_bit(pin);
    return true;
}

bool card_fault_open_read(const std::string& text, CardFaults& faults, std::string& why) {
    int pin = 0;
    if (!socket_pin_read(text, pin)) {
        why = "open switches name a socket pin 1.." + std::to_string(kSocketPins) + ", not " + text;
        return false;
    }
    faults.switches_open |= pin_bit(pin);
    return true;
}

bool card_faults_ini_entry(const std::string& key, const std::string& value, CardFaults& faults,
                           std::string& why) {
    if (key != kStuckKey && key != kOpenKey) {
        why = "unknown key " + key;
        return false;
    }
    // The entry replaces what it names; a bad item leaves the faults as they were.
    CardFaults read = faults;
    if (key == kStuckKey)
        read.stuck_low = read.stuck_high = 0;
    else
        read.switches_open = 0;
    // For "7,20" the items start at 0 and 2; the last find returns npos, which min turns into the
    // size 4, and start becomes 5 and ends the loop. An empty value or a trailing comma gives an
    // empty item, which is refused. "none" skips the loop and leaves the cleared set.
    for (size_t start = 0; value != "none" && start <= value.size();) {
        const size_t comma = std::min(value.find(',', start), value.size());
        const std::string item = trim(value.substr(start, comma - start));
        if (!(key == kStuckKey ? card_fault_stuck_read(item, read, why)
                               : card_fault_open_read(item, read, why)))
            return false;
        start = comma + 1;
    }
    faults = read;
    return true;
}

// Both keys are written even when nothing is broken, as "none", which card_faults_ini_entry takes
// as clearing that set.
std::string card_faults_ini(const CardFaults& faults) {
    std::string stuck;
    for (int pin = 1; pin <= kSocketPins; ++pin) {
        if (!((faults.stuck_low | faults.stuck_high) & pin_bit(pin))) continue;
        stuck += (stuck.empty() ? "" : ",") + std::to_string(pin) +
                 (faults.stuck_low & pin_bit(pin) ? "=0" : "=1");
    }
    const std::string open = pin_list(faults.switches_open, ",");
    return std::string(kStuckKey) + " = " + (stuck.empty() ? "none" : stuck) + "\n" + kOpenKey +
           " = " + (open.empty() ? "none" : open) + "\n";
}

std::string card_faults_text(const CardFaults& faults) {
    std::string text;
    for (int pin = 1; pin <= kSocketPins; ++pin) {
        if (!((faults.stuck_low | faults.stuck_high) & pin_bit(pin))) continue;
        text += (text.empty() ? "" : "; ") + std::string("pin ") + std::to_string(pin) +
                " stuck at " + (faults.stuck_low & pin_bit(pin) ? "0" : "1");
    }
    if (faults.switches_open) {
        const bool one = std::has_single_bit(faults.switches_open);
        text += (text.empty() ? "" : "; ") + std::string("supply switches of ") +
                (one ? "pin " : "pins ") + pin_list(faults.switches_open, ", ") + " open";
    }
    return text.empty() ? "none" : text;
}

}  // namespace lw::sim
