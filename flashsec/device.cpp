#include "flashsec/device.h"

#include <string>

#include "frontend/buffer.h"
#include "frontend/settings.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr int8_t kVcp3V3 = 33;  // tenths of a volt: the low-voltage (LV) parts
constexpr int8_t kVcp5V0 = 50;

constexpr FlashType kAmdTypes[] = {
    {.name = "Am29LV010/A/B", .size = 0x20000, .vcp = kVcp3V3},
    {.name = "Am29LV020/A/B", .size = 0x40000, .vcp = kVcp3V3},
    {.name = "Am29LV040/A/B", .size = 0x80000, .vcp = kVcp3V3},
    {.name = "Am29F010", .size = 0x20000, .vcp = kVcp5V0},
    {.name = "Am29F020", .size = 0x40000, .vcp = kVcp5V0},
    {.name = "Am29F040", .size = 0x80000, .vcp = kVcp5V0},
};

constexpr FlashType kMxicTypes[] = {
    {.name = "MX29F010", .size = 0x20000, .vcp = kVcp5V0},
    {.name = "MX29F020", .size = 0x40000, .vcp = kVcp5V0},
    {.name = "MX29F040", .size = 0x80000, .vcp = kVcp5V0},
};

template <size_t N>
constexpr int16_t count_of(const FlashType (&)[N]) {
    return static_cast<int16_t>(N);
}

// The typed number of the selection screens: at most 9 digits (a field of 10 bytes).
constexpr size_t kMaxEntryDigits = 9;

}  // namespace

constexpr Manufacturer flash_manufacturers[kFlashManufacturerCount] = {
    {.name = "AMD/MMI", .type_count = count_of(kAmdTypes), .types = kAmdTypes},
    {.name = "MXIC", .type_count = count_of(kMxicTypes), .types = kMxicTypes},
};

namespace {

const Manufacturer& selected_manufacturer() {
    return flash_manufacturers[mfr_index < kFlashManufacturerCount ? mfr_index : 0];
}

}  // namespace

const FlashType& selected_type() {
    const Manufacturer& mfr = selected_manufacturer();
    return mfr.types[type_index < mfr.type_count ? type_index : 0];
}

void type_validate_and_size() {
    // The indexes are unsigned here, so a negative index from an old file is large.
    if (mfr_index >= kFlashManufacturerCount) mfr_index = 0;
    if (type_index >= selected_manufacturer().type_count) type_index = 0;
    buffer_size = selected_type().size;
    buffer_end = buffer_size - 1;
}

void type_refresh() {
    type_validate_and_size();
    text_attr(0x1F);
    goto_xy(41, 1);
    cprintf("*Mfr.: %s", selected_manufacturer().name);
    goto_xy(41, 2);
    cprintf("*TYPE: %s", selected_type().name);
    goto_xy(63, 1);
    cprintf("*BLANK BIT: 1");
    goto_xy(63, 2);
    cprintf("*PGMSPEED: INTL");
    goto_xy(63, 3);
    cprintf("*VCP :%3.1fV", selected_type().vcp * 0.1);
    goto_xy(42, 7);
    cprintf("       end   addr.: %05lX", static_cast<unsigned long>(buffer_end));
    text_attr(0x3F);
}

namespace {

// The common selection screen: lists the names and reads a number. Returns an index
// inside the list, or -1 after Esc.
template <typename NameAt>
int select_screen(const char* title, int count, NameAt name_at) {
    text_attr(0x3F);
    window_open(11, 40, 23, 79);
    text_attr(0x1F);
    goto_xy(46, 12);
    cprintf("%s", title);
    text_attr(0x3F);
    for (int i = 0; i < count; ++i) {
        goto_xy(42, 13 + i);
        cprintf("%d.%s", i, name_at(i));
    }
    goto_xy(42, 22);
    cprintf("<CR> back to main menu.");
    goto_xy(42, 23);
    cprintf("SELECT NUMBER ?");
    std::string entry;
    for (;;) {
        goto_xy(57, 23);
        cprintf("%s ", entry.c_str());
        goto_xy(57 + static_cast<int>(entry.size()), 23);
        int key = get_key();
        if (key == 0) {
            get_key();
        } else if (key == key::Backspace) {
            if (!entry.empty()) entry.pop_back();
        } else if (key == key::Enter || key == key::LineFeed) {
            if (entry.empty()) continue;
            long n = std::stol(entry);
            if (n >= 0 && n < count) return static_cast<int>(n);
        } else if (key == key::Esc) {
            return -1;
        } else if (key >= '0' && key <= '9') {
            if (entry.size() < kMaxEntryDigits) entry.push_back(static_cast<char>(key));
        }
    }
}

}  // namespace

void mfr_select() {
    int n = select_screen("  MFR SELECT:", kFlashManufacturerCount,
                          [](int i) { return flash_manufacturers[i].name; });
    if (n < 0) return;
    mfr_index = static_cast<uint16_t>(n);
    if (type_index >= flash_manufacturers[n].type_count) type_index = 0;
    type_refresh();
}

void type_select() {
    const Manufacturer& mfr = selected_manufacturer();
    int n = select_screen("  TYPE SELECT:", mfr.type_count,
                          [&mfr](int i) { return mfr.types[i].name; });
    if (n < 0) return;
    type_index = static_cast<uint16_t>(n);
    type_refresh();
}

}  // namespace lw
