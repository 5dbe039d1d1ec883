#include "picsec/device.h"

#include "frontend/buffer.h"
#include "frontend/screen.h"
#include "frontend/settings.h"
#include "platform/console.h"
#include "picsec/picsec.h"

namespace lw {

uint16_t mem_area = 0;

namespace {

using enum EraseClass;
using enum ProgramClass;

// Socket pins of the three packages at the bottom of the socket: an 18-pin part in
// socket pins 12-29, a 28-pin part in 7-34, a 40-pin part in 1-40.
template <size_t N>
constexpr PicDevice pic18(const char (&name)[N], uint16_t size, uint16_t eeprom, uint8_t pgm,
                          uint16_t vdd_min, uint16_t vdd_max, uint16_t vpp_first,
                          EraseClass erase, ProgramClass program, uint16_t mask) {
    PicDevice d{.name = {}, .program_size = size, .eeprom_size = eeprom, .mclr_pin = 15,
                .data_pin = 24, .clock_pin = 23, .pgm_pin = pgm, .vdd_pin = 25, .vdd_pin2 = 0,
                .vss_pin = 16, .vss_pin2 = 27, .vdd = 50, .vdd_min = vdd_min,
                .vdd_max = vdd_max, .vpp = 120, .vpp_first = vpp_first, .erase_class = erase,
                .words_per_load = 1, .program_class = program, .config_mask = mask};
    static_assert(N <= sizeof d.name);
    for (size_t i = 0; i < N; ++i) d.name[i] = name[i];
    return d;
}

}  // namespace

constexpr PicDevice kPicDevices[kPicTypeCount] = {
    pic18("PARBURNC554", 0x0400, 0, 0, 20, 65, 0, none, pulses, 0x3F3F),
    {.name = "PARBURNC557", .program_size = 0x1000, .eeprom_size = 0, .mclr_pin = 34,
     .data_pin = 31, .clock_pin = 30, .pgm_pin = 0, .vdd_pin = 8, .vdd_pin2 = 0, .vss_pin = 10,
     .vss_pin2 = 33, .vdd = 50, .vdd_min = 20, .vdd_max = 65, .vpp = 120, .vpp_first = 0,
     .erase_class = none, .words_per_load = 1, .program_class = pulses, .config_mask = 0x3F3F},
    pic18("PARBURNC558", 0x1000, 0, 0, 20, 65, 0, none, pulses, 0x3F3F),
    pic18("PARBURNC710", 0x0800, 0, 0, 25, 55, 0, none, pulses, 0x001F),
    pic18("PARBURNC71", 0x1000, 0, 0, 25, 55, 0, none, pulses, 0x001F),
    pic18("PARBURNC711", 0x1000, 0, 0, 25, 55, 0, none, pulses, 0x001F),
    pic18("PARBURNC715", 0x2000, 0, 0, 25, 55, 0, none, pulses, 0x001F),
    {.name = "PARBURNF870", .program_size = 0x1000, .eeprom_size = 64, .mclr_pin = 7,
     .data_pin = 34, .clock_pin = 33, .pgm_pin = 0, .vdd_pin = 26, .vdd_pin2 = 0, .vss_pin = 14,
     .vss_pin2 = 25, .vdd = 50, .vdd_min = 25, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = setup_sequence, .words_per_load = 1, .program_class = program_only,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF871", .program_size = 0x1000, .eeprom_size = 64, .mclr_pin = 1,
     .data_pin = 40, .clock_pin = 39, .pgm_pin = 0, .vdd_pin = 11, .vdd_pin2 = 32, .vss_pin = 12,
     .vss_pin2 = 31, .vdd = 50, .vdd_min = 25, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = setup_sequence, .words_per_load = 1, .program_class = program_only,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF872", .program_size = 0x1000, .eeprom_size = 64, .mclr_pin = 7,
     .data_pin = 34, .clock_pin = 33, .pgm_pin = 0, .vdd_pin = 26, .vdd_pin2 = 0, .vss_pin = 14,
     .vss_pin2 = 25, .vdd = 50, .vdd_min = 25, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = setup_sequence, .words_per_load = 1, .program_class = program_only,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF873", .program_size = 0x2000, .eeprom_size = 128, .mclr_pin = 7,
     .data_pin = 34, .clock_pin = 33, .pgm_pin = 0, .vdd_pin = 26, .vdd_pin2 = 0, .vss_pin = 14,
     .vss_pin2 = 25, .vdd = 50, .vdd_min = 25, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = setup_sequence, .words_per_load = 1, .program_class = program_only,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF873A", .program_size = 0x2000, .eeprom_size = 128, .mclr_pin = 7,
     .data_pin = 34, .clock_pin = 33, .pgm_pin = 0, .vdd_pin = 26, .vdd_pin2 = 0, .vss_pin = 14,
     .vss_pin2 = 25, .vdd = 50, .vdd_min = 20, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = bulk_commands, .words_per_load = 8, .program_class = erase_program,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF874", .program_size = 0x2000, .eeprom_size = 128, .mclr_pin = 1,
     .data_pin = 40, .clock_pin = 39, .pgm_pin = 0, .vdd_pin = 11, .vdd_pin2 = 32, .vss_pin = 12,
     .vss_pin2 = 31, .vdd = 50, .vdd_min = 25, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = setup_sequence, .words_per_load = 1, .program_class = program_only,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF874A", .program_size = 0x2000, .eeprom_size = 128, .mclr_pin = 1,
     .data_pin = 40, .clock_pin = 39, .pgm_pin = 0, .vdd_pin = 11, .vdd_pin2 = 32, .vss_pin = 12,
     .vss_pin2 = 31, .vdd = 50, .vdd_min = 20, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = bulk_commands, .words_per_load = 8, .program_class = erase_program,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF876", .program_size = 0x4000, .eeprom_size = 256, .mclr_pin = 7,
     .data_pin = 34, .clock_pin = 33, .pgm_pin = 0, .vdd_pin = 26, .vdd_pin2 = 0, .vss_pin = 14,
     .vss_pin2 = 25, .vdd = 50, .vdd_min = 25, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = setup_sequence, .words_per_load = 1, .program_class = program_only,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF876A", .program_size = 0x4000, .eeprom_size = 256, .mclr_pin = 7,
     .data_pin = 34, .clock_pin = 33, .pgm_pin = 0, .vdd_pin = 26, .vdd_pin2 = 0, .vss_pin = 14,
     .vss_pin2 = 25, .vdd = 50, .vdd_min = 20, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = bulk_commands, .words_per_load = 8, .program_class = erase_program,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF877", .program_size = 0x4000, .eeprom_size = 256, .mclr_pin = 1,
     .data_pin = 40, .clock_pin = 39, .pgm_pin = 0, .vdd_pin = 11, .vdd_pin2 = 32, .vss_pin = 12,
     .vss_pin2 = 31, .vdd = 50, .vdd_min = 25, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = setup_sequence, .words_per_load = 1, .program_class = program_only,
     .config_mask = 0x3BFF},
    {.name = "PARBURNF877A", .program_size = 0x4000, .eeprom_size = 256, .mclr_pin = 1,
     .data_pin = 40, .clock_pin = 39, .pgm_pin = 0, .vdd_pin = 11, .vdd_pin2 = 32, .vss_pin = 12,
     .vss_pin2 = 31, .vdd = 50, .vdd_min = 20, .vdd_max = 55, .vpp = 120, .vpp_first = 0,
     .erase_class = bulk_commands, .words_per_load = 8, .program_class = erase_program,
     .config_mask = 0x3BFF},
    pic18("PARBURNF83", 0x0400, 64, 0, 20, 60, 0, setup_sequence, program_and_end, 0x3FFF),
    pic18("PARBURNF84", 0x0800, 64, 0, 20, 60, 0, setup_sequence, program_and_end, 0x3FFF),
    pic18("PARBURNF84A", 0x0800, 64, 0, 20, 60, 0, setup_sequence, erase_program, 0x3FFF),
    pic18("PARBURNF627", 0x0800, 128, 21, 30, 55, 1, setup_and_bulk, erase_program, 0x3DFF),
    // The 16F62xA have no chip erase command: their own erase class erases both memories
    // with the bulk erase commands.
    pic18("PARBURNF627A", 0x0800, 128, 21, 30, 55, 1, bulk_only, erase_program, 0x21FF),
    pic18("PARBURNF628", 0x1000, 128, 21, 30, 55, 1, setup_and_bulk, erase_program, 0x3DFF),
    pic18("PARBURNF628A", 0x1000, 128, 21, 30, 55, 1, bulk_only, erase_program, 0x21FF),
    pic18("PARBURNF648A", 0x2000, 256, 21, 30, 55, 1, bulk_only, erase_program, 0x21FF),
};

constexpr Manufacturer<PicDevice> pic_manufacturers[1] = {
    {.name = "MICROCHIP", .types = kPicDevices},
};

namespace {

constexpr ManufacturerTable<PicDevice> kTable{pic_manufacturers};

constexpr const char* kMemAreaCaptions[] = {
    "                           ",
    "(Program memory)           ",
    "(Data memory)              ",
    "(Program & Data memory)    ",
};

}  // namespace

const PicDevice& selected_device() { return selected_type<PicDevice>(kTable); }

const char* mem_area_caption() { return kMemAreaCaptions[mem_area < 4 ? mem_area : 0]; }

void mem_area_next() {
    if (selected_device().eeprom_size == 0) {
        mem_area = 0;
        return;
    }
    if (mem_area == 0) return;
    mem_area = mem_area >= 3 ? 1 : static_cast<uint16_t>(mem_area + 1);
}

void type_validate_and_size() {
    selection_validate<PicDevice>(kTable);
    buffer_size = selected_device().program_size;
    buffer_end = buffer_size - 1;
}

void type_refresh() {
    type_validate_and_size();
    text_attr(kAttrPanel);
    print_at(41, 1, "*Mfr.: %s", selected_manufacturer<PicDevice>(kTable).name);
    print_at(61, 1, "*TYPE: %s", selected_device().name);
    print_at(42, 4, "       end   addr.: %04lX", static_cast<unsigned long>(buffer_end));
    text_attr(kAttrDialog);
}

void type_select() {
    if (type_select<PicDevice>(kTable, kPicDialog)) type_refresh();
}

void mfr_select() {
    if (mfr_select<PicDevice>(kTable, kPicDialog)) type_refresh();
}

}  // namespace lw
