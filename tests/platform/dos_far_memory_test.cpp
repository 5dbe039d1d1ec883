// Far memory: the budget from the environment, resizing, and failures that keep blocks.
#include <cstring>

#include "tests/platform/dos_fixture.h"

namespace lw::test {
namespace {

class FarMemory : public DosTest {
protected:
    void budget(const char* value) {
        set_env("LATCHWORK_FAR_HEAP", value);
        far_reset();
    }
};

TEST_F(FarMemory, Budget_ReadsDecimalHexAndSuffixes) {
    struct Case {
        const char* value;
        uint32_t bytes;
    };
    const Case cases[] = {
        {nullptr, 1048576}, {"", 1048576},      {"4096", 4096},      {"0x1000", 4096},
        {"64K", 65536},     {"2M", 2097152},    {"0x10k", 16384},    {"lots", 1048576},
        {"12Q", 1048576},   {"0", 0},           {"99999M", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        budget(c.value);
        EXPECT_EQ(far_available(), c.bytes) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(FarMemory, RequestOverTheRemainingBudget_Fails) {
    budget("1000");
    uint8_t* first = far_alloc(600);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(far_available(), 400u);
    EXPECT_EQ(far_alloc(401), nullptr);
    uint8_t* second = far_alloc(400);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(far_available(), 0u);
    EXPECT_EQ(far_alloc(1), nullptr);
    far_free(first);
    EXPECT_EQ(far_available(), 600u);
    far_free(second);
    far_free(nullptr);
    EXPECT_EQ(far_available(), 1000u);
}

TEST_F(FarMemory, Realloc_KeepsTheCommonPrefix) {
    budget("64K");
    uint8_t* block = far_alloc(16);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
    block = far_realloc(block, 32768);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0xA0 + i);
    EXPECT_EQ(far_available(), 65536u - 32768u);
    block = far_realloc(block, 8);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0xA0 + i);
    EXPECT_EQ(far_available(), 65536u - 8u);
    far_free(block);
}

TEST_F(FarMemory, FailedRealloc_LeavesTheOldBlockValidAndCounted) {
    budget("1000");
    uint8_t* block = far_alloc(600);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 600);
    EXPECT_EQ(far_realloc(block, 1001), nullptr);
    EXPECT_EQ(far_realloc(block, 0), nullptr);
    EXPECT_EQ(far_available(), 400u);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(block[i], 0x5A);
    block[599] = 1;  // still ours to write
    uint8_t* grown = far_realloc(block, 1000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[599], 1);
    EXPECT_EQ(far_available(), 0u);
    far_free(grown);
}

TEST_F(FarMemory, Reset_FreesEveryBlockAndRereadsTheBudget) {
    budget("4K");
    ASSERT_NE(far_alloc(1000), nullptr);
    ASSERT_NE(far_realloc(nullptr, 1000), nullptr);
    EXPECT_EQ(far_available(), 4096u - 2000u);
    set_env("LATCHWORK_FAR_HEAP", "8K");
    far_reset();
    EXPECT_EQ(far_available(), 8192u);
    EXPECT_EQ(far_alloc(0), nullptr);
}

}  // namespace
}  // namespace lw::test
