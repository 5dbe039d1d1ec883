#include "frontend/buffer.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos.h"

namespace lw {

uint8_t* buffer_base = nullptr;
uint32_t buffer_size = 0x20000;
uint32_t buffer_start = 0;
uint32_t buffer_end = 0x1FFFF;
uint32_t device_start = 0;
uint16_t checksum = 0;

namespace {

constexpr uint8_t kPastEnd = 0xFF;  // what a byte beyond the end of C:\BUFF.TMP reads as

// The far block currently owned. It outlives a failed resize (buffer_base is then null
// and the file form is in force) so that a later start-up resizes it again.
uint8_t* owned_block = nullptr;
uint32_t fixed_size = 0;  // bytes of a fixed block, 0 without one

// The shared by-address handle of the file form. stdio needs a seek between a write and
// a read on one handle; position is -1 whenever the position is not known.
struct SharedFile {
    DosFile* file = nullptr;
    long position = -1;
    bool writing = false;
    bool write_failed = false;  // a byte written by address did not reach the file
};
SharedFile shared;

bool memory_form() { return buffer_base != nullptr; }

bool shared_open(bool create_if_missing) {
    if (shared.file) return true;
    shared.file = dos_open(kBufferFile, "rb+");
    if (!shared.file && create_if_missing) {
        DosFile* created = dos_open(kBufferFile, "wb");
        if (!created) return false;
        dos_close(created);
        shared.file = dos_open(kBufferFile, "rb+");
    }
    shared.position = -1;
    shared.writing = false;
    return shared.file != nullptr;
}

// Positions the shared handle at address for a read or a write, seeking only when the
// position or the direction changes.
bool shared_position(uint32_t address, bool for_write) {
    if (shared.position == static_cast<long>(address) && shared.writing == for_write)
        return true;
    if (dos_seek(shared.file, static_cast<long>(address), SEEK_SET) != 0) {
        shared.position = -1;
        return false;
    }
    shared.position = static_cast<long>(address);
    shared.writing = for_write;
    return true;
}

}  // namespace

class BufferStream {
public:
    DosFile* file = nullptr;  // null in the memory form
    long position = 0;
    bool write_failed = false;
};

void buffer_reset() {
    buffer_file_close();
    buffer_base = nullptr;
    owned_block = nullptr;
    fixed_size = 0;
    buffer_size = 0x20000;
    buffer_start = 0;
    buffer_end = 0x1FFFF;
    device_start = 0;
    checksum = 0;
}

uint8_t buffer_get(uint32_t address) {
    if (memory_form()) return address < buffer_size ? buffer_base[address] : kPastEnd;
    if (!shared_open(false) || !shared_position(address, false)) return kPastEnd;
    int ch = dos_getc(shared.file);
    if (ch == EOF) {
        shared.position = -1;
        return kPastEnd;
    }
    ++shared.position;
    return static_cast<uint8_t>(ch);
}

void buffer_put(uint32_t address, uint8_t value) {
    if (memory_form()) {
        if (address < buffer_size) buffer_base[address] = value;
        return;
    }
    if (!shared_open(true) || !shared_position(address, true)) {
        shared.write_failed = true;
        return;
    }
    if (dos_putc(value, shared.file) == EOF) {
        shared.write_failed = true;
        shared.position = -1;
        return;
    }
    ++shared.position;
}

bool buffer_file_open() {
    return memory_form() || shared_open(false);
}

bool buffer_file_close() {
    bool written = !shared.write_failed;
    if (shared.file && dos_close(shared.file) != 0) written = false;
    shared = SharedFile{};
    return written;
}

BufferStream* buffer_stream_open(bool for_writing) {
    if (memory_form()) return new BufferStream;
    // The stream gets its own handle; whatever the shared one wrote must reach the file
    // first, and it must not keep stale bytes while the stream rewrites the file.
    buffer_file_close();
    DosFile* file = dos_open(kBufferFile, for_writing ? "wb" : "rb");
    if (!file) return nullptr;
    BufferStream* stream = new BufferStream;
    stream->file = file;
    return stream;
}

uint8_t buffer_stream_get(BufferStream* stream, uint32_t address) {
    if (!stream->file) return address < buffer_size ? buffer_base[address] : kPastEnd;
    if (stream->position != static_cast<long>(address)) {
        if (dos_seek(stream->file, static_cast<long>(address), SEEK_SET) != 0) return kPastEnd;
        stream->position = static_cast<long>(address);
    }
    int ch = dos_getc(stream->file);
    if (ch == EOF) {
        stream->position = -1;
        return kPastEnd;
    }
    ++stream->position;
    return static_cast<uint8_t>(ch);
}

void buffer_stream_put(BufferStream* stream, uint32_t address, uint8_t value) {
    if (!stream->file) {
        if (address < buffer_size) buffer_base[address] = value;
        return;
    }
    if (stream->position != static_cast<long>(address)) {
        if (dos_seek(stream->file, static_cast<long>(address), SEEK_SET) != 0) {
            stream->write_failed = true;
            return;
        }
        stream->position = static_cast<long>(address);
    }
    if (dos_putc(value, stream->file) == EOF) {
        stream->write_failed = true;
        stream->position = -1;
        return;
    }
    ++stream->position;
}

bool buffer_stream_close(BufferStream* stream) {
    if (!stream) return true;
    bool written = !stream->write_failed;
    if (stream->file && dos_close(stream->file) != 0) written = false;
    delete stream;
    return written;
}

void buffer_allocate_for_size() {
    if (!owned_block) {
        owned_block = far_alloc(buffer_size);
        buffer_base = owned_block;
        return;
    }
    uint8_t* resized = far_realloc(owned_block, buffer_size);
    if (resized) owned_block = resized;
    buffer_base = resized;  // null on failure: the file form, the old block stays ours
}

bool buffer_allocate_fixed(uint32_t size) {
    buffer_free();
    owned_block = far_alloc(size);
    buffer_base = owned_block;
    if (buffer_base) std::fill(buffer_base, buffer_base + size, 0x00);
    fixed_size = buffer_base ? size : 0;
    return buffer_base != nullptr;
}

uint8_t block_get(uint32_t address) {
    return buffer_base && address < fixed_size ? buffer_base[address] : kPastEnd;
}

void block_put(uint32_t address, uint8_t value) {
    if (buffer_base && address < fixed_size) buffer_base[address] = value;
}

void buffer_free() {
    if (owned_block) far_free(owned_block);
    owned_block = nullptr;
    buffer_base = nullptr;
    fixed_size = 0;
}

void buffer_fill(uint8_t value) {
    if (memory_form()) std::fill(buffer_base, buffer_base + buffer_size, value);
}

}  // namespace lw
