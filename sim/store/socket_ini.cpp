// The socket.ini schema, and loading and saving the socket under the store's lock.
#include "sim/store/socket_ini.h"

#include <cstring>
#include <set>
#include <vector>

#include "sim/store/ini.h"

namespace lw::sim {

namespace {

// Turns the socket state into one ini text plus an image file per memory, and back. A load reads
// the card settings before anything of the part, then builds the part from its model and hands it
// over once its sections are accepted. A save writes the images first, then socket.ini, then
// deletes the files it replaced, and that order must stay. Functions named in_turn expect the
// caller to hold the store's turn. StoreChange keeps the turn in its lock from begin to its end,
// so begin must have returned 1 before load or save is called.
constexpr const char* kSocketFile = "socket.ini";
constexpr const char* kDefaultName = "default";
constexpr const char* kEmptyName = "none";

// The [socket] and [card] sections, read first so the card survives a bad part.
bool parse_socket_and_card(const std::vector<IniSection>& sections, std::string& part_name,
                           CardSettings& card, std::string& why) {
    bool have_socket = false;
    for (const IniSection& section : sections) {
        if (section.name == "socket") {
            have_socket = true;
            for (const IniEntry& entry : section.entries) {
                if (entry.key != "part") {
                    why = at_line(entry) + "unknown key " + entry.key;
                    return false;
                }
                part_name = entry.value;
            }
        } else if (section.name == "card") {
            // Keys missing from the section keep the defaults of CardSettings, and an error
            // halfway leaves the caller's card as it was. With two [card] sections the later one
            // replaces the earlier one whole.
            CardSettings read;  // taken whole or not at all
            for (const IniEntry& entry : section.entries) {
                unsigned long base = 0;
                if (entry.key == "base") {
                    // The 0xFFFF limit makes the cast to uint16_t below lossless. 0x2E0 passes,
                    // while 0x2E8 parses but is refused because it is no multiple of 0x10.
                    if (!parse_unsigned(entry.value, 0xFFFF, base) || !card_base_valid(static_cast<long>(base))) {
                        why = at_line(entry) + "card base " + entry.value + " is not 0x200..0x2F0 in steps of 0x10";
                        return false;
                    }
                    read.base = static_cast<uint16_t>(base);
                } else if (entry.key == "board") {
                    if (!board_from_name(entry.value, read.board)) {
                        why = at_line(entry) + "unknown board " + entry.value;
                        return false;
                    }
                } else if (!card_faults_ini_entry(entry.key, entry.value, read.faults, why)) {
                    why = at_line(entry) + why;
                    return false;
                }
            }
            card = read;
        }
    }
    // Tested after the loop, so a file without a [socket] part still delivers the card it read.
    if (!have_socket || part_name.empty()) {
        why = "no [socket] part";
        return false;
    }
    return true;
}

// Fills a fresh part from the [part], [memory NAME], [state] and [faults] sections.
bool parse_part(const std::string& dir, const std::vector<IniSection>& sections, Part& part,
                std::string& why) {
    // Names of the memories that got a section, compared at the end with those the part has.
    std::set<std::string> memories_seen;
    for (const IniSection& section : sections) {
        // parse_socket_and_card has already checked these two.
        if (section.name == "socket" || section.name == "card") continue;
        if (section.name == "part") {
            for (const IniEntry& entry : section.entries) {
                bool damaged = false;
                if (entry.key != "damaged" || !parse_yes_no(entry.value, damaged)) {
                    why = at_line(entry) + "expected damaged = yes or no";
                    return false;
                }
                part.set_damaged(damaged);
            }
        } else if (section.name.rfind("memory ", 0) == 0) {
            std::string name = trim(section.name.substr(7));
            Memory* memory = nullptr;
            for (Memory& candidate : part.memories())
                if (candidate.name == name) memory = &candidate;
            // The part's type fixes which memories exist; the file can fill them but not add one.
            if (!memory) {
                why = "line " + std::to_string(section.line) + ": " + part.type_name() +
                      " has no memory " + name;
                return false;
            }
            memories_seen.insert(name);
            std::string image;
            unsigned long size = 0;
            bool have_size = false;
            for (const IniEntry& entry : section.entries) {
                if (entry.key == "image") {
                    image = entry.value;
                } else if (entry.key == "size") {
                    have_size = parse_unsigned(entry.value, 0xFFFFFFFFul, size);
                    if (!have_size) {
                        why = at_line(entry) + "bad size " + entry.value;
                        return false;
                    }
                } else if (entry.key != "erased") {  // "erased" is for the reader only
                    why = at_line(entry) + "unknown key " + entry.key;
                    return false;
                }
            }
            // The size key is optional. When given it must equal the part's size, which reports a
            // file made for a different part before its image is opened.
            if (have_size && size != memory->bytes.size()) {
                why = "memory " + name + " of " + std::to_string(size) + " bytes, " +
                      part.type_name() + " has " + std::to_string(memory->bytes.size());
                return false;
            }
            // An image key that was left out arrives here as an empty string and is refused too. A
            // name with a slash would reach outside the state directory.
            if (!image_name_safe(image)) {
                why = "memory " + name + " names no image file in the state directory";
                return false;
            }
            std::string data;
            int read = read_file(path_in(dir, image), data, why);
            // read_file returns 0 for a missing file without setting why, so the message is made
            // here; for -1 it has set one itself.
            if (read == 0) why = path_in(dir, image) + " is missing";
            if (read <= 0) return false;
            // The copy below fills the existing buffer without resizing it, so a longer image
            // would overrun it and a shorter one would leave its tail unfilled.
            if (data.size() != memory->bytes.size()) {
                why = image + " has " + std::to_string(data.size()) + " bytes, " +
                      part.type_name() + " " + name + " needs " +
                      std::to_string(memory->bytes.size());
                return false;
            }
            std::memcpy(memory->bytes.data(), data.data(), data.size());
        } else if (section.name == "state") {
            for (const IniEntry& entry : section.entries) {
                // The part itself judges its keys and values. Sections are applied in file order,
                // so a failure here can leave the part half filled; load_socket then drops it.
                if (!part.set_state(entry.key, entry.value)) {
                    why = at_line(entry) + part.type_name() + " cannot take " + entry.key +
                          " = " + entry.value;
                    return false;
                }
            }
        } else if (section.name == "faults") {
            // The limits come from this part, so the same fault entry can be accepted for one part
            // and refused for another.
            const FaultLimits limits = fault_limits(part);
            for (const IniEntry& entry : section.entries) {
                if (!faults_ini_entry(entry.key, entry.value, limits, part.faults(), why)) {
                    why = at_line(entry) + why;
                    return false;
                }
            }
        } else {
            why = "line " + std::to_string(section.line) + ": unknown section [" + section.name + "]";
            return false;
        }
    }
    // A memory without a section would silently keep what the fresh part started with, so a
    // missing image fails the load.
    for (const Memory& memory : part.memories()) {
        if (!memories_seen.count(memory.name)) {
            why = "no image for memory " + memory.name;
            return false;
        }
    }
    return true;
}

// Expects a freshly reset state. Contents and part are set at the successful exits, but the card
// is filled as soon as it is read, so it outlives a later failure.
bool load_socket(const std::string& dir, SocketState& state, std::string& why) {
    std::string text;
    int read = read_file(path_in(dir, kSocketFile), text, why);
    // No socket.ini is a normal start, not an error.
    if (read == 0) {
        state.contents = SocketContents::Default;
        return true;
    }
    if (read < 0) return false;
    std::vector<IniSection> sections;
    if (!ini_parse(text, sections, why)) {
        why = std::string(kSocketFile) + " " + why;
        return false;
    }
    std::string part_name;
    if (!parse_socket_and_card(sections, part_name, state.card, why)) {
        why = std::string(kSocketFile) + " " + why;
        return false;
    }
    // These two words are reserved and are tested before the part types. Any further sections,
    // such as [memory flash], are then neither checked nor loaded.
    if (part_name == kDefaultName || part_name == kEmptyName) {
        state.contents = part_name == kDefaultName ? SocketContents::Default : SocketContents::Empty;
        return true;
    }
    const PartModel* model = find_part_model(part_name);
    if (!model) {
        why = "unknown part " + part_name;
        return false;
    }
    // Built in a local pointer, so a part that fails to parse is destroyed here and never reaches
    // the state.
    std::unique_ptr<Part> part = model->create();
    if (!parse_part(dir, sections, *part, why)) {
        why = std::string(kSocketFile) + " " + why;
        return false;
    }
    // Filling the part may have marked it dirty, although it now matches its files.
    part->clear_dirty();
    state.part = std::move(part);
    state.contents = SocketContents::Inserted;
    return true;
}

// Checks what the state files could not take back; true when the save may go ahead.
bool save_allowed(SocketContents contents, const CardSettings& card, Part* part,
                  std::string& why) {
    // Runs before the store is touched, so a refused save writes no file. The base is checked even
    // when the card is not present.
    if (contents == SocketContents::Inserted && !part) {
        why = "no part to save";
        return false;
    }
    if (!card_base_valid(card.base)) {
        why = "card base " + format_hex(card.base) + " is not 0x200..0x2F0 in steps of 0x10";
        return false;
    }
    return true;
}

// The caller must hold the exclusive turn: the generation number and the final cleanup both assume
// that no other save is writing in dir.
bool save_in_turn(const std::string& dir, SocketContents contents, const CardSettings& card,
                  Part* part, std::string& why) {
    std::string text =
        "; The simulated programmer's socket. Written by the programs and latchsim.\n"
        "; part: a part type, \"none\" for an empty socket, \"default\" when nothing has\n"
        "; been inserted yet (each program then finds its own default part).\n"
        "; card: the DIP-switch base, the board model, and the broken drivers of a bad\n"
        "; board: stuck_pins (PIN=0 or PIN=1, a TTL driver stuck at that level) and\n"
        "; open_switches (pins whose supply switches never close).\n"
        "[socket]\npart = ";
    // Files the cleanup has to keep. For an empty or default socket no image is added, so the
    // images of the former part are deleted.
    std::set<std::string> images;
    if (contents != SocketContents::Inserted) {
        text += std::string(contents == SocketContents::Default ? kDefaultName : kEmptyName) + "\n";
    } else {
        text += part->type_name() + "\n";
    }
    if (card.present)
        text += std::string("\n[card]\nbase = ") + format_hex(card.base) + "\nboard = " +
                board_name(card.board) + "\n" + card_faults_ini(card.faults);

    if (contents == SocketContents::Inserted) {
        // One number serves all memories of this save. With flash.4.bin as the newest file the
        // images become generation 5, and the files that the current socket.ini names stay
        // untouched.
        unsigned long generation = next_generation(dir);
        text += std::string("\n[part]\ndamaged = ") + yes_no(part->damaged()) + "\n";
        for (const Memory& memory : part->memories()) {
            // A name outside this set would give a file that image_generation does not recognise,
            // so cleanup would never remove it.
            if (!memory_name_valid(memory.name)) {
                why = "memory name " + memory.name + " cannot name a file";
                return false;
            }
            std::string image = image_name(memory.name, generation);
            // Returning here leaves the old socket.ini with its old images. New images already
            // written stay behind until a later save clears them.
            if (!write_atomic(dir, image, memory.bytes.data(), memory.bytes.size(), why))
                return false;
            images.insert(image);
            text += "\n[memory " + memory.name + "]\nsize = " +
                    std::to_string(memory.bytes.size()) + "\nerased = " + format_hex(memory.erased) +
                    "\nimage = " + image + "\n";
        }
        text += "\n[state]\n";
        for (const auto& [key, value] : part->state()) {
            // A key must come back unchanged from a "key = value" line, so it may not be empty,
            // look like a section or a comment, or contain the equals sign. A value may contain
            // one.
            if (key.empty() || key[0] == '[' || key[0] == ';' || key[0] == '#' ||
                key.find('=') != std::string::npos || !ini_safe(key) || !ini_safe(value)) {
                why = "state " + key + " of " + part->type_name() + " cannot be written";
                return false;
            }
            text += key + " = " + value + "\n";
        }
        text += "\n" + faults_ini(part->faults());
    }
    // The moment of change: until this rename a load finds the old part, afterwards the new one.
    if (!write_atomic(dir, kSocketFile, text.data(), text.size(), why)) return false;
    images.insert(kSocketFile);
    // Must follow the rename. Deleting earlier would leave a socket.ini that names images no
    // longer there if the save were interrupted.
    remove_stale_files(dir, images);
    return true;
}

}  // namespace

// Accepts sixteen values: 0x200 and 0x2F0 pass, 0x1F0 and 0x300 are out of range, and 0x2F8 is off
// the step.
bool card_base_valid(long base) {
    return base >= 0x200 && base <= 0x2F0 && base % 0x10 == 0;
}

const char* board_name(Board board) {
    return board == Board::Kavro7 ? "kavro7" : "pcbased";
}

// Compares against board_name, so reading and writing share one spelling. A new board needs an
// entry in this list as well as a name there; board is unchanged when nothing matches.
bool board_from_name(const std::string& name, Board& board) {
    for (Board candidate : {Board::Kavro7, Board::PcBased}) {
        if (name == board_name(candidate)) {
            board = candidate;
            return true;
        }
    }
    return false;
}


bool store_load_in_turn(const std::string& dir, SocketState& state, std::string& why) {
    // Clears what an earlier load left, the card included, before load_socket fills it.
    state = SocketState{};
    if (load_socket(dir, state, why)) return true;
    // state.card is left alone on purpose: it holds the file's settings if they were read, else
    // the defaults.
    state.contents = SocketContents::Empty;
    state.part.reset();
    why = "simulated socket in " + dir + " not loaded (" + why + "): the socket is empty";
    return false;
}

bool store_load(const std::string& dir, SocketState& state, std::string& why) {
    StoreLock lock;
    const StoreLock::Result turn = lock.take_turn(dir, false, why);
    // Without a lock file there is no turn to wait for, and the load goes ahead unlocked.
    // Otherwise the shared turn lasts until lock is destroyed, after the load has finished.
    if (turn == StoreLock::Result::taken || turn == StoreLock::Result::absent)
        return store_load_in_turn(dir, state, why);
    // The file was never read here, so the card falls back to its defaults too.
    state = SocketState{};
    state.contents = SocketContents::Empty;
    why = "simulated socket in " + dir + " not loaded (" + why + "): the socket is empty";
    return false;
}

bool store_save(const std::string& dir, SocketContents contents, const CardSettings& card,
                Part* part, std::string& why) {
    // The directory has to exist before the turn is taken, because an exclusive turn creates the
    // lock file in it.
    if (!save_allowed(contents, card, part, why) || !make_dirs(dir, why)) return false;
    StoreLock lock;
    return lock.take_turn(dir, true, why) == StoreLock::Result::taken &&
           save_in_turn(dir, contents, card, part, why);
}

int StoreChange::begin(const std::string& dir, SocketHolder& holder, std::string& why) {
    // Lets one object begin again: the former turn is given up even if make_dirs fails.
    lock_.release();
    dir_ = dir;
    holder = SocketHolder{};
    if (!make_dirs(dir, why) || lock_.take_turn(dir, true, why) != StoreLock::Result::taken)
        return -1;
    // Returning 1 keeps the turn. A program that takes the hold after this test still has to wait
    // for the turn before it can load.
    if (!lock_.held_elsewhere()) return 1;
    // The record is read through the open lock file, so it must be fetched before the release. The
    // turn is then given back so the running program can save.
    holder = lock_.holder();
    lock_.release();
    return 0;
}

bool StoreChange::load(SocketState& state, std::string& why) {
    // store_load would open the lock file a second time, and that lock conflicts with the
    // exclusive turn held here, even within one process; it would wait and then report busy.
    return store_load_in_turn(dir_, state, why);
}

bool StoreChange::save(SocketContents contents, const CardSettings& card, Part* part,
                       std::string& why) {
    return save_allowed(contents, card, part, why) &&
           save_in_turn(dir_, contents, card, part, why);
}
}  // namespace lw::sim
