#include "sim/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace lw::sim {

namespace {

constexpr const char* kSocketFile = "socket.ini";
constexpr const char* kLastRunFile = "lastrun.ini";
constexpr const char* kLockFile = "lock";
constexpr const char* kTempPrefix = ".tmp.";
constexpr int kSocketPins = 40;
// Another process holds the lock only for the length of one save.
constexpr int kLockWaitMs = 3000;

std::string sys_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// ---- INI text ------------------------------------------------------------------------
// Sections "[name]" or "[kind name]", lines "key = value", full-line comments with ';'
// or '#'. Entries keep their order; a key may repeat only where the reader allows it.

struct IniEntry {
    std::string key;
    std::string value;
    int line;
};

struct IniSection {
    std::string name;
    std::vector<IniEntry> entries;
    int line;
};

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool ini_parse(const std::string& text, std::vector<IniSection>& sections, std::string& why) {
    int line_number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++line_number;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                why = "line " + std::to_string(line_number) + ": a section name needs [ and ]";
                return false;
            }
            sections.push_back({trim(line.substr(1, line.size() - 2)), {}, line_number});
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            why = "line " + std::to_string(line_number) + ": expected key = value";
            return false;
        }
        if (sections.empty()) {
            why = "line " + std::to_string(line_number) + ": a value before the first section";
            return false;
        }
        sections.back().entries.push_back(
            {trim(line.substr(0, equals)), trim(line.substr(equals + 1)), line_number});
    }
    return true;
}

std::string at_line(const IniEntry& entry) {
    return "line " + std::to_string(entry.line) + ": ";
}

bool parse_yes_no(const std::string& text, bool& value) {
    if (text == "yes") {
        value = true;
        return true;
    }
    if (text == "no") {
        value = false;
        return true;
    }
    return false;
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

std::string format_double(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string hex(unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

// A value written into an INI line must come back as written.
bool ini_safe(const std::string& text) {
    return text.find('\n') == std::string::npos && text.find('\r') == std::string::npos &&
           trim(text) == text;
}

// ---- Files ---------------------------------------------------------------------------

std::string path_in(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

// 1 read, 0 the file does not exist, -1 unreadable (why set).
int read_file(const std::string& path, std::string& data, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return 0;
        why = sys_error("cannot open " + path);
        return -1;
    }
    data.clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = sys_error("cannot read " + path);
            ::close(fd);
            return -1;
        }
        if (got == 0) break;
        data.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    return 1;
}

bool write_all(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool sync_dir(const std::string& dir, std::string& why) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        why = sys_error("cannot sync " + dir);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// Writes a temporary file, syncs it and renames it over name, then syncs the
// directory: readers see the old file or the new one, never a part of one.
bool write_atomic(const std::string& dir, const std::string& name, const void* data,
                  size_t size, std::string& why) {
    std::string temp = path_in(dir, kTempPrefix + name + ".XXXXXX");
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = sys_error("cannot create a file in " + dir);
        return false;
    }
    bool ok = write_all(fd, data, size);
    if (!ok) why = sys_error("cannot write " + path_in(dir, name));
    if (ok && ::fsync(fd) != 0) {
        why = sys_error("cannot sync " + path_in(dir, name));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        why = sys_error("cannot write " + path_in(dir, name));
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path_in(dir, name).c_str()) != 0) {
        why = sys_error("cannot replace " + path_in(dir, name));
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return sync_dir(dir, why);
}

// Creates dir and its missing parents; made (when given) receives the directories it
// created, outermost first.
bool make_dirs(const std::string& dir, std::string& why, std::vector<std::string>* made = nullptr) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = dir.find('/', pos + 1);
        partial = dir.substr(0, next);
        pos = next;
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) == 0) {
            if (made) made->push_back(partial);
        } else if (errno != EEXIST) {
            why = sys_error("cannot create " + partial);
            return false;
        }
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = dir + " is not a directory";
        return false;
    }
    return true;
}

std::vector<std::string> dir_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return names;
    while (dirent* entry = ::readdir(handle)) names.emplace_back(entry->d_name);
    ::closedir(handle);
    return names;
}

