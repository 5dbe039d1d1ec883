#include "s8253sec/loops.h"

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "s8253sec/device.h"
#include "s8253sec/parallel.h"

namespace lw {

namespace {

constexpr uint16_t kPagePauseUs = 1000;  // before the first ready poll of a page
constexpr uint16_t kReadyMsPerPageByte = 10;
constexpr uint16_t kBitsReadyMs = 50;

uint32_t memory_end() { return working_set.data_start + working_set.data_size; }

// Where the loops switch from the code memory's mode to the data memory's.
bool at_data_start(uint32_t address) {
    return working_set.has_data == 1 && address == working_set.data_start;
}

}  // namespace

int16_t program_pages() {
    const uint32_t end = memory_end();
    set_mode(kModeWriteCode);
    uint16_t page = working_set.code_page;
    current_address = buffer_start;
    while (static_cast<int32_t>(current_address) < static_cast<int32_t>(end)) {
        if (at_data_start(current_address)) {
            set_mode(kModeWriteData);
            page = working_set.data_page;
        }
        if ((current_address & 0xFF) == 0) show_counter(current_address);
        // The bytes of one page go out as one burst.
        for (uint16_t i = 0; i < page; ++i) {
            set_address();
            set_data(buffer_get(current_address));
            prog_pulse(working_set.pulse[current_address < working_set.data_start ? kPulseCodeWrite
                                                                                   : kPulseDataWrite]);
            ++current_address;
        }
        timer_delay(kPagePauseUs);
        if (wait_write(static_cast<uint16_t>(page * kReadyMsPerPageByte)) != 1) return 0;
    }
    show_counter(current_address);
    return 1;
}

int16_t scan_device(ScanKind kind) {
    const uint32_t end = memory_end();
    set_data(0xFF);
    set_mode(kModeReadCode);
    current_address = buffer_start;
    while (current_address < end) {
        if (at_data_start(current_address)) set_mode(kModeReadData);
        set_address();
        if ((current_address & 0xFF) == 0) show_counter(current_address);
        const uint8_t b = read_data();
        switch (kind) {
        case ScanKind::Read:
            buffer_put(current_address, b);
            checksum = static_cast<uint16_t>(checksum + b);
            break;
        case ScanKind::Verify:
            if (b != buffer_get(current_address)) {
                show_counter(current_address);
                return 0;
            }
            break;
        case ScanKind::Blank:
            if (b != 0xFF) {
                show_counter(current_address);
                return 0;
            }
            break;
        }
        ++current_address;
    }
    show_counter(current_address);
    return 1;
}

// The address lines are not driven: after socket_power they are all low.
int16_t write_lock_fuse() {
    set_data(static_cast<uint8_t>(lock_bits & 7));
    set_mode(kModeWriteLock);
    prog_pulse(working_set.pulse[kPulseLockBits]);
    if (wait_write(kBitsReadyMs) != 1) return 0;
    set_data(static_cast<uint8_t>(fuse_bits & 0x0F));
    set_mode(kModeWriteFuse);
    prog_pulse(working_set.pulse[kPulseFuseBits]);
    return wait_write(kBitsReadyMs) == 1 ? 1 : 0;
}

// Read right after a read scan, the address lines still carry its last address.
int16_t read_lock_fuse_id() {
    set_data(0xFF);
    set_mode(kModeReadLock);
    lock_bits = read_data() & 7;
    set_mode(kModeReadFuse);
    fuse_bits = read_data() & 0x0F;
    set_mode(kModeReadId);
    device_id = read_data();
    return 1;
}

}  // namespace lw
