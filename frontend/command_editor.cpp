#include "frontend/command_editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/buffer.h"
#include "frontend/hex_input.h"
#include "frontend/screen.h"
#include "frontend/screen_editor.h"
#include "frontend/shell.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace lw {

int32_t edit_start = 0;
int32_t edit_end = -1;
int32_t edit_arg3 = -1;

void command_editor_reset() {
    edit_start = 0;
    edit_end = -1;
    edit_arg3 = -1;
}

namespace {

constexpr size_t kMaxSearchBytes = 7;

constexpr const char* kSummary[] = {
    "\n\r            EDITING COMMAND SUMMARY\n\r",
    "D [start],[end]         <RETURN> : DUMP\n\r",
    "E start                 <RETURN> : EDIT\n\r",
    "M start,end,destination <RETURN> : MOVE BLOCK\n\r",
    "F start,end,data        <RETURN> : FILL BLOCK\n\r",
    "P start,end             <RETURN> : PRINT BLOCK\n\r",
    "C start,end             <RETURN> : CHECK SUM\n\r",
    "S start,end,ASCII data  <RETURN> : ASCII SEARCH MAX. 15 characters\n\r",
    "B start,end,BINARY data <RETURN> : BINARY SEARCH MAX. 7 BYTEs\n\r",
    ". filename [args]*      <RETURN> : SHELL\n\r",
    "?                       <RETURN> : HELP\n\r",
    "Q                       <RETURN> : QUIT\n\r",
    "=========================================\n\r",
};

void print_summary() {
    for (const char* text : kSummary) put_text(text);
}

// The arguments of one command line, split at runs of ", \t\n\r".
std::vector<std::string> split_arguments(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(", \t\n\r", at)) != std::string::npos) {
        size_t stop = text.find_first_of(", \t\n\r", at);
        words.push_back(text.substr(at, stop - at));
        at = stop;
    }
    return words;
}

// Sets edit_start, edit_end and edit_arg3 from the first three arguments (a word
// without hex digits leaves its variable unchanged); edit_start is aligned to 16 and
// kept to 20 bits; a missing end means 8 lines.
void parse_args(const std::vector<std::string>& words) {
    edit_end = -1;
    edit_arg3 = -1;
    int32_t* targets[] = {&edit_start, &edit_end, &edit_arg3};
    for (size_t k = 0; k < words.size() && k < 3; ++k) {
        uint32_t value;
        if (parse_hex(words[k].c_str(), value)) *targets[k] = static_cast<int32_t>(value);
    }
    edit_start &= 0xFFFF0;
    if (edit_end == -1) edit_end = edit_start + 127;
}

// The part of from..to inside the buffer; false when none of it is.
bool clip_to_buffer(int32_t from, int32_t& to) {
    if (from < 0 || to < from || static_cast<uint32_t>(from) >= buffer_size) return false;
    to = static_cast<int32_t>(std::min<int64_t>(to, int64_t{buffer_size} - 1));
    return true;
}

void move_block() {
    int32_t to = edit_end;
    int32_t destination = edit_arg3;
    if (destination == -1 || !clip_to_buffer(edit_start, to)) return;
    if (destination < 0 || static_cast<uint32_t>(destination) >= buffer_size) return;
    int64_t count =
        std::min<int64_t>(int64_t{to} - edit_start + 1, int64_t{buffer_size} - destination);
    // Upward from the first byte, one byte after the other.
    for (int64_t k = 0; k < count; ++k)
        buffer_put(static_cast<uint32_t>(destination + k),
                   buffer_get(static_cast<uint32_t>(edit_start + k)));
}

void fill_block() {
    int32_t to = edit_end;
    if (edit_arg3 == -1 || !clip_to_buffer(edit_start, to)) return;
    for (int64_t a = edit_start; a <= to; ++a)
        buffer_put(static_cast<uint32_t>(a), static_cast<uint8_t>(edit_arg3 & 0xFF));
}