// ---- The lock -------------------------------------------------------------------------
// The lock file carries two locks of one byte each. They are open file description
// locks: the kernel drops them when the file is closed, also when its holder dies, so
// a lock never outlives its holder.
//  - The turn: a save holds it exclusively and a load shares it, so a load never meets
//    the images of a save half done; latchsim holds it over a whole change.
//  - The hold: a program holds it for its whole run. latchsim checks it inside its
//    turn, a program takes it before it loads, so a change and a run never overlap.
// The file's text names the program that holds the hold.

constexpr off_t kTurnByte = 0;
constexpr off_t kHoldByte = 1;

enum class Lock { taken, busy, absent, failed };

bool set_lock(int fd, off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True while another open file holds a lock on byte.
bool locked_elsewhere(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Takes a lock on byte of the open lock file, waiting up to wait_ms for it.
Lock wait_lock(int fd, off_t byte, bool exclusive, int wait_ms) {
    for (int waited_ms = 0;; waited_ms += 2) {
        if (set_lock(fd, byte, exclusive ? F_WRLCK : F_RDLCK)) return Lock::taken;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return Lock::failed;
        if (waited_ms >= wait_ms) return Lock::busy;
        timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

void close_lock(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Opens dir's lock file (creating it when create; without, a missing file is absent:
// nobody has saved there yet) and takes a lock on byte. A file that was removed
// meanwhile (a run that created the directory and saved nothing takes it away again)
// is opened afresh. fd is the open file when the lock was taken or is busy.
Lock open_lock(const std::string& dir, bool create, off_t byte, bool exclusive, int wait_ms,
               int& fd, std::string& why) {
    const std::string path = path_in(dir, kLockFile);
    for (;;) {
        fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (!create && errno == ENOENT) return Lock::absent;
            why = sys_error("cannot open " + path);
            return Lock::failed;
        }
        const Lock got = wait_lock(fd, byte, exclusive, wait_ms);
        if (got == Lock::failed) {
            why = sys_error("cannot lock " + path);
            close_lock(fd);
            return got;
        }
        if (got == Lock::busy) why = "the state in " + dir + " stays locked by another program";
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_nlink > 0) return got;
        close_lock(fd);
    }
}

// The turn for one load or save, released when the object goes.
class TurnLock {
public:
    ~TurnLock() { close_lock(fd_); }
    bool take(const std::string& dir, bool exclusive, std::string& why) {
        switch (open_lock(dir, exclusive, kTurnByte, exclusive, kLockWaitMs, fd_, why)) {
        case Lock::taken:
        case Lock::absent:
            return true;
        case Lock::busy:
            close_lock(fd_);
            return false;
        case Lock::failed:
            break;
        }
        return false;
    }

private:
    int fd_ = -1;
};

// The holder's record in the lock file: "<program> <pid>".
bool write_holder(int fd, const std::string& program) {
    const std::string text = program + " " + std::to_string(::getpid()) + "\n";
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

SocketHolder read_holder(int fd) {
    char text[256];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    SocketHolder holder;
    if (got <= 0) return holder;
    std::string line(text, static_cast<size_t>(got));
    line = trim(line.substr(0, line.find('\n')));
    const size_t space = line.rfind(' ');
    unsigned long pid = 0;
    if (space == std::string::npos || space == 0 ||
        !parse_unsigned(line.substr(space + 1), 0x7FFFFFFFul, pid, 10))
        return holder;
    holder.program = trim(line.substr(0, space));
    holder.pid = static_cast<long>(pid);
    return holder;
}

// ---- Socket state --------------------------------------------------------------------

constexpr const char* kDefaultName = "default";
constexpr const char* kEmptyName = "none";

// Image file names: "<memory>.<generation>.bin"; a save writes a new generation.
bool memory_name_valid(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

bool image_generation(const std::string& file, unsigned long& generation) {
    constexpr std::string_view suffix = ".bin";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string stem = file.substr(0, file.size() - suffix.size());
    size_t dot = stem.rfind('.');
    if (dot == std::string::npos || !memory_name_valid(stem.substr(0, dot))) return false;
    std::string digits = stem.substr(dot + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return parse_unsigned(digits, 0xFFFFFFFFul, generation, 10);
}

bool image_name_safe(const std::string& file) {
    return !file.empty() && file[0] != '.' && file.find('/') == std::string::npos;
}

// A comma-separated list of numbers, or "none" for an empty one; each at most max.
bool parse_number_list(const std::string& text, unsigned long max, std::vector<unsigned long>& numbers) {
    numbers.clear();
    if (text == "none") return true;
    for (size_t pos = 0; pos <= text.size();) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        unsigned long number = 0;
        if (!parse_unsigned(trim(text.substr(pos, comma - pos)), max, number)) return false;
        numbers.push_back(number);
        pos = comma + 1;
    }
    return true;
}

bool parse_fault_entry(const IniEntry& entry, Part& part, std::string& why) {
    PartFaults& faults = part.faults();
    const std::string& v = entry.value;
    unsigned long number = 0;
    bool ok = true;
    if (entry.key == "dead") {
        ok = parse_yes_no(v, faults.dead);
    } else if (entry.key == "busy_stuck") {
        ok = parse_yes_no(v, faults.busy_stuck);
    } else if (entry.key == "weak_cells") {
        std::vector<unsigned long> cells;
        ok = parse_number_list(v, 0xFFFFFFFFul, cells);
        faults.weak_cells.assign(cells.begin(), cells.end());
    } else if (entry.key == "weak_rate") {
        ok = parse_rate(v, faults.weak_rate);
    } else if (entry.key == "flip_rate") {
        ok = parse_rate(v, faults.flip_rate);
    } else if (entry.key == "weak_seed" || entry.key == "flip_seed") {
        ok = parse_unsigned(v, 0xFFFFFFFFul, number);
        (entry.key == "weak_seed" ? faults.weak_seed : faults.flip_seed) =
            static_cast<uint32_t>(number);
    } else if (entry.key == "protected_sector") {
        // Only sectors the part has.
        const int count = part.sector_count();
        std::vector<unsigned long> sectors;
        ok = parse_number_list(v, count > 0 ? static_cast<unsigned long>(count - 1) : 0, sectors) &&
             (count > 0 || sectors.empty());
        faults.protected_sectors = 0;
        for (unsigned long sector : sectors) faults.protected_sectors |= 1u << sector;
    } else {
        why = at_line(entry) + "unknown fault " + entry.key;
        return false;
    }
    if (!ok) why = at_line(entry) + "bad value for " + entry.key + ": " + v;
    return ok;
}

std::string faults_ini(const PartFaults& faults) {
    std::string text = "[faults]\n";
    text += std::string("dead = ") + yes_no(faults.dead) + "\n";
    text += std::string("busy_stuck = ") + yes_no(faults.busy_stuck) + "\n";
    text += "weak_cells = ";
    for (size_t i = 0; i < faults.weak_cells.size(); ++i)
        text += (i ? "," : "") + hex(faults.weak_cells[i]);
    text += faults.weak_cells.empty() ? "none\n" : "\n";
    text += "weak_rate = " + format_double(faults.weak_rate) + "\n";
    text += "weak_seed = " + std::to_string(faults.weak_seed) + "\n";
    text += "flip_rate = " + format_double(faults.flip_rate) + "\n";
    text += "flip_seed = " + std::to_string(faults.flip_seed) + "\n";
    text += "protected_sector = ";
    for (int sector = 0, listed = 0; sector < 32; ++sector)
        if ((faults.protected_sectors >> sector) & 1)
            text += (listed++ ? "," : "") + std::to_string(sector);
    text += faults.protected_sectors ? "\n" : "none\n";
    return text;
}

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
            CardSettings read;  // taken whole or not at all
            for (const IniEntry& entry : section.entries) {
                unsigned long base = 0;
                if (entry.key == "base") {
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
                } else {
                    why = at_line(entry) + "unknown key " + entry.key;
                    return false;
                }
            }
            card = read;
        }
    }
    if (!have_socket || part_name.empty()) {
        why = "no [socket] part";
        return false;
    }
    return true;
}

// Fills a fresh part from the [part], [memory NAME], [state] and [faults] sections.
bool parse_part(const std::string& dir, const std::vector<IniSection>& sections, Part& part,
                std::string& why) {
    std::set<std::string> memories_seen;
    for (const IniSection& section : sections) {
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
            if (have_size && size != memory->bytes.size()) {
                why = "memory " + name + " of " + std::to_string(size) + " bytes, " +
                      part.type_name() + " has " + std::to_string(memory->bytes.size());
                return false;
            }
            if (!image_name_safe(image)) {
                why = "memory " + name + " names no image file in the state directory";
                return false;
            }
            std::string data;
            int read = read_file(path_in(dir, image), data, why);
            if (read == 0) why = path_in(dir, image) + " is missing";
            if (read <= 0) return false;
            if (data.size() != memory->bytes.size()) {
                why = image + " has " + std::to_string(data.size()) + " bytes, " +
                      part.type_name() + " " + name + " needs " +
                      std::to_string(memory->bytes.size());
                return false;
            }
            std::memcpy(memory->bytes.data(), data.data(), data.size());
        } else if (section.name == "state") {
            for (const IniEntry& entry : section.entries) {
                if (!part.set_state(entry.key, entry.value)) {
                    why = at_line(entry) + part.type_name() + " cannot take " + entry.key +
                          " = " + entry.value;
                    return false;
                }
            }
        } else if (section.name == "faults") {
            for (const IniEntry& entry : section.entries)
                if (!parse_fault_entry(entry, part, why)) return false;
        } else {
            why = "line " + std::to_string(section.line) + ": unknown section [" + section.name + "]";
            return false;
        }
    }
    for (const Memory& memory : part.memories()) {
        if (!memories_seen.count(memory.name)) {
            why = "no image for memory " + memory.name;
            return false;
        }
    }
    return true;
}

bool load_socket(const std::string& dir, SocketState& state, std::string& why) {
    std::string text;
    int read = read_file(path_in(dir, kSocketFile), text, why);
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
    if (part_name == kDefaultName || part_name == kEmptyName) {
        state.contents = part_name == kDefaultName ? SocketContents::Default : SocketContents::Empty;
        return true;
    }
    const PartModel* model = find_part_model(part_name);
    if (!model) {
        why = "unknown part " + part_name;
        return false;
    }
    std::unique_ptr<Part> part = model->create();
    if (!parse_part(dir, sections, *part, why)) {
        why = std::string(kSocketFile) + " " + why;
        return false;
    }
    part->clear_dirty();
    state.part = std::move(part);
    state.contents = SocketContents::Inserted;
    return true;
}

// Deletes what no state refers to: leftover temporary files of an interrupted save
// and image generations other than the current one.
void remove_stale_files(const std::string& dir, const std::set<std::string>& keep) {
    for (const std::string& name : dir_names(dir)) {
        unsigned long generation = 0;
        bool temp = name.rfind(kTempPrefix, 0) == 0;
        if ((temp || image_generation(name, generation)) && !keep.count(name))
            ::unlink(path_in(dir, name).c_str());
    }
}

unsigned long next_generation(const std::string& dir) {
    unsigned long newest = 0;
    for (const std::string& name : dir_names(dir)) {
        unsigned long generation = 0;
        if (image_generation(name, generation) && generation > newest) newest = generation;
    }
    return newest + 1;
}

// ---- Last run ------------------------------------------------------------------------

std::string last_run_ini(const LastRun& run) {
    std::string text = "; The socket as the last program run left it (latchsim probe, latchsim faults).\n";
    text += "[run]\nprogram = " + run.program + "\n";
    text += "time_us = " + std::to_string(run.time_us) + "\n";
    text += "part = " + (run.part.empty() ? std::string(kEmptyName) : run.part) + "\n";
    text += "part_pins = " + std::to_string(run.part_pin_count) + "\n";
    text += "faults = " + std::to_string(run.fault_count) + "\n\n[pins]\n";
    for (size_t i = 0; i < run.pins.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%zu = %.3f %s\n", i + 1, run.pins[i].volts,
                      run.pins[i].level ? "high" : "low");
        text += line;
    }
    text += "\n[faults]\n";
    size_t kept = std::min(run.faults.size(), kKeptFaults);
    for (size_t i = 0; i < kept; ++i) {
        const FaultRecord& fault = run.faults[i];
        std::string pins;
        for (size_t p = 0; p < fault.pins.size(); ++p)
            pins += (p ? "," : "") + std::to_string(fault.pins[p]);
        std::string what = fault.what;
        for (char& c : what)
            if (c == '\n' || c == '\r') c = ' ';
        text += std::to_string(i + 1) + " = " + std::to_string(fault.time_us) + " " +
                (pins.empty() ? "-" : pins) + " " + trim(what) + "\n";
    }
    return text;
}

