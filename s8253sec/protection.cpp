#include "s8253sec/protection.h"

#include <cctype>
#include <cstdint>

#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "s8253sec/device.h"

namespace lw {

namespace {

struct LockMode {
    uint16_t value;
    const char* shown;
    char key;
    const char* option;
    int option_col, option_row;
};

constexpr LockMode kLockModes[] = {
    {.value = 7, .shown = "none", .key = 'A', .option = "A : no protection", .option_col = 5,
     .option_row = 15},
    {.value = 6, .shown = "MOVC", .key = 'B', .option = "B : MOVC protection", .option_col = 44,
     .option_row = 15},
    {.value = 4, .shown = "MOVC & VERIFY", .key = 'C', .option = "C : VERIFY protection",
     .option_col = 5, .option_row = 16},
    {.value = 0, .shown = "MOVC & VERIFY & EXT_EXEC", .key = 'D', .option = "D : EXT_EXEC protection",
     .option_col = 44, .option_row = 16},
};

struct Fuse {
    const char* label;
    char key;
    const char* option;
};

// By bit, from bit 0; label and value on rows 6 to 9, options on rows 18 to 21.
constexpr Fuse kFuses[] = {
    {.label = "Serial Pgm: ", .key = 'E', .option = "E : Serial Pgm Enable toggle"},
    {.label = "x2 clock  : ", .key = 'F', .option = "F : x2 Clock Enable toggle"},
    {.label = "UsrRow Pgm: ", .key = 'G', .option = "G : UsrRow Pgm Enable toggle"},
    {.label = "CrystalClk: ", .key = 'H', .option = "H : Crystal Clock Enable toggle"},
};

constexpr int kValueColumn = 14;
constexpr int kLockRow = 4;
constexpr int kFirstFuseRow = 6;
constexpr int kFirstFuseOptionRow = 18;
constexpr int kLockFieldWidth = 24;  // the longest mode text
constexpr int kFuseFieldWidth = 7;   // "disable"

void draw_layout() {
    text_attr(kAttrDialog);
    window_open(1, 0, 10, 39);
    window_open(11, 1, 24, 78);
    print_at(2, kLockRow, "Protection: ");
    for (int i = 0; i < 4; ++i) print_at(2, kFirstFuseRow + i, "%s", kFuses[i].label);
    for (const LockMode& mode : kLockModes) print_at(mode.option_col, mode.option_row, "%s", mode.option);
    for (int i = 0; i < 4; ++i) print_at(5, kFirstFuseOptionRow + i, "%s", kFuses[i].option);
    print_at(5, 24, "Select options or <CR><ESC> to go back to the main menu ?");
    text_attr(kAttrPanel);
    print_at(6, 2, " Configuration Bit Setting :");
    print_at(29, 12, " Configuration Options :");
}

// A value the modes do not name (1, 2, 3 or 5, as a part may hold them) shows as
// "none" and becomes 7 at once, so that a following L writes 7.
const LockMode& shown_lock_mode() {
    for (const LockMode& mode : kLockModes)
        if (mode.value == (lock_bits & 7)) return mode;
    lock_bits = kLockModes[0].value;
    return kLockModes[0];
}

void show_values() {
    text_attr(kAttrPanel);
    print_at(kValueColumn, kLockRow, "%*s", kLockFieldWidth, "");
    print_at(kValueColumn, kLockRow, "%s", shown_lock_mode().shown);
    for (int i = 0; i < 4; ++i) {
        print_at(kValueColumn, kFirstFuseRow + i, "%*s", kFuseFieldWidth, "");
        print_at(kValueColumn, kFirstFuseRow + i, "%s", (fuse_bits >> i) & 1 ? "disable" : "enable");
    }
}

// The value a key sets; false for a key that is not an option.
bool apply_key(int key) {
    for (const LockMode& mode : kLockModes) {
        if (key != mode.key) continue;
        lock_bits = mode.value;
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (key != kFuses[i].key) continue;
        fuse_bits ^= static_cast<uint16_t>(1u << i);
        return true;
    }
    return false;
}

}  // namespace

void protection_screen() {
    draw_layout();
    show_values();
    for (;;) {
        const int code = read_plain_key();
        if (code == key::Enter || code == key::LineFeed || code == key::Esc) return;
        if (apply_key(std::toupper(code))) show_values();
    }
}

}  // namespace lw
