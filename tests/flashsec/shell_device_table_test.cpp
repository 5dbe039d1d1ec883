#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "frontend/buffer.h"
#include "frontend/settings.h"
#include "sim/parts/flash.h"

namespace lw {
namespace {

// The simulated part a table row stands for: "Am29LV010/A/B" is the Am29LV010B.
const sim::FlashType* simulated_part(const std::string& type_name) {
    const std::string family = type_name.substr(0, type_name.find('/'));
    for (const sim::FlashType& part : sim::kFlashTypes)
        if (std::string(part.name).rfind(family, 0) == 0) return &part;
    return nullptr;
}

TEST(FlashDeviceTable, EveryRowFitsTheSocketTheBufferAndItsPart) {
    for (const Manufacturer<FlashType>& mfr : flash_manufacturers) {
        ASSERT_NE(std::memchr(mfr.name, '\0', sizeof mfr.name), nullptr);
        ASSERT_GT(mfr.types.size(), 0u);
        for (const FlashType& type : mfr.types) {
            SCOPED_TRACE(type.name);
            ASSERT_NE(std::memchr(type.name, '\0', sizeof type.name), nullptr);
            // Eight equal sectors, addressed by the nineteen address lines of the socket.
            EXPECT_EQ(type.size & (type.size - 1), 0u);
            EXPECT_EQ(type.size % 8, 0u);
            EXPECT_LE(type.size, 1u << kFlashAddressLines);
            const sim::FlashType* part = simulated_part(type.name);
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->size, type.size);
            EXPECT_GE(type.vcp * 100, part->vcc_min_mv);
            EXPECT_LE(type.vcp * 100, part->vcc_max_mv);
        }
    }
}

TEST(FlashDeviceTable, ValidationResetsIndexesOutsideTheTableAndSizesTheBuffer) {
    struct Case {
        uint16_t mfr, type;
        uint16_t valid_mfr, valid_type;
        uint32_t size;
    };
    const Case cases[] = {
        {0, 5, 0, 5, 0x80000},
        {1, 2, 1, 2, 0x80000},
        {1, 4, 1, 0, 0x20000},       // MXIC has three types
        {2, 1, 0, 1, 0x40000},       // only two manufacturers
        {0xFFFF, 0xFFFF, 0, 0, 0x20000},  // -1 from an old settings file
        {0, 6, 0, 0, 0x20000},
    };
    for (const Case& c : cases) {
        mfr_index = c.mfr;
        type_index = c.type;
        type_validate_and_size();
        EXPECT_EQ(mfr_index, c.valid_mfr) << c.mfr << "/" << c.type;
        EXPECT_EQ(type_index, c.valid_type) << c.mfr << "/" << c.type;
        EXPECT_EQ(buffer_size, c.size) << c.mfr << "/" << c.type;
        EXPECT_EQ(buffer_end, c.size - 1) << c.mfr << "/" << c.type;
        EXPECT_EQ(&selected_type(), &flash_manufacturers[c.valid_mfr].types[c.valid_type]);
    }
    buffer_reset();
}

}  // namespace
}  // namespace lw