bool parse_last_run(const std::vector<IniSection>& sections, LastRun& run, std::string& why) {
    unsigned long number = 0;
    for (const IniSection& section : sections) {
        for (const IniEntry& entry : section.entries) {
            bool ok = true;
            if (section.name == "run") {
                if (entry.key == "program") {
                    run.program = entry.value;
                } else if (entry.key == "part") {
                    run.part = entry.value == kEmptyName ? "" : entry.value;
                } else if (entry.key == "time_us") {
                    ok = parse_unsigned(entry.value, ~0ul, number);
                    run.time_us = number;
                } else if (entry.key == "part_pins") {
                    ok = parse_unsigned(entry.value, kSocketPins, number);
                    run.part_pin_count = static_cast<int>(number);
                } else if (entry.key == "faults") {
                    ok = parse_unsigned(entry.value, ~0ul, number);
                    run.fault_count = number;
                }
            } else if (section.name == "pins") {
                char level[8] = "";
                double volts = 0.0;
                ok = parse_unsigned(entry.key, kSocketPins, number) && number >= 1 &&
                     std::sscanf(entry.value.c_str(), "%lf %7s", &volts, level) == 2;
                if (ok) {
                    run.pins.resize(std::max(run.pins.size(), static_cast<size_t>(number)));
                    run.pins[number - 1] = {volts, std::strcmp(level, "high") == 0};
                }
            } else if (section.name == "faults") {
                FaultRecord fault{};
                std::istringstream fields(entry.value);
                std::string pins;
                ok = static_cast<bool>(fields >> fault.time_us >> pins);
                if (ok && pins != "-") {
                    std::istringstream list(pins);
                    std::string pin;
                    while (ok && std::getline(list, pin, ','))
                        ok = parse_unsigned(pin, kSocketPins, number) &&
                             (fault.pins.push_back(static_cast<int>(number)), true);
                }
                std::getline(fields, fault.what);
                fault.what = trim(fault.what);
                if (ok) run.faults.push_back(fault);
            }
            if (!ok) {
                why = std::string(kLastRunFile) + " " + at_line(entry) + "bad entry " + entry.key;
                return false;
            }
        }
    }
    if (run.fault_count < run.faults.size()) run.fault_count = run.faults.size();
    return true;
}

}  // namespace

