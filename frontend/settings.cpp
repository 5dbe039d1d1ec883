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
constexpr const char* kFreshExtension = ".$$$";  // the new settings before they replace the old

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
    // A settings file that cannot be written (read-only, a folder) stays as it is.
    if (dos_exists(settings_name)) {
        DosFile* old = dos_open(settings_name, "rb+");
        if (!old) return;
        dos_close(old);
    }
    // Written whole under a name of its own beside it, then put in its place in one
    // step: a write that fails (a full disk) leaves the old file as it was.
    const std::string fresh = settings_name.substr(0, settings_name.rfind('.')) + kFreshExtension;
    DosFile* file = dos_open(fresh, "w");
    if (!file) return;
    bool written = dos_fprintf(file, "%X\n", (io_base >> 4) & 0xF) > 0;
    written = dos_fprintf(file, "%d\n", static_cast<int16_t>(mfr_index)) > 0 && written;
    written = dos_fprintf(file, "%d\n", static_cast<int16_t>(type_index)) > 0 && written;
    written = dos_fprintf(file, "0\n0\n") > 0 && written;
    written = dos_close(file) == 0 && written;
    if (!written || !dos_rename(fresh, settings_name)) dos_remove(fresh);
}

}  // namespace lw
