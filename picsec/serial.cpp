#include "picsec/serial.h"

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/mcu_screen.h"
#include "picsec/device.h"
#include "picsec/wiring.h"
#include "platform/clock.h"

namespace lw {

uint32_t pic_address = 0;

namespace {

constexpr int kCommandBits = 6;
constexpr int kFrameBits = 16;
constexpr uint16_t kHalfBitUs = 10;  // each of the three steps of a bit
constexpr uint16_t kAfterFrameUs = 50;
constexpr uint16_t kWordMask = 0x3FFF;
constexpr uint16_t kBlank = 0x3FFF;

// Cycle times.
constexpr uint16_t kPulseUs = 100;
constexpr int kMaxPulses = 25;
constexpr int kOverprogramFactor = 3;
// Waits of 10 ms and more are millisecond waits: the timer delay counts 1.18 clocks per
// microsecond of a 1.193182 MHz timer and comes out 1 % short, which a cycle at its
// datasheet maximum does not forgive.
constexpr uint64_t kCycleMs = 20;
constexpr uint64_t kEraseMs = 10;
constexpr uint64_t kFullEraseMs = 20;
constexpr uint16_t kIncrementsToConfig = 7;  // 0x2000 to 0x2007

// The data level is set while the clock is high; the part takes it at the falling edge.
void send_bit(uint16_t bit) {
    pin_set(clock_pin, TTL, 1);
    timer_delay(kHalfBitUs);
    pin_set(data_pin, TTL, bit);
    timer_delay(kHalfBitUs);
    pin_set(clock_pin, TTL, 0);
    timer_delay(kHalfBitUs);
}

bool in_program_region() { return pic_address < kEepromBuffer; }

uint32_t walk_end() {
    const uint16_t eeprom = selected_device().eeprom_size;
    return eeprom != 0 ? kEepromBuffer + eeprom : kConfigBufferEnd;
}

// The location's check after a programming cycle.
bool location_holds(uint16_t word) {
    if (!in_program_region()) return (read_word(1) & 0xFF) == word;
    if (pic_address == kConfigBuffer)
        return ((read_word(0) ^ word) & selected_device().config_mask) == 0;
    return read_word(0) == word;
}

void pulse() {
    send_command(pic_cmd::begin);
    timer_delay(kPulseUs);
    send_command(pic_cmd::end_programming);
}

bool pulses_until_held(uint16_t word) {
    int given = 0;
    bool held = false;
    while (!held && given < kMaxPulses) {
        pulse();
        ++given;
        held = location_holds(word);
    }
    if (!held) return false;
    for (int i = 0; i < kOverprogramFactor * given; ++i) pulse();
    return true;
}

// After a location (a group): the next address, then the first region change due. In
// read mode the walk also reads the device ID word.
void advance_location(bool reads_device_id) {
    next_address(1);
    if (pic_address == buffer_size) {
        load_word(pic_cmd::load_config, kBlank);
        pic_address = kIdBuffer;
    } else if (pic_address == kIdBufferEnd) {
        next_address(reads_device_id ? 2 : 3);
    } else if (pic_address == kConfigBufferEnd && walk_end() > kConfigBufferEnd) {
        // The address counter returns to 0 only by leaving the programming mode.
        prog_mode_restart(vpp_level);
        pic_address = kEepromBuffer;
    }
}

void counter_at_page() {
    if ((pic_address & 0xFF) == 0) mcu_show_counter(pic_address);
}

uint16_t location_word() {
    return in_program_region() ? buffer_word(pic_address) : block_get(pic_address);
}

uint16_t read_location() {
    return in_program_region() ? read_word(0) : static_cast<uint16_t>(read_word(1) & 0xFF);
}

// The bits of the location that a comparison looks at.
uint16_t compared_bits() {
    if (!in_program_region()) return 0xFF;
    return pic_address == kConfigBuffer ? selected_device().config_mask : kWordMask;
}

}  // namespace

void send_command(uint16_t code) {
    for (int i = 0; i < kCommandBits; ++i) send_bit((code >> i) & 1);
    timer_delay(kAfterFrameUs);
}

void send_word(uint16_t word) {
    const uint32_t frame = static_cast<uint32_t>(word & kWordMask) << 1;
    for (int i = 0; i < kFrameBits; ++i) send_bit((frame >> i) & 1);
    timer_delay(kAfterFrameUs);
}

void load_word(uint16_t code, uint16_t word) {
    send_command(code);
    send_word(word);
}

uint16_t read_word(uint16_t data_memory) {
    send_command(data_memory == 1 ? pic_cmd::read_data : pic_cmd::read_program);
    // A high level lets the part drive the line.
    pin_set(data_pin, TTL, 1);
    timer_delay(kHalfBitUs);
    uint16_t value = 0;
    for (int i = 0; i < kFrameBits; ++i) {
        pin_set(clock_pin, TTL, 1);
        timer_delay(kHalfBitUs);
        const uint16_t sample = pin_get(data_pin);
        timer_delay(kHalfBitUs);
        pin_set(clock_pin, TTL, 0);
        timer_delay(kHalfBitUs);
        if (sample) value |= 0x8000;
        value >>= 1;
    }
    timer_delay(kAfterFrameUs);
    // The start bit is shifted out; the stop bit lands in bit 14.
    return value & kWordMask;
}

void next_address(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        send_command(pic_cmd::increment);
        pic_address += pic_address < kEepromBuffer ? 2 : 1;
        timer_delay(kAfterFrameUs);
    }
}

uint16_t buffer_word(uint32_t a) {
    return static_cast<uint16_t>(block_get(a) | (block_get(a + 1) & 0x3F) << 8);
}