// ---- Public ----------------------------------------------------------------------------

bool parse_unsigned(const std::string& text, unsigned long max, unsigned long& value, int radix) {
    // strtoul would also take blanks and a sign in front.
    unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    if (!(radix == 16 ? std::isxdigit(first) : std::isdigit(first))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, radix);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

bool parse_rate(const std::string& text, double& rate) {
    if (text.empty()) return false;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed) || parsed < 0.0 || parsed > 1.0) return false;
    rate = parsed;
    return true;
}

std::string store_dir() {
    const char* dir = std::getenv("LATCHWORK_SIM_DIR");
    if (dir && *dir) return dir;
    const char* state_home = std::getenv("XDG_STATE_HOME");
    if (state_home && *state_home) return std::string(state_home) + "/latchwork/sim";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/latchwork/sim";
}

bool card_base_valid(long base) {
    return base >= 0x200 && base <= 0x2F0 && base % 0x10 == 0;
}

const char* board_name(Board board) {
    return board == Board::Kavro7 ? "kavro7" : "pcbased";
}

bool board_from_name(const std::string& name, Board& board) {
    for (Board candidate : {Board::Kavro7, Board::PcBased}) {
        if (name == board_name(candidate)) {
            board = candidate;
            return true;
        }
    }
    return false;
}

