// The data buffer (a far-memory block, or the file C:\BUFF.TMP when buffer_base is
// null) and the target zone shown on every main screen.
#pragma once
#include <cstdint>

namespace lw {

extern uint8_t* buffer_base;   // nullptr selects the file form
extern uint32_t buffer_size;
extern uint32_t buffer_start;
extern uint32_t buffer_end;
extern uint32_t device_start;
extern uint16_t checksum;

constexpr const char* kBufferFile = "C:\\BUFF.TMP";

// Program-start values (buffer_size 0x20000, buffer_end 0x1FFFF, no block).
void buffer_reset();

// By address. File form: one shared handle on C:\BUFF.TMP ("rb+"), opened on first use
// (buffer_put creates the file when it is missing); a read at or past its end gives 0xFF.
uint8_t buffer_get(uint32_t address);
void buffer_put(uint32_t address, uint8_t value);
// File form: opens the shared handle now, as the command-line editor does when it starts;
// false when C:\BUFF.TMP cannot be opened "rb+". Always true in the memory form.
bool buffer_file_open();
// Flushes and closes the shared handle (end of an operation); harmless when not open.
// false when a byte written by address since the last close did not reach the file.
bool buffer_file_close();

// In-order access for operations over a range starting at address 0 of the stream.
// Memory form: direct; file form: C:\BUFF.TMP opened once ("rb" to read, "wb" to write).
class BufferStream;
BufferStream* buffer_stream_open(bool for_writing);  // nullptr: "File open error !"
uint8_t buffer_stream_get(BufferStream* stream, uint32_t address);   // 0xFF past EOF
void buffer_stream_put(BufferStream* stream, uint32_t address, uint8_t value);
// false when a byte written to C:\BUFF.TMP did not reach the file.
bool buffer_stream_close(BufferStream* stream);

// Allocates or resizes the block for buffer_size (FLASHSEC's rule: a failed resize
// keeps the old block allocated but selects the file form).
void buffer_allocate_for_size();

// A block of size bytes, cleared to 0x00, that stays for the whole run (the sections
// other than FLASHSEC); false, and no block, when far memory cannot hold it.
bool buffer_allocate_fixed(uint32_t size);
// The fixed block by address, to its whole size whatever buffer_size the selected type
// has: the buffer layouts of those sections reach beyond the type's memory (PICSEC's ID,
// configuration and EEPROM areas). Outside the block a read gives 0xFF and a write is
// dropped.
uint8_t block_get(uint32_t address);
void block_put(uint32_t address, uint8_t value);
// Frees the block (exit); afterwards there is none.
void buffer_free();
// Sets the block's bytes 0 .. buffer_size - 1 to value; nothing in the file form.
void buffer_fill(uint8_t value);

}  // namespace lw
