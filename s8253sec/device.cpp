#include "s8253sec/device.h"

#include "frontend/buffer.h"
#include "frontend/mcu_screen.h"
#include "frontend/screen.h"
#include "frontend/settings.h"
#include "platform/console.h"
#include "s8253sec/s8253sec.h"

namespace lw {

namespace {

constexpr uint16_t kLockNone = 7;

constexpr S8253Type kAtmelTypes[] = {kAt89s8253};

}  // namespace

constexpr Manufacturer<S8253Type> s8253_manufacturers[kS8253ManufacturerCount] = {
    {.name = "ATMEL", .types = kAtmelTypes},
};

uint16_t lock_bits = kLockNone;
uint16_t fuse_bits = 0;
uint16_t device_id = 0;

namespace {

constexpr ManufacturerTable<S8253Type> kTable{s8253_manufacturers};

}  // namespace

void device_reset() {
    lock_bits = kLockNone;
    fuse_bits = 0;
    device_id = 0;
    parallel_reset();
}

const S8253Type& selected_type() { return selected_type<S8253Type>(kTable); }

void type_refresh() {
    selection_validate<S8253Type>(kTable);
    const S8253Type& type = selected_type();
    working_set_load(type);
    buffer_size = type.data_start + type.data_size;
    buffer_end = buffer_size - 1;
    text_attr(kAttrPanel);
    print_at(41, 1, "*Mfr.: %s", selected_manufacturer<S8253Type>(kTable).name);
    print_at(61, 1, "*TYPE: %s", type.name);
    print_at(42, 4, "       end   addr.: %04lX", static_cast<unsigned long>(buffer_end));
    text_attr(kAttrDialog);
}

void show_config() {
    const ConsoleState saved = console_save();
    text_attr(kAttrPanel);
    print_at(55, 9, "%02X", device_id);
    print_at(64, 10, "%02X %02X", lock_bits, fuse_bits);
    print_at(70, 3, "%04X", static_cast<unsigned>(working_set.data_size & 0xFFFF));
    console_restore(saved);
}

void show_counter(uint32_t address) { mcu_show_counter(address); }

void mfr_select() {
    if (mfr_select<S8253Type>(kTable, kS8253Dialog)) type_refresh();
}

void type_select() {
    if (type_select<S8253Type>(kTable, kS8253Dialog)) type_refresh();
}

}  // namespace lw
