// The state directory: atomic files, image generations, the lock.
#include "sim/store/state_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "sim/store/ini.h"

namespace lw::sim {

namespace {

// Provides the file and lock primitives on which loads and saves of the socket rest. Files are
// replaced by writing a temporary one and renaming it, and image names carry a generation number,
// so new images never overwrite those in use. StoreLock owns one descriptor of the lock file and
// takes byte locks through it; closing the descriptor gives up both. A caller takes the turn
// first, then reads or writes, and needs it exclusively around next_generation and
// remove_stale_files.
constexpr const char* kLockFile = "lock";
// The leading dot keeps these names apart from images: image_name_safe refuses them, and cleanup
// finds them by this prefix.
constexpr const char* kTempPrefix = ".tmp.";
// Another process holds the turn only for the length of one save or change.
constexpr int kLockWaitMs = 3000;
// Two separate bytes, so the turn and the hold do not conflict with each other. The locks are
// advisory and do not hinder the holder's text stored at the same offsets.
constexpr off_t kTurnByte = 0;
constexpr off_t kHoldByte = 1;

// Reads errno, so it must be called before a close or another call can change it.
std::string sys_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Loops because write may take just part of the data. Zero bytes to write succeed at once, and a
// write that returns 0 counts as a failure, which avoids an endless loop.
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

// A rename is an entry in the directory, so syncing the file alone would not make the new name
// survive a power loss.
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

std::vector<std::string> dir_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* handle = ::opendir(dir.c_str());
    // A directory that cannot be opened looks the same as an empty one.
    if (!handle) return names;
    while (dirent* entry = ::readdir(handle)) names.emplace_back(entry->d_name);
    ::closedir(handle);
    return names;
}

// The reverse of image_name: "flash.12.bin" loses its suffix, splits at the last dot into "flash"
// and "12", and gives 12. Files that do not fit this form are no images and are left alone by
// cleanup.
bool image_generation(const std::string& file, unsigned long& generation) {
    constexpr std::string_view suffix = ".bin";
    // The length test comes first so that the subtraction cannot wrap around.
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string stem = file.substr(0, file.size() - suffix.size());
    size_t dot = stem.rfind('.');
    if (dot == std::string::npos || !memory_name_valid(stem.substr(0, dot))) return false;
    std::string digits = stem.substr(dot + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return parse_unsigned(digits, 0xFFFFFFFFul, generation, 10);
}

// ---- Lock primitives ----

bool set_lock(int fd, off_t byte, short type) {
    // Zeroed because open file description locks require l_pid to be 0. F_OFD_SETLK returns at
    // once on a conflict, so waiting is left to wait_lock.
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
    // Asks about a write lock because that conflicts with shared and exclusive locks alike. Locks
    // taken through this same open file do not count.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Takes a lock on byte of the open lock file, waiting up to wait_ms for it.
StoreLock::Result wait_lock(int fd, off_t byte, bool exclusive, int wait_ms) {
    // Tries first and sleeps 2 ms between tries, so wait_ms 0 means a single attempt and 3000
    // allows about three seconds.
    for (int waited_ms = 0;; waited_ms += 2) {
        if (set_lock(fd, byte, exclusive ? F_WRLCK : F_RDLCK)) return StoreLock::Result::taken;
        // These three codes mean that the byte is taken or the call was interrupted. Another error
        // would not go away by waiting.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return StoreLock::Result::failed;
        if (waited_ms >= wait_ms) return StoreLock::Result::busy;
        timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

std::string store_dir() {
    const char* dir = std::getenv("LATCHWORK_SIM_DIR");
    // A variable that is set but empty counts as not set, here and below. Without HOME the path
    // starts at the current directory.
    if (dir && *dir) return dir;
    const char* state_home = std::getenv("XDG_STATE_HOME");
    if (state_home && *state_home) return std::string(state_home) + "/latchwork/sim";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/latchwork/sim";
}

std::string lpt_store_dir() { return path_in(store_dir(), "lpt"); }

// ---- Files ----

std::string path_in(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

int read_file(const std::string& path, std::string& data, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Leaves data and why untouched, so a caller that treats a missing file as an error has to
        // word it itself.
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

bool write_atomic(const std::string& dir, const std::string& name, const void* data,
                  size_t size, std::string& why) {
    // The temporary file lies in the target directory because rename cannot cross file systems.
    // mkstemp replaces the six X in place, so temp afterwards holds the real name.
    std::string temp = path_in(dir, kTempPrefix + name + ".XXXXXX");
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = sys_error("cannot create a file in " + dir);
        return false;
    }
    bool ok = write_all(fd, data, size);
    if (!ok) why = sys_error("cannot write " + path_in(dir, name));
    // Synced before the rename; otherwise a crash could leave the new name on a file whose data
    // never reached the disk.
    if (ok && ::fsync(fd) != 0) {
        why = sys_error("cannot sync " + path_in(dir, name));
        ok = false;
    }
    // The file is closed even after a failure, but an error of close is reported just when nothing
    // failed earlier.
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
    // If this fails the result is false although the new file is already in place.
    return sync_dir(dir, why);
}

bool make_dirs(const std::string& dir, std::string& why, std::vector<std::string>* made) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts one past the last slash, so "/a/b" gives "/a" and then "/a/b", and the
        // root is not tried by itself.
        size_t next = dir.find('/', pos + 1);
        partial = dir.substr(0, next);
        pos = next;
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) == 0) {
            // If a deeper level fails, the directories created so far stay on disk and in made.
            if (made) made->push_back(partial);
        } else if (errno != EEXIST) {
            why = sys_error("cannot create " + partial);
            return false;
        }
    }
    struct stat info {};
    // EEXIST is also reported for an ordinary file, so the final path is checked. An empty dir
    // creates nothing and fails here.
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = dir + " is not a directory";
        return false;
    }
    return true;
}

// ---- Memory images ----

bool memory_name_valid(const std::string& name) {
    // A dot is not allowed, so the last dot before the suffix is sure to separate the generation.
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// Looser than the form image_name builds: socket.ini may name an image such as "my rom.bin", which
// cleanup does not recognise and therefore keeps.
bool image_name_safe(const std::string& file) {
    return !file.empty() && file[0] != '.' && file.find('/') == std::string::npos;
}

std::string image_name(const std::string& memory, unsigned long generation) {
    return memory + "." + std::to_string(generation) + ".bin";
}

unsigned long next_generation(const std::string& dir) {
    // Counts the files present, not those socket.ini names, so leftovers of an interrupted save
    // are not reused. A directory without images gives 1.
    unsigned long newest = 0;
    for (const std::string& name : dir_names(dir)) {
        unsigned long generation = 0;
        if (image_generation(name, generation) && generation > newest) newest = generation;
    }
    return newest + 1;
}

void remove_stale_files(const std::string& dir, const std::set<std::string>& keep) {
    for (const std::string& name : dir_names(dir)) {
        unsigned long generation = 0;
        bool temp = name.rfind(kTempPrefix, 0) == 0;
        // The lock file and socket.ini match neither pattern and stay in any case. The exclusive
        // turn matters because a temporary file may otherwise belong to a save in progress.
        if ((temp || image_generation(name, generation)) && !keep.count(name))
            ::unlink(path_in(dir, name).c_str());
    }
}

// ---- The lock ----

std::string holder_text(const SocketHolder& holder) {
    if (holder.program.empty()) return "a program";
    return holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

int store_holder(const std::string& dir, SocketHolder& holder, std::string& why) {
    holder = SocketHolder{};
    StoreLock lock;
    switch (lock.take_turn(dir, false, why)) {
    case StoreLock::Result::absent:
        // take_hold creates the lock file, so without one there can be no hold.
        return 0;
    case StoreLock::Result::taken:
        if (!lock.held_elsewhere()) return 0;
        holder = lock.holder();
        return 1;
    case StoreLock::Result::busy:
    case StoreLock::Result::failed:
        break;
    }
    return -1;
}

// A file that was deleted meanwhile (a run that made the state directory and saved
// nothing takes it away again) is opened afresh once the lock is taken.
StoreLock::Result StoreLock::open_and_lock(const std::string& dir, bool create, off_t byte,
                                           bool exclusive, int wait_ms, std::string& why) {
    release();
    const std::string path = path_in(dir, kLockFile);
    for (;;) {
        // A write lock needs a descriptor open for writing, a shared lock just one for reading, so
        // a load works without creating anything.
        fd_ = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            if (!create && errno == ENOENT) return Result::absent;
            why = sys_error("cannot open " + path);
            return Result::failed;
        }
        const Result got = wait_lock(fd_, byte, exclusive, wait_ms);
        if (got == Result::failed) {
            why = sys_error("cannot lock " + path);
            release();
            return got;
        }
        // The file stays open on busy: take_hold needs it to read the holder's record, while
        // take_turn closes it.
        if (got == Result::busy) why = "the state in " + dir + " stays locked by another program";
        struct stat info {};
        // With no links left the path is gone or names another file, and a lock on this one would
        // exclude nobody who opens the path now. The loop then starts again with a new open.
        if (::fstat(fd_, &info) != 0 || info.st_nlink > 0) return got;
        release();
    }
}

StoreLock::Result StoreLock::take_turn(const std::string& dir, bool exclusive, std::string& why) {
    const Result got = open_and_lock(dir, exclusive, kTurnByte, exclusive, kLockWaitMs, why);
    if (got == Result::busy) release();
    return got;
}

StoreLock::Result StoreLock::take_hold(const std::string& dir, std::string& why) {
    // No waiting: a program may keep the hold for its whole run.
    return open_and_lock(dir, true, kHoldByte, true, 0, why);
}

bool StoreLock::turn(bool exclusive) {
    // An exclusive turn needs the file open for writing, as take_hold leaves it. The turn then
    // sits beside the hold on the same descriptor.
    return fd_ >= 0 && wait_lock(fd_, kTurnByte, exclusive, kLockWaitMs) == Result::taken;
}

void StoreLock::end_turn() {
    // Frees the turn's byte alone; closing the file would drop the hold as well.
    if (fd_ >= 0) set_lock(fd_, kTurnByte, F_UNLCK);
}

bool StoreLock::held_elsewhere() const {
    return fd_ >= 0 && locked_elsewhere(fd_, kHoldByte);
}

// The record is one line: "<program> <pid>".
bool StoreLock::record_holder(const std::string& program) {
    const std::string text = program + " " + std::to_string(::getpid()) + "\n";
    // A reader that comes between the truncation and the write finds no text and gets an empty
    // holder.
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 &&
           ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

SocketHolder StoreLock::holder() const {
    SocketHolder holder;
    char text[256];
    const ssize_t got = fd_ >= 0 ? ::pread(fd_, text, sizeof text, 0) : -1;
    if (got <= 0) return holder;
    std::string line(text, static_cast<size_t>(got));
    line = trim(line.substr(0, line.find('\n')));
    // Splits at the last space, so a program name may contain spaces: "my tool 4242" gives "my
    // tool" and 4242. A line that does not fit gives an empty holder.
    const size_t space = line.rfind(' ');
    unsigned long pid = 0;
    if (space == std::string::npos || space == 0 ||
        !parse_unsigned(line.substr(space + 1), 0x7FFFFFFFul, pid, 10))
        return holder;
    holder.program = trim(line.substr(0, space));
    holder.pid = static_cast<long>(pid);
    return holder;
}

bool StoreLock::remove(const std::string& dir) {
    // The unlinked file stays open and locked until release. A process that then gets its lock
    // sees a link count of 0 and opens the path afresh.
    return turn(true) && ::unlink(path_in(dir, kLockFile).c_str()) == 0;
}

void StoreLock::release() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second release do nothing, which the destructor relies on after an explicit one.
    fd_ = -1;
}

}  // namespace lw::sim
