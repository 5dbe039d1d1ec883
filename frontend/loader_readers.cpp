// The three file readers of the loader: raw binary, Intel HEX and Motorola S records.
#include <algorithm>
#include <string>

#include "frontend/buffer.h"
#include "frontend/loader.h"
#include "frontend/window.h"
#include "platform/dos.h"

namespace lw {
namespace {

constexpr uint32_t kNothingStored = 0xFFFFFFFF;

// Longest record line the readers take, line end not counted: a longer record is a
// failed record. Intel HEX keeps the classic 159; an S record may carry 255 bytes.
constexpr size_t kIntelLineLimit = 159;
constexpr size_t kMotorolaLineLimit = 4 + 2 * 255;

// Address bytes of the S-record types S0..S9: S0, S1, S5 and S9 two, S2, S6 and S8 three,
// S3 and S7 four; S4 does not exist.
constexpr uint8_t kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// The source file and, in the file form, C:\BUFF.TMP, open for the length of one load.
class LoadFiles {
public:
    LoadFiles(const std::string& file_name, const char* mode) {
        source_ = dos_open(file_name, mode);
        if (source_ == nullptr) return;
        if (buffer_base == nullptr && !open_buffer_file()) {
            dos_close(source_);
            source_ = nullptr;
        }
    }
    ~LoadFiles() {
        if (source_ == nullptr) return;
        dos_close(source_);
        buffer_file_close();
    }
    LoadFiles(const LoadFiles&) = delete;
    LoadFiles& operator=(const LoadFiles&) = delete;

    DosFile* source() const { return source_; }

    // Ends the load with result, unless bytes it stored did not reach C:\BUFF.TMP: the
    // user must hear of that rather than see " Ok !". A failed load sounds the error beep.
    LoadResult close(LoadResult result) {
        if (source_ == nullptr) return result;
        dos_close(source_);
        source_ = nullptr;
        if (!buffer_file_close()) result = {LoadStatus::WriteError, 0, 0};
        if (result.status != LoadStatus::Loaded) error_beep();
        return result;
    }

private:
    // Opened for reading and writing without truncation, created when it is missing.
    static bool open_buffer_file() {
        if (!dos_exists(kBufferFile)) {
            DosFile* created = dos_open(kBufferFile, "wb");
            if (created == nullptr) return false;
            dos_close(created);
        }
        return buffer_file_open();
    }

