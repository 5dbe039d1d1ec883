// The state directory of the simulated socket: where it is, its files written
// atomically, the generations of the memory images, and the lock that orders the loads,
// saves and changes of the socket and the program runs that hold it.
#pragma once
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lw::sim {

// LATCHWORK_SIM_DIR, else $XDG_STATE_HOME/latchwork/sim, else
// ~/.local/state/latchwork/sim.
std::string store_dir();
// The printer-port programmer's socket, kept beside the card's: the folder lpt inside
// store_dir(), with files, lock and last-run record of its own.
std::string lpt_store_dir();

// ---- Files ----
std::string path_in(const std::string& dir, const std::string& name);
// 1 read, 0 the file does not exist, -1 unreadable (why set).
int read_file(const std::string& path, std::string& data, std::string& why);
// Writes a temporary file, syncs it and renames it over name, then syncs the
// directory: readers see the old file or the new one, never a part of one.
bool write_atomic(const std::string& dir, const std::string& name, const void* data,
                  size_t size, std::string& why);
// Creates dir and its missing parents; made (when given) receives the directories it
// created, outermost first.
bool make_dirs(const std::string& dir, std::string& why,
               std::vector<std::string>* made = nullptr);

// ---- Memory images: "<memory>.<generation>.bin"; each save writes a new generation ----
bool memory_name_valid(const std::string& name);  // can name an image file
bool image_name_safe(const std::string& file);    // names a file in the directory itself
std::string image_name(const std::string& memory, unsigned long generation);
unsigned long next_generation(const std::string& dir);
// Deletes what no state refers to: leftover temporary files of an interrupted save and
// image generations not in keep.
void remove_stale_files(const std::string& dir, const std::set<std::string>& keep);

// ---- The lock ----
// The lock file carries two locks of one byte each. They are open file description
// locks: the kernel drops them when the file is closed, also when its holder dies, so
// a lock never outlives its holder.
//  - The turn: a save holds it exclusively and a load shares it, so a load never meets
//    the images of a save half done; latchsim holds it over a whole change.
//  - The hold: a program holds it for its whole run. latchsim checks it inside its
//    turn, a program takes it before it loads, so a change and a run never overlap.
// The file's text names the program that holds the hold.

// Who holds the socket, as the holder recorded itself.
struct SocketHolder {
    std::string program;  // empty when the holder has not recorded itself yet
    long pid = 0;
};
std::string holder_text(const SocketHolder& holder);  // "flashsec (pid 4242)"

// 1 a program holds the socket in dir (holder says which), 0 none does, -1 the lock
// cannot be read (why set).
int store_holder(const std::string& dir, SocketHolder& holder, std::string& why);

// The lock file, opened with one or both of its locks; every lock goes with the object.
class StoreLock {
public:
    enum class Result { taken, busy, absent, failed };

    StoreLock() = default;
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Opens dir's lock file and takes the turn, waiting a while for it: exclusive for a
    // save or a change (the file is created), shared for a load (a directory without a
    // lock file is absent: nobody has saved there yet). Busy and failed set why.
    Result take_turn(const std::string& dir, bool exclusive, std::string& why);
    // Opens dir's lock file and takes the hold unless another program has it; busy
    // leaves the file open, so that holder() can say who has it.
    Result take_hold(const std::string& dir, std::string& why);

    // On the file already open: the turn (waiting a while), and giving it back.
    bool turn(bool exclusive);
    void end_turn();
    bool held_elsewhere() const;  // another open lock file has the hold
    SocketHolder holder() const;  // the holder's record
    bool record_holder(const std::string& program);  // this process, as program
    // Deletes the lock file in a turn of its own; whoever waits for the deleted file
    // opens the new one once it has its lock.
    bool remove(const std::string& dir);
    bool is_open() const { return fd_ >= 0; }
    void release();

private:
    Result open_and_lock(const std::string& dir, bool create, off_t byte, bool exclusive,
                         int wait_ms, std::string& why);
    int fd_ = -1;
};

}  // namespace lw::sim
