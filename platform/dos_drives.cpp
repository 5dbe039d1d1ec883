// Drive letters mapped to host folders, DOS paths translated to host paths, and the
// current drive and directory. The process's working directory is the current
// directory; each drive also remembers where it was last, as DOS keeps one current
// directory per drive.
#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace lw {

namespace {

constexpr int kDrives = 26;

struct DriveMap {
    bool loaded = false;
    std::string roots[kDrives];       // host folder per drive, "" when unmapped
    bool c_is_default = false;        // C: is our own folder, made on first use
    std::string remembered[kDrives];  // host folder each drive was last in
    char last_selected = 0;           // wins when several drives share a root
};

DriveMap drives;

int drive_index(char letter) {
    int upper = std::toupper(static_cast<unsigned char>(letter));
    return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

std::string host_cwd() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An absolute, symlink-free form where the folder exists, so it compares with getcwd.
std::string canonical_root(const std::string& path) {
    std::string absolute = path[0] == '/' ? path : host_cwd() + "/" + path;
    char resolved[PATH_MAX];
    if (realpath(absolute.c_str(), resolved)) return resolved;
    return without_trailing_slashes(absolute);
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

std::string default_drive_c() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::string base = data_home && data_home[0] == '/' ? std::string(data_home)
                                                        : home_folder() + "/.local/share";
    return without_trailing_slashes(base) + "/latchwork/drive_c";
}

void make_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos) break;
    }
}

void load_drives() {
    drives = DriveMap{};
    drives.loaded = true;
    for (int i = 0; i < kDrives; ++i) {
        std::string name = std::string("LATCHWORK_DRIVE_") + static_cast<char>('A' + i);
        const char* value = std::getenv(name.c_str());
        if (value) {
            if (*value) drives.roots[i] = canonical_root(value);
        } else if (i == 'C' - 'A') {
            drives.roots[i] = default_drive_c();
            drives.c_is_default = true;
        } else if (i == 'Z' - 'A') {
            drives.roots[i] = "/";
        }
    }
}

DriveMap& drive_map() {
    if (!drives.loaded) load_drives();
    return drives;
}

