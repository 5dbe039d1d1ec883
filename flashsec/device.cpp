#include "flashsec/device.h"

#include "flashsec/flashsec.h"
#include "frontend/buffer.h"
#include "frontend/screen.h"
#include "frontend/settings.h"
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

}  // namespace

constexpr Manufacturer<FlashType> flash_manufacturers[kFlashManufacturerCount] = {
    {.name = "AMD/MMI", .types = kAmdTypes},
    {.name = "MXIC", .types = kMxicTypes},
};

namespace {

constexpr ManufacturerTable<FlashType> kTable{flash_manufacturers};

}  // namespace

const FlashType& selected_type() { return selected_type<FlashType>(kTable); }

void type_validate_and_size() {
    selection_validate<FlashType>(kTable);
    buffer_size = selected_type().size;
    buffer_end = buffer_size - 1;
}

void type_refresh() {
    type_validate_and_size();
    text_attr(kAttrPanel);
    print_at(41, 1, "*Mfr.: %s", selected_manufacturer<FlashType>(kTable).name);
    print_at(41, 2, "*TYPE: %s", selected_type().name);
    print_at(63, 1, "*BLANK BIT: 1");
    print_at(63, 2, "*PGMSPEED: INTL");
    print_at(63, 3, "*VCP :%3.1fV", selected_type().vcp * 0.1);
    print_at(42, 7, "       end   addr.: %05lX", static_cast<unsigned long>(buffer_end));
    text_attr(kAttrDialog);
}

void mfr_select() {
    if (mfr_select<FlashType>(kTable, kFlashDialog)) type_refresh();
}

void type_select() {
    if (type_select<FlashType>(kTable, kFlashDialog)) type_refresh();
}

}  // namespace lw
