#include "picsec/config_editor.h"

#include <cctype>

#include "frontend/buffer.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "picsec/device.h"
#include "picsec/serial.h"
#include "picsec/wiring.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr int kValueColumn = 19;
constexpr uint16_t kIncrementsToConfig = 7;

// Configuration bits (one layout for every type).
constexpr uint16_t kOscillator = 0x0003, kWatchdog = 0x0004, kPowerUpTimer = 0x0008;
constexpr uint16_t kCodeProtect = 0x3030, kBrownOut = 0x0040, kLowVoltage = 0x0080;
constexpr uint16_t kDataProtect = 0x0100, kFlashWrite = 0x0200, kDebug = 0x0800;

struct Option {
    int col, row;
    const char* text;
};
constexpr Option kOptions[] = {
    {5, 13, "A : Oscillator option toggle"},
    {44, 13, "B : Watchdog Option toggle"},
    {5, 14, "C : Power-up timer Option toggle"},
    {44, 14, "D : Brown-out reset Option toggle"},
    {5, 15, "E : Low voltage pgm Option toggle"},
    {5, 17, "K : CODE protection toggle"},
    {44, 17, "L : DATA protection toggle"},
    {5, 18, "M : FLASH User write Option toggle"},
    {44, 18, "N : DEBUG enable toggle"},
    {5, 20, "1 : edit ID code"},
    {44, 20, "2 : set serial on of off"},
    {5, 21, "3 : read ID code"},
    {44, 21, "4 : program ID code"},
    {5, 22, "5 : read configuration code"},
    {44, 22, "6 : program configuration code"},
    {5, 24, "Select options or <CR><ESC> to go back to the main menu ?"},
};

constexpr const char* kLabels[] = {
    "Current Oscillator Selection :", "      Watchdog :", "Power-up timer :",
    "CODE Protection:",               "DATA Protection:", "User FLASH pgm :",
    "Brownout reset :",               "Low voltage pgm:",
};

uint16_t buffer_le16(uint32_t a) {
    return static_cast<uint16_t>(block_get(a) | block_get(a + 1) << 8);
}
void put_le16(uint32_t a, uint16_t value) {
    block_put(a, static_cast<uint8_t>(value));
    block_put(a + 1, static_cast<uint8_t>(value >> 8));
}

const char* enabled_when_set(uint16_t value, uint16_t bit) {
    return value & bit ? "Enabled " : "Disabled";
}
const char* enabled_when_clear(uint16_t value, uint16_t bit) {
    return value & bit ? "Disabled" : "Enabled ";
}

void draw_screen() {
    text_attr(kAttrDialog);
    window_open(1, 0, 10, 39);
    window_open(11, 1, 24, 78);
    for (int i = 0; i < 8; ++i) print_at(2, 3 + i, "%s", kLabels[i]);
    for (const Option& option : kOptions) print_at(option.col, option.row, "%s", option.text);
    text_attr(kAttrPanel);
    print_at(6, 2, " Configuration Bit Setting :");
    print_at(29, 12, " Configuration Options :");
}

void show_value(uint16_t value) {
    static constexpr const char* kOscillators[] = {"LP", "XT", "HS", "RC"};
    text_attr(kAttrPanel);
    print_at(64, 10, "%04X", value);
    print_at(33, 3, "%s", kOscillators[value & kOscillator]);
    print_at(kValueColumn, 4, "%s", enabled_when_set(value, kWatchdog));
    print_at(kValueColumn, 5, "%s", enabled_when_clear(value, kPowerUpTimer));
    const unsigned long size = buffer_size;
    switch ((value >> 4) & 3) {
    case 0: print_at(kValueColumn, 6, "All protected"); break;
    case 1: print_at(kValueColumn, 6, " %04lX - %04lX ", size / 2, size - 1); break;
    case 2: print_at(kValueColumn, 6, " %04X - %04lX ", 0u, size / 2 - 1); break;
    default: print_at(kValueColumn, 6, "Not protected"); break;
    }
    print_at(kValueColumn, 7, "%s", enabled_when_clear(value, kDataProtect));
    print_at(kValueColumn, 8, "%s", enabled_when_set(value, kFlashWrite));
    print_at(kValueColumn, 9, "%s", enabled_when_set(value, kBrownOut));
    print_at(kValueColumn, 10, "%s", enabled_when_set(value, kLowVoltage));
}

void read_id_code() {
    prog_mode(vdd_nominal, vpp_level);
    load_word(pic_cmd::load_config, 0x3FFF);
    for (uint32_t a = kIdBuffer; a < kIdBufferEnd; a += 2) {
        const uint16_t w = read_word(0);
        block_put(a, static_cast<uint8_t>(w));
        block_put(a + 1, static_cast<uint8_t>(w >> 8));
        next_address(1);
    }
    prog_mode(0, 0);
}

void program_id_code() {
    prog_mode(vdd_nominal, vpp_level);
    pic_address = kIdBuffer;
    load_word(pic_cmd::load_config, 0x3FFF);
    // One ID word a cycle: the write latches serve program memory only.
    while (pic_address < kIdBufferEnd) {
        program_group(1);
        next_address(1);
    }
    prog_mode(0, 0);
}

uint16_t read_config_code() {
    prog_mode(vdd_nominal, vpp_level);
    load_word(pic_cmd::load_config, 0x3FFF);
    next_address(kIncrementsToConfig);
    const uint16_t value = read_word(0);
    prog_mode(0, 0);
    return value;
}

void program_config_code(uint16_t value) {
    prog_mode(vdd_nominal, vpp_level);
    pic_address = kIdBuffer;
    load_word(pic_cmd::load_config, value);
    next_address(kIncrementsToConfig);
    // Parts with a latch per word of a block keep Load Configuration's word in the latch
    // of 0x2000: the value goes into the latch of 0x2007 as well.
    if (selected_device().words_per_load > 1) load_word(pic_cmd::load_program, value);
    program_cycle(value);
    prog_mode(0, 0);
}

}  // namespace

uint16_t config_toggle(uint16_t value, int key) {
    switch (key) {
    case 'A': return static_cast<uint16_t>((value & ~kOscillator) | ((value + 1) & kOscillator));
    case 'B': return value ^ kWatchdog;
    case 'C': return value ^ kPowerUpTimer;
    case 'D': return value ^ kBrownOut;
    case 'E': return value ^ kLowVoltage;
    case 'K':
        return static_cast<uint16_t>((value & 0xCFCF) | (((value & kCodeProtect) + 0x1010) & kCodeProtect));
    case 'L': return value ^ kDataProtect;
    case 'M': return value ^ kFlashWrite;
    case 'N': return value ^ kDebug;
    default: return value;
    }
}

void config_editor() {
    uint16_t value = buffer_le16(kConfigBuffer);
    draw_screen();
    show_value(value);
    for (;;) {
        const int code = get_key();
        if (code == 0) {
            get_key();
            continue;
        }
        const int key = std::toupper(code);
        switch (key) {
        case key::Enter:
        case key::LineFeed:
        case key::Esc:
            put_le16(kConfigBuffer, value);
            return;
        case 'A': case 'B': case 'C': case 'D': case 'E':
        case 'K': case 'L': case 'M': case 'N':
            value = config_toggle(value, key);
            break;
        case '3': read_id_code(); break;
        case '4': program_id_code(); break;
        case '5': value = read_config_code(); break;
        case '6': program_config_code(value); break;
        default: continue;  // 1, 2 and every other key: nothing
        }
        show_value(value);
    }
}

}  // namespace lw
