// FLASHSEC's device table and the selection of manufacturer and type.
#pragma once
#include <cstdint>

#include "frontend/selection.h"

namespace lw {

struct FlashType {
    char name[20];
    uint32_t size;
    int8_t vcp;  // VCC while the part is worked on, tenths of a volt
};

constexpr int kFlashManufacturerCount = 2;
extern const Manufacturer<FlashType> flash_manufacturers[kFlashManufacturerCount];

// The type named by mfr_index/type_index (valid after type_refresh's validation).
const FlashType& selected_type();

// Validates the indexes and sets buffer_size and buffer_end from the type.
void type_validate_and_size();
// Validation and sizing, then the device status lines of the main screen.
void type_refresh();
void mfr_select();
void type_select();

}  // namespace lw
