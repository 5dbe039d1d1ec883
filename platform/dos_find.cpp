// Directory search with DOS semantics: wildcard names without case, attribute bits
// derived from the host's file kinds and permissions, DOS dates and times.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/dos.h"

namespace lw {

namespace {

bool same_char(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}

bool glob_match(const char* pattern, const char* name) {
    // Iterative wildcard match: on a mismatch, let the last '*' swallow one more char.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && same_char(*pattern, *name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

char drive_of(const std::string& dos_path) {
    if (dos_path.size() >= 2 && dos_path[1] == ':')
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    return dos_current_drive();
}

bool below_drive_root(const std::string& dos_dir, const std::string& host_dir) {
    std::string root = drive_mapped(drive_of(dos_dir)) ? drive_root(drive_of(dos_dir)) : "/";
    std::string here = canonical(host_dir);
    return here != canonical(root) && here != "/";
}

struct DosStamp {
    uint16_t date, time;
};

// Local date and time in DOS form. DOS dates run from 1980 to 2107; times outside are
// held at the ends.
DosStamp dos_stamp(long long unix_time) {
    constexpr DosStamp kEarliest{.date = (1 << 5) | 1, .time = 0};
    constexpr DosStamp kLatest{.date = (127 << 9) | (12 << 5) | 31,
                               .time = (23 << 11) | (59 << 5) | 29};
    time_t when = static_cast<time_t>(unix_time);
    std::tm fields{};
    if (!localtime_r(&when, &fields) || fields.tm_year < 80) return kEarliest;
    if (fields.tm_year > 207) return kLatest;
    int year = fields.tm_year - 80, month = fields.tm_mon + 1;
    return {.date = static_cast<uint16_t>((year << 9) | (month << 5) | fields.tm_mday),
            .time = static_cast<uint16_t>((fields.tm_hour << 11) | (fields.tm_min << 5) |
                                          (fields.tm_sec / 2))};
}

// The entry for a host file, or false for a kind DOS has no name for (devices, pipes,
// sockets) or one that cannot be stat'ed.
bool describe(const std::string& path, const std::string& name, DirEntry& entry) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return false;
    bool folder = S_ISDIR(info.st_mode);
    if (!folder && !S_ISREG(info.st_mode)) return false;
    entry.name = name;
    entry.size = folder ? 0 : static_cast<uint32_t>(std::min<uint64_t>(info.st_size, 0xFFFFFFFFu));
    entry.attr = folder ? kAttrDirectory : kAttrArchive;
    if (access(path.c_str(), W_OK) != 0) entry.attr |= kAttrReadOnly;
    if (name[0] == '.' && name != "..") entry.attr |= kAttrHidden;
    DosStamp stamp = dos_stamp(info.st_mtime);
    entry.date = stamp.date;
    entry.time = stamp.time;
    return true;
}

bool wanted(const DirEntry& entry, uint8_t attr_filter) {
    if ((entry.attr & kAttrDirectory) && !(attr_filter & kAttrDirectory)) return false;
    if ((entry.attr & kAttrHidden) && !(attr_filter & kAttrHidden)) return false;
    return true;
}

}  // namespace

bool dos_match(const std::string& pattern, const std::string& name) {
    if (glob_match(pattern.c_str(), name.c_str())) return true;
    // As in DOS, an extension of ".*" also matches no extension: "*.*" every name,
    // "README.*" the file README.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
        return name.find('.') == std::string::npos &&
               glob_match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

uint16_t dos_date(long long unix_time) { return dos_stamp(unix_time).date; }

uint16_t dos_time(long long unix_time) { return dos_stamp(unix_time).time; }

std::vector<DirEntry> dos_find(const std::string& dos_dir, const std::string& pattern,
                               uint8_t attr_filter) {
    std::vector<DirEntry> found;
    std::string host_dir;
    if (!dos_to_host(dos_dir, host_dir)) return found;
    DIR* dir = opendir(host_dir.c_str());
    if (!dir) return found;
    std::string prefix = host_dir == "/" ? "" : host_dir;
    while (const dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name == "." || name == ".." || !dos_match(pattern, name)) continue;
        DirEntry entry;
        if (describe(prefix + "/" + name, name, entry) && wanted(entry, attr_filter))
            found.push_back(entry);
    }
    closedir(dir);
    DirEntry parent;
    if ((attr_filter & kAttrDirectory) && dos_match(pattern, "..") &&
        below_drive_root(dos_dir, host_dir) && describe(prefix + "/..", "..", parent))
        found.push_back(parent);
    std::sort(found.begin(), found.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return found;
}

}  // namespace lw