bool under_root(const std::string& path, const std::string& root) {
    if (root == "/") return path[0] == '/';
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

std::vector<std::string> split_host(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A place on a drive: the drive's root and the host names of the folders below it.
struct Location {
    char drive;
    std::string root;
    std::vector<std::string> parts;
};

std::string host_path(const Location& where) {
    std::string path = where.root == "/" ? "" : where.root;
    for (const std::string& part : where.parts) path += "/" + part;
    return path.empty() ? "/" : path;
}

Location location_of(char drive, const std::string& root, const std::string& host) {
    std::string below = root == "/" ? host : host.substr(root.size());
    return {drive, root, split_host(below)};
}

// The drive whose root holds the host folder, the longest root winning; a folder
// outside every drive is placed on Z: as seen from the host root.
Location locate(const std::string& host) {
    DriveMap& map = drive_map();
    int best = -1;
    for (int i = 0; i < kDrives; ++i) {
        const std::string& root = map.roots[i];
        if (root.empty() || !under_root(host, root)) continue;
        bool longer = best < 0 || root.size() > map.roots[best].size();
        bool tie_to_selected = best >= 0 && root.size() == map.roots[best].size() &&
                               'A' + i == map.last_selected;
        if (longer || tie_to_selected) best = i;
    }
    if (best < 0) return location_of('Z', "/", host);
    return location_of(static_cast<char>('A' + best), map.roots[best], host);
}

Location current_location() {
    std::string cwd = host_cwd();
    return locate(cwd.empty() ? "/" : cwd);
}

// Where a drive other than the current one stands: its remembered folder while that is
// still on the drive, else its root.
Location drive_location(int index) {
    DriveMap& map = drive_map();
    std::string root = drive_root(static_cast<char>('A' + index));
    const std::string& last = map.remembered[index];
    if (!last.empty() && under_root(last, root))
        return location_of(static_cast<char>('A' + index), root, last);
    return {static_cast<char>('A' + index), root, {}};
}

bool same_name_ignoring_case(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The host name of one DOS component inside folder: the exact name if it exists, else
// the first (in byte order) that matches without case, else the DOS spelling itself.
std::string host_component(const std::string& folder, const std::string& name) {
    struct stat info{};
    std::string exact = (folder == "/" ? "" : folder) + "/" + name;
    if (lstat(exact.c_str(), &info) == 0) return name;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return name;
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        bool first_so_far = found.empty() || found > entry->d_name;
        if (first_so_far && same_name_ignoring_case(name, entry->d_name)) found = entry->d_name;
    }
    closedir(dir);
    return found.empty() ? name : found;
}

void remember_current() {
    std::string cwd = host_cwd();
    if (cwd.empty()) return;
    Location here = locate(cwd);
    int index = drive_index(here.drive);
    if (!drive_map().roots[index].empty()) drive_map().remembered[index] = cwd;
}

bool resolve(const std::string& dos_path, Location& where) {
    std::string rest = dos_path;
    Location here = current_location();
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        int index = drive_index(dos_path[0]);
        if (index < 0 || !drive_mapped(dos_path[0])) return false;
        rest = dos_path.substr(2);
        // Another drive, or Z: named while the current folder lies outside every drive.
        bool other_place = 'A' + index != here.drive || here.root != drive_root(dos_path[0]);
        if (other_place) here = drive_location(index);
    }
    where = here;
    // A path that starts with a slash is a host path, as a Linux shell hands it over
    // ("/home/me/fw.hex"): it is taken from the host root. DOS roots a path on the
    // current drive with a backslash.
    if (!dos_path.empty() && dos_path[0] == '/') where = {'Z', "/", {}};
    else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) where.parts.clear();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!where.parts.empty()) where.parts.pop_back();
            continue;
        }
        where.parts.push_back(host_component(host_path(where), part));
    }
    return true;
}

bool enter(const std::string& host) {
    if (chdir(host.c_str()) != 0) return false;
    std::string cwd = host_cwd();
    Location here = locate(cwd);
    drive_map().remembered[drive_index(here.drive)] = cwd;
    return true;
}

}  // namespace

void drives_reset() { load_drives(); }

std::string drive_root(char letter) {
    int index = drive_index(letter);
    if (index < 0) return "";
    DriveMap& map = drive_map();
    if (index == 'C' - 'A' && map.c_is_default) {
        make_folders(map.roots[index]);
        map.roots[index] = canonical_root(map.roots[index]);
        map.c_is_default = false;
    }
    return map.roots[index];
}

bool drive_mapped(char letter) {
    int index = drive_index(letter);
    return index >= 0 && !drive_map().roots[index].empty();
}

bool dos_to_host(const std::string& dos_path, std::string& host) {
    Location where;
    if (!resolve(dos_path, where)) return false;
    host = host_path(where);
    return true;
}

std::string dos_getcwd() {
    Location here = current_location();
    std::string text = std::string(1, here.drive) + ":";
    if (here.parts.empty()) return text + "\\";
    for (const std::string& part : here.parts) text += "\\" + part;
    return text;
}

char dos_current_drive() { return current_location().drive; }

bool dos_set_drive(char letter) {
    int index = drive_index(letter);
    if (index < 0 || !drive_mapped(letter)) return false;
    remember_current();
    drive_map().last_selected = static_cast<char>('A' + index);
    Location there = drive_location(index);
    return enter(host_path(there)) || enter(there.root);
}

bool dos_chdir(const std::string& dos_path) {
    if (dos_path.size() == 2 && dos_path[1] == ':') return dos_set_drive(dos_path[0]);
    Location where;
    if (dos_path.empty() || !resolve(dos_path, where)) return false;
    remember_current();
    char previous = drive_map().last_selected;
    drive_map().last_selected = where.drive;
    if (enter(host_path(where))) return true;
    drive_map().last_selected = previous;
    return false;
}

}  // namespace lw