uint16_t program_cycle(uint16_t word) {
    switch (selected_device().program_class) {
    case ProgramClass::pulses:
        return pulses_until_held(word);
    case ProgramClass::program_only:
        send_command(pic_cmd::program_only);
        delay_ms(kCycleMs);
        return location_holds(word);
    case ProgramClass::erase_program:
        send_command(pic_cmd::begin);
        delay_ms(kCycleMs);
        return location_holds(word);
    case ProgramClass::program_and_end:
        send_command(pic_cmd::program_only);
        delay_ms(kCycleMs);
        send_command(pic_cmd::end_programming);
        return location_holds(word);
    }
    return 0;
}

uint16_t program_group(int count) {
    uint16_t word = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) next_address(1);
        word = location_word();
        load_word(in_program_region() ? pic_cmd::load_program : pic_cmd::load_data, word);
    }
    return program_cycle(word);
}

uint16_t erase_device() {
    const EraseClass erase_class = selected_device().erase_class;
    auto bulk = [](uint16_t load, uint16_t command, uint64_t wait_ms) {
        load_word(load, kBlank);
        send_command(command);
        send_command(pic_cmd::begin);
        delay_ms(wait_ms);
    };
    // The setup sequence; from 0x2007 it also clears the code protection.
    auto setup_sequence = [](uint64_t wait_ms) {
        send_command(pic_cmd::setup1);
        send_command(pic_cmd::setup2);
        send_command(pic_cmd::begin);
        delay_ms(wait_ms);
        send_command(pic_cmd::setup1);
        send_command(pic_cmd::setup2);
    };
    auto to_config_word = [] {
        load_word(pic_cmd::load_config, kBlank);
        next_address(kIncrementsToConfig);
    };
    switch (erase_class) {
    case EraseClass::none:
        return 0;
    case EraseClass::setup_sequence:
        if (mem_area <= 1) load_word(pic_cmd::load_program, kBlank);
        else if (mem_area == 2) load_word(pic_cmd::load_data, kBlank);
        else if (mem_area == 3) to_config_word();
        setup_sequence(kEraseMs);
        return 1;
    case EraseClass::bulk_commands:
    case EraseClass::bulk_only:
        if (mem_area <= 1) {
            send_command(pic_cmd::bulk_program);
        } else if (mem_area == 2) {
            send_command(pic_cmd::bulk_data);
        } else if (mem_area == 3) {
            // From config space the IDs and the configuration word are erased too.
            load_word(pic_cmd::load_config, kBlank);
            if (erase_class == EraseClass::bulk_commands) {
                send_command(pic_cmd::chip_erase);
            } else {
                send_command(pic_cmd::bulk_program);
                send_command(pic_cmd::begin);
                delay_ms(kEraseMs);
                send_command(pic_cmd::bulk_data);
            }
        }
        send_command(pic_cmd::begin);
        delay_ms(kEraseMs);
        return 1;
    case EraseClass::setup_and_bulk:
        if (mem_area <= 1) {
            bulk(pic_cmd::load_program, pic_cmd::bulk_program, kEraseMs);
        } else if (mem_area == 2) {
            bulk(pic_cmd::load_data, pic_cmd::bulk_data, kEraseMs);
        } else if (mem_area == 3) {
            to_config_word();
            setup_sequence(kFullEraseMs);
            prog_mode_restart(vpp_level);
            bulk(pic_cmd::load_program, pic_cmd::bulk_program, kEraseMs);
            bulk(pic_cmd::load_data, pic_cmd::bulk_data, kEraseMs);
        }
        return 1;
    }
    return 1;
}

uint16_t blank_walk() {
    const uint32_t end = walk_end();
    for (pic_address = buffer_start; pic_address < end; advance_location(false)) {
        counter_at_page();
        const uint16_t erased = in_program_region() ? kBlank : 0xFF;
        if (((read_location() ^ erased) & compared_bits()) != 0) {
            mcu_show_counter(pic_address);
            return 0;
        }
    }
    mcu_show_counter(pic_address);
    return 1;
}

uint16_t read_walk(uint16_t verify) {
    const uint32_t end = walk_end();
    for (pic_address = buffer_start; pic_address < end; advance_location(verify == 0)) {
        counter_at_page();
        const uint16_t value = read_location();
        if (verify) {
            if (((value ^ location_word()) & compared_bits()) != 0) {
                mcu_show_counter(pic_address);
                return 0;
            }
        } else if (in_program_region()) {
            const uint8_t low = value & 0xFF, high = (value >> 8) & 0x3F;
            block_put(pic_address, low);
            block_put(pic_address + 1, high);
            checksum = static_cast<uint16_t>(checksum + low + high);
        } else {
            block_put(pic_address, static_cast<uint8_t>(value));
            checksum = static_cast<uint16_t>(checksum + value);
        }
    }
    mcu_show_counter(pic_address);
    return 1;
}

uint16_t program_walk() {
    const uint32_t end = walk_end();
    const int per_load = selected_device().words_per_load;
    for (pic_address = buffer_start; pic_address < end; advance_location(false)) {
        counter_at_page();
        // The write latches serve program memory; the IDs, the configuration word and the
        // data EEPROM take one location a cycle.
        if (!program_group(pic_address < buffer_size ? per_load : 1)) return 0;
    }
    mcu_show_counter(pic_address);
    return 1;
}

uint16_t id_config_walk() {
    load_word(pic_cmd::load_config, kBlank);
    pic_address = kIdBuffer;
    while (pic_address < kConfigBufferEnd) {
        if (!program_group(1)) return 0;
        next_address(1);
        if (pic_address == kIdBufferEnd) next_address(3);
    }
    return 1;
}

}  // namespace lw