namespace {

// A load or save inside a turn of the lock that the caller holds.
bool load_in_turn(const std::string& dir, SocketState& state, std::string& why) {
    state = SocketState{};
    if (load_socket(dir, state, why)) return true;
    state.contents = SocketContents::Empty;
    state.part.reset();
    why = "simulated socket in " + dir + " not loaded (" + why + "): the socket is empty";
    return false;
}

// Checks what the state files could not take back; true when the save may go ahead.
bool save_allowed(SocketContents contents, const CardSettings& card, Part* part,
                  std::string& why) {
    if (contents == SocketContents::Inserted && !part) {
        why = "no part to save";
        return false;
    }
    if (!card_base_valid(card.base)) {
        why = "card base " + hex(card.base) + " is not 0x200..0x2F0 in steps of 0x10";
        return false;
    }
    return true;
}

bool save_in_turn(const std::string& dir, SocketContents contents, const CardSettings& card,
                  Part* part, std::string& why) {
    std::string text =
        "; The simulated programmer's socket. Written by the programs and latchsim.\n"
        "; part: a part type, \"none\" for an empty socket, \"default\" when nothing has\n"
        "; been inserted yet (each program then finds its own default part).\n"
        "[socket]\npart = ";
    std::set<std::string> images;
    if (contents != SocketContents::Inserted) {
        text += std::string(contents == SocketContents::Default ? kDefaultName : kEmptyName) + "\n";
    } else {
        text += part->type_name() + "\n";
    }
    text += std::string("\n[card]\nbase = ") + hex(card.base) + "\nboard = " +
            board_name(card.board) + "\n";

    if (contents == SocketContents::Inserted) {
        unsigned long generation = next_generation(dir);
        text += std::string("\n[part]\ndamaged = ") + yes_no(part->damaged()) + "\n";
        for (const Memory& memory : part->memories()) {
            if (!memory_name_valid(memory.name)) {
                why = "memory name " + memory.name + " cannot name a file";
                return false;
            }
            std::string image = memory.name + "." + std::to_string(generation) + ".bin";
            if (!write_atomic(dir, image, memory.bytes.data(), memory.bytes.size(), why))
                return false;
            images.insert(image);
            text += "\n[memory " + memory.name + "]\nsize = " +
                    std::to_string(memory.bytes.size()) + "\nerased = " + hex(memory.erased) +
                    "\nimage = " + image + "\n";
        }
        text += "\n[state]\n";
        for (const auto& [key, value] : part->state()) {
            if (key.empty() || key[0] == '[' || key[0] == ';' || key[0] == '#' ||
                key.find('=') != std::string::npos || !ini_safe(key) || !ini_safe(value)) {
                why = "state " + key + " of " + part->type_name() + " cannot be written";
                return false;
            }
            text += key + " = " + value + "\n";
        }
        text += "\n" + faults_ini(part->faults());
    }
    if (!write_atomic(dir, kSocketFile, text.data(), text.size(), why)) return false;
    images.insert(kSocketFile);
    remove_stale_files(dir, images);
    return true;
}

}  // namespace

