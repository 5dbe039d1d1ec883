// The loops of S8253SEC's operations over the parallel interface: the page writes of
// the whole buffer, the read, verify and blank scans, and the lock and fuse bits. Each
// expects the part powered by socket_power and leaves the powering down to its caller.
#pragma once
#include <cstdint>

namespace lw {

enum class ScanKind : uint8_t { Read, Verify, Blank };

// Code pages, then data pages, from buffer_start to the end of the data memory; 0 when
// the part does not report ready after a page (current_address one past it).
int16_t program_pages();
// 0 at the first byte that differs (verify) or is not 0xFF (blank), at current_address.
int16_t scan_device(ScanKind kind);
int16_t write_lock_fuse();
// Fills lock_bits, fuse_bits and device_id; always 1.
int16_t read_lock_fuse_id();

}  // namespace lw
