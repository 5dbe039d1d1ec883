// JEDEC command sequences of the flash parts: chip erase, sector erase, byte program,
// and the DQ6 toggle / DQ5 time-limit polling that ends each embedded operation.
#pragma once
#include <cstdint>

namespace lw {

// How long a poll may run before it gives up on a part that never finishes, measured
// on the platform clock. Well past the datasheet maxima of all types in the table.
// Byte program: 300 us max (Am29F040B, Am29LV040B "Byte Programming Time").
constexpr uint64_t kProgramPollLimitUs = 3'000;
// Sector erase: 15 s max (Am29LV040B "Sector Erase Time"; 8 s for Am29F040B).
constexpr uint64_t kSectorErasePollLimitUs = 30'000'000;
// Chip erase: 64 s max (Am29F040B "Chip Erase Time"); the Am29LV040B quotes 11 s typical
// and no maximum, so take eight sectors at its 15 s sector maximum, 120 s.
constexpr uint64_t kChipErasePollLimitUs = 240'000'000;

// Polls DQ6/DQ5 at the address on the socket until the part stops toggling (1) or
// reports its own time-out, or runs past limit_us (0; the reset command is issued).
// last_read receives the value of the read that ended the polling.
int16_t toggle_poll(uint64_t limit_us, uint8_t& last_read);

int16_t flash_chip_erase();              // 1 success, 0 failure
int16_t flash_sector_erase(uint16_t n);  // sector n = 0..7 of buffer_size / 8
// 1 when the byte read back after completion equals data.
int16_t flash_program_byte(uint32_t address, uint8_t data);

}  // namespace lw