void check_sum() {
    uint16_t sum = 0;
    int32_t to = edit_end;
    if (clip_to_buffer(edit_start, to)) {
        for (int64_t a = edit_start; a <= to; ++a) sum += buffer_get(static_cast<uint32_t>(a));
    }
    cprintf("%04X\n\r", sum);
}

// Prints every address from edit_start where pattern matches, not running past the end.
void search(const std::vector<uint8_t>& pattern, bool ignore_case) {
    int32_t to = edit_end;
    if (pattern.empty() || !clip_to_buffer(edit_start, to)) return;
    auto fold = [ignore_case](uint8_t byte) {
        return ignore_case ? static_cast<uint8_t>(std::toupper(byte)) : byte;
    };
    int64_t last = int64_t{to} - static_cast<int64_t>(pattern.size()) + 1;
    for (int64_t a = edit_start; a <= last; ++a) {
        size_t k = 0;
        while (k < pattern.size() && fold(buffer_base[a + k]) == fold(pattern[k])) ++k;
        if (k == pattern.size()) cprintf("%05lX\n\r", static_cast<unsigned long>(a));
    }
}

void text_search(const std::vector<std::string>& words) {
    if (words.size() < 3 || buffer_base == nullptr) return;
    const std::string& text = words[2];
    cprintf("%05lX-%05lX: '%s'\n\r", static_cast<unsigned long>(edit_start),
            static_cast<unsigned long>(static_cast<uint32_t>(edit_end)), text.c_str());
    search(std::vector<uint8_t>(text.begin(), text.end()), true);
}

void byte_search(const std::vector<std::string>& words) {
    if (words.size() < 3 || buffer_base == nullptr) return;
    std::vector<uint8_t> pattern{static_cast<uint8_t>(edit_arg3 & 0xFF)};
    for (size_t k = 3; k < words.size() && pattern.size() < kMaxSearchBytes; ++k) {
        uint32_t value = 0;
        parse_hex(words[k].c_str(), value);
        pattern.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    cprintf("%05lX-%05lX: ", static_cast<unsigned long>(edit_start),
            static_cast<unsigned long>(static_cast<uint32_t>(edit_end)));
    for (uint8_t byte : pattern) cprintf("%02X ", byte);
    put_text("\n\r");
    search(pattern, false);
}

void dump() {
    int32_t to = edit_end;
    if (!clip_to_buffer(edit_start, to)) to = edit_start - 1;  // only the header line
    edit_end = to;
    dump_range();
}

}  // namespace

bool command_line_run(const std::string& text) {
    if (text.empty()) return true;
    int command = std::toupper(static_cast<unsigned char>(text[0]));
    size_t rest = text.find_first_not_of(" \t\r\n\v\f", 1);
    std::string arguments = rest == std::string::npos ? "" : text.substr(rest);
    std::vector<std::string> words = split_arguments(arguments);
    if (command == 'E') edit_start = 0;  // E without a start opens at 0
    if (std::strchr("DEMFCSB", command) != nullptr) parse_args(words);
    switch (command) {
        case 'D': dump(); break;
        case 'E': screen_editor(); break;
        case 'M': move_block(); break;
        case 'F': fill_block(); break;
        case 'C': check_sum(); break;
        case 'S': text_search(words); break;
        case 'B': byte_search(words); break;
        case '.': dos_system(arguments); break;
        case '?': print_summary(); break;
        case 'Q': return false;
        default: break;  // P is accepted and prints nothing; unknown letters too
    }
    return true;
}

void command_editor() {
    if (!buffer_file_open()) return;
    text_window(1, 1, kScreenCols, kScreenRows);
    text_attr(kAttrDialog);
    clear_window();
    print_summary();

    InputField line{};
    for (;;) {
        put_text("\r\n==");
        line.max_length = 79;
        field_edit(line);
        put_text("\n\r");
        if (!command_line_run(std::string(line.text, line.length))) break;
    }
    buffer_file_close();
}

}  // namespace lw
