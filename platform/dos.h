// DOS services on Linux: drive letters mapped to host folders, DOS paths, directory
// search with DOS attributes and dates, text/binary files, far memory with a budget,
// and the command interpreter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lw {

// ---- Drives and paths --------------------------------------------------------------
// Host folder behind a drive letter ('A'..'Z'); empty when unmapped. C: defaults to
// $XDG_DATA_HOME/latchwork/drive_c (created on first use), Z: to "/".
std::string drive_root(char letter);
bool drive_mapped(char letter);
// Re-reads LATCHWORK_DRIVE_* (tests change the environment between runs).
void drives_reset();

// Translates a DOS path (absolute "C:\X", drive-relative "C:X", rooted "\X" or
// relative, or a host path "/home/me/X" as a Linux shell gives it) to a host path.
// Components match case-insensitively, an exact match preferred; a missing last component keeps the DOS spelling. ".." stops at the
// drive's root. Returns false for an unmapped drive.
bool dos_to_host(const std::string& dos_path, std::string& host_path);

// Current drive and directory in DOS form, e.g. "C:\FW"; a host directory outside
// every mapped drive is shown on Z:.
std::string dos_getcwd();
bool dos_chdir(const std::string& dos_path);  // may name a drive: "D:" or "D:\X"
char dos_current_drive();
bool dos_set_drive(char letter);

// ---- Directory search --------------------------------------------------------------
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrDirectory = 0x10,
                  kAttrArchive = 0x20;

struct DirEntry {
    std::string name;   // host name, whole (may be longer than 8.3)
    uint32_t size;
    uint8_t attr;
    uint16_t date;      // day bits 0-4, month 5-8, year-1980 9-15
    uint16_t time;      // seconds/2 bits 0-4, minutes 5-10, hours 11-15
};

// Entries of a DOS directory whose names match pattern ('*' and '?', no case; "*.*"
// matches every name). Directories are returned only when attr_filter has 0x10;
// hidden entries only with 0x02. Stable order (by name). ".." (never ".") included for
// directories below a drive's root when directories are asked for.
std::vector<DirEntry> dos_find(const std::string& dos_dir, const std::string& pattern,
                               uint8_t attr_filter);
bool dos_match(const std::string& pattern, const std::string& name);
uint16_t dos_date(long long unix_time);  // local time
uint16_t dos_time(long long unix_time);  // local time

// ---- Files -------------------------------------------------------------------------
// Opens a DOS path: "rb", "wb", "rb+" binary; "r", "w" text (writes LF as CR LF, reads
// accept CR LF and LF). Returns nullptr on failure, and for anything but a regular file
// (a folder, a device, a FIFO), which is refused without blocking.
class DosFile;
DosFile* dos_open(const std::string& dos_path, const char* mode);
int dos_close(DosFile* file);  // 0 or EOF on a failed flush
int dos_getc(DosFile* file);   // byte or EOF
int dos_putc(int ch, DosFile* file);  // ch or EOF
size_t dos_read(void* data, size_t size, DosFile* file);
size_t dos_write(const void* data, size_t size, DosFile* file);
int dos_seek(DosFile* file, long offset, int whence);  // 0 or -1
long dos_tell(DosFile* file);
bool dos_eof(DosFile* file);
bool dos_error(DosFile* file);
// Reads one text line (without the line end) of at most max_chars; false at end.
bool dos_gets(std::string& line, size_t max_chars, DosFile* file);
int dos_fprintf(DosFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool dos_exists(const std::string& dos_path);
bool dos_remove(const std::string& dos_path);
// Renames a file, in one step replacing a file of the new name (where DOS would refuse):
// what is put in place is whole, and a reader sees the old file or the new one.
bool dos_rename(const std::string& from, const std::string& to);

// ---- Far memory --------------------------------------------------------------------
// Blocks within the budget LATCHWORK_FAR_HEAP (default 1 MiB).
uint8_t* far_alloc(uint32_t size);                  // nullptr when the heap is short
uint8_t* far_realloc(uint8_t* block, uint32_t size); // nullptr on failure, block kept
void far_free(uint8_t* block);
uint32_t far_available();
void far_reset();  // frees everything and re-reads the budget

// ---- Command interpreter ------------------------------------------------------------
// Runs "<COMSPEC or SHELL> -c command"; an empty command starts the interpreter
// interactively with the terminal handed over. A command's output is shown in the
// console at the cursor. Returns the exit status, or -1 when no interpreter is set.
int dos_system(const std::string& command);
// Starts the interpreter interactively on the normal screen (the terminal handed over)
// and writes notice there first; -1, with nothing shown, when no interpreter is set.
int dos_shell(const char* notice);

}  // namespace lw
