// Main-menu "Load BIN or HEX file to buffer": the two-panel file browser and the three
// file readers (raw binary, Intel HEX, Motorola S records) that fill the data buffer.
#pragma once
#include <cstdint>
#include <string>

namespace lw {

// Where the browser starts: the main program sets it to the current directory at
// start-up (DOS form, "C:\FW"; a root may end in a backslash); the browser leaves it
// where the user last was, for the next call.
extern std::string browser_directory;
// File pattern of the browser's file scan, "*.*" at start; F1 changes it for the run.
extern std::string browser_pattern;

// Run-start values of the browser's state (empty directory, pattern "*.*").
void loader_reset();

// 0 when the user left with Esc, 1 when the user went back to the menu after a load.
int16_t buffer_load();

enum class LoadStatus : uint8_t {
    Loaded,       // the file was read to its end (or to the buffer's end)
    OpenError,    // the file or, in the file form, C:\BUFF.TMP could not be opened
    WriteError,   // in the file form, bytes did not reach C:\BUFF.TMP (a full disk)
    BadChecksum,  // a record's check byte did not match; the load stopped there
    BadRecord,    // a record that does not fit its line (too long, count past its end)
};

struct LoadResult {
    LoadStatus status;
    uint32_t end_address;  // last address loaded; all ones when nothing was stored
    uint32_t line;         // line number of the failed record (BadChecksum, BadRecord)
};

// Each reader resets checksum and sums the bytes it stores; bytes at or beyond
// buffer_size are neither stored nor counted.
LoadResult load_bin(const std::string& file_name, uint32_t load_address);
LoadResult load_intel_hex(const std::string& file_name);
LoadResult load_motorola(const std::string& file_name, uint32_t load_address);

}  // namespace lw
