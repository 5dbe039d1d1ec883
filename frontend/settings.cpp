#include "frontend/settings.h"

#include <cctype>
#include <cstdlib>

#include "cardio/card.h"
#include "platform/dos.h"

namespace lw {

uint16_t mfr_index = 0;
uint16_t type_index = 0;

namespace {

constexpr uint16_t kDefaultIoBase = 0x2E0;
constexpr long kFallbackBaseDigit = 0xE;  // a digit outside 0..F selects 0x2E0
constexpr size_t kMaxLineChars = 79;

std::string settings_name;  // relative: the file lives in the current directory

// strtol's reading of the line: leading blanks, a sign, digits; false without digits.
bool parse_number(const std::string& line, int base, long& value) {
    const char* text = line.c_str();
    char* end = nullptr;
    value = std::strtol(text, &end, base);
    return end != text;
}

}  // namespace

std::string settings_file_name(const char* program_path) {
    std::string name = program_path;
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".DAT";
}

void settings_set_program(const char* program_path) {
    settings_name = settings_file_name(program_path);
}

void settings_read() {
    io_base = kDefaultIoBase;
    mfr_index = 0;
    type_index = 0;
    if (settings_name.empty()) return;
    DosFile* file = dos_open(settings_name, "r");
    if (!file) return;
    std::string line;
    long value = 0;
    if (dos_gets(line, kMaxLineChars, file) && parse_number(line, 16, value)) {
        if (value < 0 || value > 15) value = kFallbackBaseDigit;
        io_base = static_cast<uint16_t>(0x200 | (value << 4));
    }
    if (dos_gets(line, kMaxLineChars, file) && parse_number(line, 10, value))
        mfr_index = static_cast<uint16_t>(value);
    if (dos_gets(line, kMaxLineChars, file) && parse_number(line, 10, value))
        type_index = static_cast<uint16_t>(value);
    dos_close(file);
}

void settings_write() {
    if (settings_name.empty()) return;
    DosFile* file = dos_open(settings_name, "w");
    if (!file) return;
    dos_fprintf(file, "%X\n", (io_base >> 4) & 0xF);
    dos_fprintf(file, "%d\n", static_cast<int16_t>(mfr_index));
    dos_fprintf(file, "%d\n", static_cast<int16_t>(type_index));
    dos_fprintf(file, "0\n");
    dos_fprintf(file, "0\n");
    dos_close(file);
}

}  // namespace lw