    DosFile* source_ = nullptr;
};

enum class LineRead { End, Line, TooLong };

// Passes over the UTF-8 byte-order mark that some editors write before the first record;
// a file without one is read from its start.
void skip_byte_order_mark(DosFile* file) {
    for (int expected : {0xEF, 0xBB, 0xBF}) {
        if (dos_getc(file) != expected) {
            dos_seek(file, 0, SEEK_SET);
            return;
        }
    }
}

// One text line without its line end and without the blanks (spaces, tabs) that indent
// it; a line longer than limit is read to its end and reported TooLong with its first
// limit characters kept.
LineRead read_line(DosFile* file, std::string& line, size_t limit) {
    line.clear();
    int ch = dos_getc(file);
    if (ch == EOF) return LineRead::End;
    while (ch == ' ' || ch == '\t') ch = dos_getc(file);
    size_t length = 0;
    for (; ch != EOF && ch != '\n'; ch = dos_getc(file)) {
        if (ch == '\r') continue;  // a text line may end in CR LF
        if (++length <= limit) line.push_back(static_cast<char>(ch));
    }
    return length > limit ? LineRead::TooLong : LineRead::Line;
}

LoadResult failed(LoadStatus status, uint32_t line) { return {status, 0, line}; }

// An Intel HEX pair: each character upper-cased and taken as c - 48 up to '9',
// otherwise c - 55, without validation.
uint8_t intel_pair(const std::string& line, size_t at) {
    auto value = [](char c) {
        int upper = (c >= 'a' && c <= 'z') ? c - 32 : static_cast<unsigned char>(c);
        return upper <= '9' ? upper - 48 : upper - 55;
    };
    return static_cast<uint8_t>((16 * value(line[at]) + value(line[at + 1])) & 0xFF);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An S-record pair, validated: -1 when either character is not a hex digit.
int motorola_pair(const std::string& line, size_t at) {
    int high = hex_digit(line[at]), low = hex_digit(line[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

LoadResult load_bin(const std::string& file_name, uint32_t load_address) {
    checksum = 0;
    LoadFiles files(file_name, "rb");
    if (files.source() == nullptr) return {LoadStatus::OpenError, 0, 0};
    uint32_t address = load_address;
    uint8_t chunk[4096];
    size_t got;
    while (address < buffer_size && (got = dos_read(chunk, sizeof chunk, files.source())) > 0) {
        for (size_t k = 0; k < got && address < buffer_size; ++k, ++address) {
            buffer_put(address, chunk[k]);
            checksum += chunk[k];
        }
    }
    return files.close({LoadStatus::Loaded, address - 1, 0});
}

LoadResult load_intel_hex(const std::string& file_name) {
    checksum = 0;
    LoadFiles files(file_name, "r");
    if (files.source() == nullptr) return {LoadStatus::OpenError, 0, 0};
    skip_byte_order_mark(files.source());
    // The upper address of the last extended segment (02) or linear (04) record. Until
    // the first one, addresses are the classic 16 bits and the address after a record
    // wraps from FFFF to 0000 as well.
    enum class Extension { None, Segment, Linear } extension = Extension::None;
    uint32_t upper = 0;
    uint32_t highest = 0;
    uint32_t line_number = 0;
    std::string line;
    for (LineRead read;
         (read = read_line(files.source(), line, kIntelLineLimit)) != LineRead::End;) {
        ++line_number;
        if (line.empty() || line[0] != ':') continue;
        // ':' count, address high and low, type, the data bytes, the check byte.
        if (read == LineRead::TooLong || line.size() < 3)
            return files.close(failed(LoadStatus::BadRecord, line_number));
        uint8_t count = intel_pair(line, 1);
        if (line.size() < 1 + 2 * (5 + size_t{count}))
            return files.close(failed(LoadStatus::BadRecord, line_number));
        uint8_t type = intel_pair(line, 7);
        uint32_t offset = intel_pair(line, 3) * 256u + intel_pair(line, 5);
        unsigned sum = count + intel_pair(line, 3) + intel_pair(line, 5) + type;
        bool stored = false;
        // The address after the record's last stored byte; past an extended record the
        // address after its highest one, as a segment's offset may wrap.
        uint32_t after = 0;
        for (size_t k = 0; k < count; ++k) {
            uint8_t byte = intel_pair(line, 9 + 2 * k);
            sum += byte;
            if (type != 0x00) continue;
            // A linear address carries out of its 64 KB; a segment's offset wraps in it.
            uint32_t address = extension == Extension::Linear ? upper + offset
                                                              : upper + (offset & 0xFFFF);
            // Dropped like the tail of a BIN file; the address stays where it is.
            if (address >= buffer_size) continue;
            buffer_put(address, byte);
            checksum += byte;
            ++offset;
            stored = true;
            after = extension == Extension::None ? offset & 0xFFFF : std::max(after, address + 1);
        }
        if (((sum + intel_pair(line, 9 + 2 * size_t{count})) & 0xFF) != 0)
            return files.close(failed(LoadStatus::BadChecksum, line_number));
        if (type == 0x02 || type == 0x04) {
            // The two data bytes are the segment (its address / 16) or the upper 16 bits.
            if (count != 2) return files.close(failed(LoadStatus::BadRecord, line_number));
            uint32_t value = intel_pair(line, 9) * 256u + intel_pair(line, 11);
            extension = type == 0x02 ? Extension::Segment : Extension::Linear;
            upper = type == 0x02 ? value << 4 : value << 16;
        }
        if (stored && after > highest) highest = after;
    }
    return files.close({LoadStatus::Loaded, highest - 1, 0});
}

LoadResult load_motorola(const std::string& file_name, uint32_t load_address) {
    checksum = 0;
    LoadFiles files(file_name, "r");
    if (files.source() == nullptr) return {LoadStatus::OpenError, 0, 0};
    skip_byte_order_mark(files.source());
    uint32_t end_address = kNothingStored;
    uint32_t data_records = 0;
    uint32_t line_number = 0;
    std::string line;
    uint8_t bytes[256];
    for (LineRead read;
         (read = read_line(files.source(), line, kMotorolaLineLimit)) != LineRead::End;) {
        ++line_number;
        if (line.empty() || line[0] != 'S') continue;
        if (read == LineRead::TooLong || line.size() < 4)
            return files.close(failed(LoadStatus::BadRecord, line_number));
        int type = line[1] - '0';
        if (type < 0 || type > 9 || kAddressBytes[type] == 0)
            return files.close(failed(LoadStatus::BadRecord, line_number));
        size_t address_bytes = kAddressBytes[type];
        // The count covers address, data and check byte; each byte is two hex digits.
        int count = motorola_pair(line, 2);
        if (count < 0 || line.size() < 4 + 2 * size_t(count))
            return files.close(failed(LoadStatus::BadRecord, line_number));
        for (int k = 0; k < count; ++k) {
            int byte = motorola_pair(line, 4 + 2 * size_t(k));
            if (byte < 0) return files.close(failed(LoadStatus::BadRecord, line_number));
            bytes[k] = static_cast<uint8_t>(byte);
        }
        if (size_t(count) < address_bytes + 1)
            return files.close(failed(LoadStatus::BadRecord, line_number));
        unsigned sum = static_cast<unsigned>(count);
        for (int k = 0; k + 1 < count; ++k) sum += bytes[k];
        if (static_cast<uint8_t>(~sum) != bytes[count - 1])
            return files.close(failed(LoadStatus::BadChecksum, line_number));

        uint32_t address = 0;
        for (size_t k = 0; k < address_bytes; ++k) address = (address << 8) | bytes[k];
        const uint8_t* data = bytes + address_bytes;
        size_t data_count = size_t(count) - address_bytes - 1;
        if (type >= 1 && type <= 3) {
            ++data_records;
            uint64_t at = uint64_t{address} + load_address;
            for (size_t k = 0; k < data_count; ++k, ++at) {
                if (at >= buffer_size) continue;
                buffer_put(static_cast<uint32_t>(at), data[k]);
                checksum += data[k];
                if (end_address == kNothingStored || at > end_address)
                    end_address = static_cast<uint32_t>(at);
            }
        } else if (type == 5 || type == 6) {
            uint32_t mask = type == 5 ? 0xFFFF : 0xFFFFFF;
            if (address != (data_records & mask))
                return files.close(failed(LoadStatus::BadRecord, line_number));
        } else if (type >= 7) {
            break;  // S7, S8, S9: end of the file
        }
    }
    return files.close({LoadStatus::Loaded, end_address, 0});
}

}  // namespace lw
