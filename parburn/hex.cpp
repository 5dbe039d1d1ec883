// Intel HEX reading into lpt_image and writing from it.
#include "parburn/hex.h"

#include <cstdio>
#include <vector>

#include "parburn/lpt.h"
#include "platform/dos.h"

namespace lw {

namespace {

// A line is read at most this many characters at a time; a longer one is continued as
// the next line.
constexpr size_t kLineChars = 79;
constexpr uint16_t kReadBackBits = 0x0280;  // set in the configuration word after a read

// The value of a hexadecimal digit in either case; -1 for anything else (the end of the
// line included).
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The digit pairs of one record, each byte added to the record's running sum.
class RecordReader {
public:
    explicit RecordReader(const std::string& line) : line_(line) {}
    bool byte(uint8_t& value) {
        const int high = pos_ < line_.size() ? digit_value(line_[pos_]) : -1;
        const int low = pos_ + 1 < line_.size() ? digit_value(line_[pos_ + 1]) : -1;
        if (high < 0 || low < 0) return false;
        pos_ += 2;
        value = static_cast<uint8_t>(high * 16 + low);
        sum_ = static_cast<uint16_t>(sum_ + value);
        return true;
    }
    uint16_t sum() const { return sum_; }

private:
    const std::string& line_;
    size_t pos_ = 1;  // behind the colon
    uint16_t sum_ = 0;
};

// One data byte at HEX address a, by the address map.
void store_byte(uint32_t a, uint8_t byte) {
    if (a < kHexEepromFirst) {
        uint16_t& word = lpt_image[a / 2];
        word = (a & 1) ? static_cast<uint16_t>((word & 0x00FF) | ((byte & 0x3F) << 8))
                       : static_cast<uint16_t>((word & 0xFF00) | byte);
    } else if (a < kHexEepromEnd) {
        lpt_image[kLptEepromFirst + (a - kHexEepromFirst)] = byte;
    }
}

// One line: true when it is no record, not a data record, or a data record that is
// whole and sums to 0 (its bytes are then stored).
bool read_record(const std::string& line) {
    if (line.empty() || line[0] != ':') return true;
    RecordReader record(line);
    uint8_t count = 0, high = 0, low = 0, type = 0;
    if (!record.byte(count) || !record.byte(high) || !record.byte(low) || !record.byte(type))
        return false;
    if (type != 0) return true;  // the end record and address records: not looked at
    std::vector<uint8_t> data(count);
    uint8_t checksum = 0;
    for (uint8_t& byte : data)
        if (!record.byte(byte)) return false;
    if (!record.byte(checksum) || (record.sum() & 0xFF) != 0) return false;
    const uint32_t address = uint32_t{high} << 8 | low;
    for (size_t i = 0; i < data.size(); ++i)
        store_byte(address + static_cast<uint32_t>(i), data[i]);
    return true;
}

// Writes one type-00 record; false when the file does not take it.
bool write_record(DosFile* file, uint16_t address, const std::vector<uint8_t>& data) {
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF);
    std::string text;
    char pair[3];
    for (uint8_t byte : data) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
        sum += byte;
    }
    return dos_fprintf(file,
                       ":%02X%04X00%s%02X\n",
                       static_cast<unsigned>(data.size()),
                       address,
                       text.c_str(),
                       (0x100 - (sum & 0xFF)) & 0xFF) >= 0;
}

// Words as HEX bytes: low byte, then the high byte.
std::vector<uint8_t> word_bytes(uint16_t first, uint16_t count) {
    std::vector<uint8_t> bytes;
    for (uint16_t w = first; w < first + count; ++w) {
        bytes.push_back(static_cast<uint8_t>(lpt_image[w] & 0xFF));
        bytes.push_back(static_cast<uint8_t>(lpt_image[w] >> 8));
    }
    return bytes;
}

}  // namespace

int hex_read(const std::string& name) {
    DosFile* file = dos_open(name, "r");
    if (!file) return 0;
    std::string line;
    while (dos_gets(line, kLineChars, file)) {
        if (!read_record(line)) {
            dos_close(file);
            return 0;
        }
    }
    lpt_image[kLptConfig] |= kReadBackBits;
    dos_close(file);
    return 1;
}

int hex_write(const std::string& name) {
    DosFile* file = dos_open(name, "w");
    if (!file) return 0;
    bool written = true;
    for (uint16_t w = 0; w < kLptProgramEnd; w += 8)
        written = written && write_record(file, static_cast<uint16_t>(2 * w), word_bytes(w, 8));
    for (uint16_t j = 0; j < kLptEepromEnd - kLptEepromFirst; j += 16) {
        std::vector<uint8_t> bytes;
        for (uint16_t i = 0; i < 16; ++i)
            bytes.push_back(static_cast<uint8_t>(lpt_image[kLptEepromFirst + j + i] & 0xFF));
        written = written && write_record(file, static_cast<uint16_t>(kHexEepromFirst + j), bytes);
    }
    written = written && write_record(file, 2 * kLptIdFirst, word_bytes(kLptIdFirst, 4));
    written = written && write_record(file, 2 * kLptDeviceId, word_bytes(kLptDeviceId, 2));
    written = written && dos_fprintf(file, ":00000001FF\n") >= 0;
    // A file that did not take everything has lost data: it is no success.
    return dos_close(file) == 0 && written ? 1 : 0;
}

}  // namespace lw