bool store_load(const std::string& dir, SocketState& state, std::string& why) {
    TurnLock turn;
    if (turn.take(dir, false, why)) return load_in_turn(dir, state, why);
    state = SocketState{};
    state.contents = SocketContents::Empty;
    why = "simulated socket in " + dir + " not loaded (" + why + "): the socket is empty";
    return false;
}

bool store_save(const std::string& dir, SocketContents contents, const CardSettings& card,
                Part* part, std::string& why) {
    if (!save_allowed(contents, card, part, why) || !make_dirs(dir, why)) return false;
    TurnLock turn;
    return turn.take(dir, true, why) && save_in_turn(dir, contents, card, part, why);
}

std::string holder_text(const SocketHolder& holder) {
    if (holder.program.empty()) return "a program";
    return holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

int store_holder(const std::string& dir, SocketHolder& holder, std::string& why) {
    holder = SocketHolder{};
    int fd = -1;
    const Lock got = open_lock(dir, false, kTurnByte, false, kLockWaitMs, fd, why);
    if (got == Lock::absent) return 0;
    int held = -1;
    if (got == Lock::taken) {
        held = locked_elsewhere(fd, kHoldByte) ? 1 : 0;
        if (held) holder = read_holder(fd);
    }
    close_lock(fd);
    return held;
}

StoreChange::~StoreChange() { close_lock(lock_fd_); }

int StoreChange::begin(const std::string& dir, SocketHolder& holder, std::string& why) {
    close_lock(lock_fd_);
    dir_ = dir;
    holder = SocketHolder{};
    if (!make_dirs(dir, why)) return -1;
    switch (open_lock(dir, true, kTurnByte, true, kLockWaitMs, lock_fd_, why)) {
    case Lock::taken:
        break;
    case Lock::busy:
        close_lock(lock_fd_);
        return -1;
    case Lock::absent:
    case Lock::failed:
        return -1;
    }
    if (!locked_elsewhere(lock_fd_, kHoldByte)) return 1;
    holder = read_holder(lock_fd_);
    close_lock(lock_fd_);
    return 0;
}

bool StoreChange::load(SocketState& state, std::string& why) {
    return load_in_turn(dir_, state, why);
}

bool StoreChange::save(SocketContents contents, const CardSettings& card, Part* part,
                       std::string& why) {
    return save_allowed(contents, card, part, why) &&
           save_in_turn(dir_, contents, card, part, why);
}

bool store_save_last_run(const std::string& dir, const LastRun& run, std::string& why) {
    if (!make_dirs(dir, why)) return false;
    TurnLock turn;
    if (!turn.take(dir, true, why)) return false;
    std::string text = last_run_ini(run);
    return write_atomic(dir, kLastRunFile, text.data(), text.size(), why);
}

int store_load_last_run(const std::string& dir, LastRun& run, std::string& why) {
    run = LastRun{};
    std::string text;
    int read = read_file(path_in(dir, kLastRunFile), text, why);
    if (read <= 0) return read;
    std::vector<IniSection> sections;
    if (!ini_parse(text, sections, why)) {
        why = std::string(kLastRunFile) + " " + why;
        return -1;
    }
    return parse_last_run(sections, run, why) ? 1 : -1;
}

// ---- SocketSession ------------------------------------------------------------------

SocketSession::SocketSession(std::string dir, std::string program)
    : dir_(std::move(dir)), program_(std::move(program)) {}

// A run that made the state directory and saved nothing leaves no trace: the lock file
// and the directories go again. Whoever opened the lock file meanwhile finds it removed
// once it has its lock, and opens it afresh (open_lock).
SocketSession::~SocketSession() {
    if (hold_fd_ >= 0 && !made_dirs_.empty() && !saved_ &&
        wait_lock(hold_fd_, kTurnByte, true, kLockWaitMs) == Lock::taken) {
        ::unlink(path_in(dir_, kLockFile).c_str());
        for (auto made = made_dirs_.rbegin(); made != made_dirs_.rend(); ++made)
            if (::rmdir(made->c_str()) != 0) break;
    }
    close_lock(hold_fd_);
}

// Takes the hold for the whole run. Where the lock cannot be made at all (a state
// directory the user may not write), the run goes on without it, as a read-only
// store: its saves fail and say why.
bool SocketSession::take_hold(std::string& why) {
    std::string lock_why;
    if (!make_dirs(dir_, lock_why, &made_dirs_)) return true;
    switch (open_lock(dir_, true, kHoldByte, true, 0, hold_fd_, lock_why)) {
    case Lock::taken:
        return true;
    case Lock::busy: {
        // The holder's record is read in a turn, so that it is written whole.
        SocketHolder holder;
        if (wait_lock(hold_fd_, kTurnByte, false, kLockWaitMs) == Lock::taken)
            holder = read_holder(hold_fd_);
        close_lock(hold_fd_);
        held_elsewhere_ = true;
        why = "simulated socket in " + dir_ + " held by " + holder_text(holder) +
              ": the socket is empty";
        return false;
    }
    case Lock::absent:
    case Lock::failed:
        break;
    }
    return true;
}

bool SocketSession::load(const char* default_part, std::string& why) {
    state_ = SocketState{};
    if (!take_hold(why)) {
        state_.contents = SocketContents::Empty;
        return false;
    }
    bool ok = false;
    if (hold_fd_ >= 0) {
        // Recorded and loaded in one turn: a change by latchsim that began before the
        // hold was taken is complete before the load.
        if (wait_lock(hold_fd_, kTurnByte, true, kLockWaitMs) == Lock::taken) {
            write_holder(hold_fd_, program_);
            ok = load_in_turn(dir_, state_, why);
            set_lock(hold_fd_, kTurnByte, F_UNLCK);
        } else {
            state_.contents = SocketContents::Empty;
            why = "simulated socket in " + dir_ + " not loaded (the state stays locked by " +
                  "another program): the socket is empty";
        }
    } else {
        ok = store_load(dir_, state_, why);
    }
    if (state_.contents == SocketContents::Default) {
        const PartModel* model = default_part ? find_part_model(default_part) : nullptr;
        if (!model) {
            why = std::string("no simulated part ") + (default_part ? default_part : "(none)") +
                  " for " + program_ + ": the socket is empty";
            return false;
        }
        state_.part = model->create();
    }
    if (state_.part) {
        state_.part->clear_dirty();
        saved_damaged_ = state_.part->damaged();
    }
    return ok;
}

SimProgrammer::Options SocketSession::options(bool realtime) const {
    SimProgrammer::Options options;
    options.base = state_.card.base;
    options.board = state_.card.board;
    options.realtime = realtime;
    return options;
}

void SocketSession::insert_into(SimProgrammer& sim) {
    if (state_.part) sim.insert(std::move(state_.part));
}

bool SocketSession::save(SimProgrammer& sim, std::string& why) {
    if (held_elsewhere_) return true;  // the store is the other program's
    bool ok = true;
    Part* part = sim.part();
    // A default part joins the store once a run has changed it; untouched, it stays
    // each program's own fresh part.
    if (part && (part->dirty() || part->damaged() != saved_damaged_)) {
        if (store_save(dir_, SocketContents::Inserted, state_.card, part, why)) {
            part->clear_dirty();
            saved_damaged_ = part->damaged();
            state_.contents = SocketContents::Inserted;
            saved_ = true;
        } else {
            ok = false;
        }
    }

    std::vector<PinReading> pins(kSocketPins);
    for (int pin = 1; pin <= kSocketPins; ++pin)
        pins[pin - 1] = {sim.pin_voltage(pin), sim.pin_level(pin)};
    bool pins_changed = pins.size() != saved_pins_.size();
    for (size_t i = 0; !pins_changed && i < pins.size(); ++i)
        pins_changed = pins[i].volts != saved_pins_[i].volts || pins[i].level != saved_pins_[i].level;
    size_t fault_count = sim.fault_log().size();
    if (last_run_saved_ && !pins_changed && fault_count == saved_fault_count_) return ok;

    LastRun run;
    run.program = program_;
    run.time_us = sim.clock().now_us();
    if (part) {
        run.part = part->type_name();
        run.part_pin_count = part->pin_count();
    }
    run.pins = pins;
    const std::vector<FaultRecord>& log = sim.fault_log();
    run.faults.assign(log.begin(), log.begin() + static_cast<long>(std::min(log.size(), kKeptFaults)));
    run.fault_count = fault_count;
    std::string last_run_why;
    if (store_save_last_run(dir_, run, last_run_why)) {
        last_run_saved_ = saved_ = true;
        saved_pins_ = std::move(pins);
        saved_fault_count_ = fault_count;
    } else {
        if (ok) why = last_run_why;
        ok = false;
    }
    return ok;
}

}  // namespace lw::sim
