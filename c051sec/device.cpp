#include "c051sec/device.h"

#include "c051sec/c051sec.h"
#include "frontend/buffer.h"
#include "frontend/screen.h"
#include "frontend/settings.h"
#include "platform/console.h"

namespace lw {

namespace {

// The three types share their pins; only the code size differs. The verify supplies,
// 3.0 V and 6.0 V, lie inside the parts' 2.7-6.0 V operating range.
constexpr C051Type kAtmelTypes[] = {
    {.name = "AT89C1051", .size = 0x0400, .data_size = 0,
     .vpp_pin = 11, .rdy_pin = 13, .prog_pin = 16, .xtal1_pin = 15, .vcc_pin = 30, .gnd_pin = 20,
     .mode_pins = {17, 18, 19, 21}, .data_pins = {22, 23, 24, 25, 26, 27, 28, 29},
     .vdd_min = 30, .vdd_max = 60},
    {.name = "AT89C2051", .size = 0x0800, .data_size = 0,
     .vpp_pin = 11, .rdy_pin = 13, .prog_pin = 16, .xtal1_pin = 15, .vcc_pin = 30, .gnd_pin = 20,
     .mode_pins = {17, 18, 19, 21}, .data_pins = {22, 23, 24, 25, 26, 27, 28, 29},
     .vdd_min = 30, .vdd_max = 60},
    {.name = "AT89C4051", .size = 0x1000, .data_size = 0,
     .vpp_pin = 11, .rdy_pin = 13, .prog_pin = 16, .xtal1_pin = 15, .vcc_pin = 30, .gnd_pin = 20,
     .mode_pins = {17, 18, 19, 21}, .data_pins = {22, 23, 24, 25, 26, 27, 28, 29},
     .vdd_min = 30, .vdd_max = 60},
};

}  // namespace

constexpr Manufacturer<C051Type> c051_manufacturers[kC051ManufacturerCount] = {
    {.name = "ATMEL", .types = kAtmelTypes},
};

namespace {

constexpr ManufacturerTable<C051Type> kTable{c051_manufacturers};

}  // namespace

const C051Type& selected_c051_type() { return selected_type<C051Type>(kTable); }

void type_refresh() {
    selection_validate<C051Type>(kTable);
    buffer_size = selected_c051_type().size;
    buffer_end = buffer_size - 1;
    text_attr(kAttrPanel);
    print_at(41, 1, "*Mfr.: %s", selected_manufacturer<C051Type>(kTable).name);
    print_at(61, 1, "*TYPE: %s", selected_c051_type().name);
    print_at(42, 4, "       end   addr.: %04lX", static_cast<unsigned long>(buffer_end));
    text_attr(kAttrDialog);
}

void c051_mfr_select() {
    if (mfr_select<C051Type>(kTable, kC051Dialog)) type_refresh();
}

void c051_type_select() {
    if (type_select<C051Type>(kTable, kC051Dialog)) type_refresh();
}

}  // namespace lw
