// FLASHSEC's device table and the selection of manufacturer and type.
#pragma once
#include <cstdint>

namespace lw {

struct FlashType {
    char name[20];
    uint32_t size;
    int8_t vcp;  // VCC while the part is worked on, tenths of a volt
};

struct Manufacturer {
    char name[20];
    int16_t type_count;
    const FlashType* types;
};

extern const Manufacturer flash_manufacturers[2];
constexpr int kFlashManufacturerCount = 2;

// The type named by mfr_index/type_index (valid after type_refresh's validation).
const FlashType& selected_type();

// Validates the indexes and sets buffer_size and buffer_end from the type.
void type_validate_and_size();
void type_refresh();
void mfr_select();
void type_select();

}  // namespace lw
