#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/buffer.h"
#include "platform/dos.h"
#include "tests/support/temp_dir.h"

namespace lw {
namespace {

// A scratch drive C: and a far heap of a chosen budget, with the buffer at its
// program-start state.
class BufferTest : public ::testing::Test {
protected:
    void SetUp() override { use_far_heap(1 << 20); }

    void TearDown() override {
        buffer_reset();
        unsetenv("LATCHWORK_FAR_HEAP");
        unsetenv("LATCHWORK_DRIVE_C");
        far_reset();
        drives_reset();
    }

    void use_far_heap(uint32_t bytes) {
        buffer_reset();
        setenv("LATCHWORK_DRIVE_C", drive_c.path().c_str(), 1);
        drives_reset();
        setenv("LATCHWORK_FAR_HEAP", std::to_string(bytes).c_str(), 1);
        far_reset();
    }

    std::string buffer_file() const { return drive_c.file("BUFF.TMP"); }

    std::vector<uint8_t> file_bytes() const {
        std::ifstream in(buffer_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void write_file(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(buffer_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static uint8_t pattern(uint32_t address) {
        return static_cast<uint8_t>(address * 7 + (address >> 8));
    }

    test::TempDir drive_c;
};

TEST_F(BufferTest, Reset_GivesProgramStartValuesAndNoBlock) {
    buffer_size = 0x80000;
    buffer_end = 5;
    checksum = 0x1234;
    buffer_reset();
    EXPECT_EQ(buffer_base, nullptr);
    EXPECT_EQ(buffer_size, 0x20000u);
    EXPECT_EQ(buffer_start, 0u);
    EXPECT_EQ(buffer_end, 0x1FFFFu);
    EXPECT_EQ(device_start, 0u);
    EXPECT_EQ(checksum, 0);
}

TEST_F(BufferTest, MemoryForm_ByAddressAndStreamReachTheBlockAndNoFile) {
    buffer_allocate_for_size();
    ASSERT_NE(buffer_base, nullptr);
    buffer_put(0x1FFFF, 0x5A);
    EXPECT_EQ(buffer_get(0x1FFFF), 0x5A);

    BufferStream* out = buffer_stream_open(true);
    ASSERT_NE(out, nullptr);
    for (uint32_t a = 0; a < 16; ++a) buffer_stream_put(out, a, pattern(a));
    buffer_stream_close(out);
    BufferStream* in = buffer_stream_open(false);
    ASSERT_NE(in, nullptr);
    for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(buffer_stream_get(in, a), pattern(a));
    EXPECT_EQ(buffer_stream_get(in, 0x1FFFF), 0x5A);
    buffer_stream_close(in);
    EXPECT_EQ(buffer_get(3), pattern(3));
    EXPECT_TRUE(buffer_file_open());
    EXPECT_FALSE(dos_exists(kBufferFile));
}

TEST_F(BufferTest, Resize_KeepsTheContentBelowTheSmallerSize) {
    buffer_allocate_for_size();
    ASSERT_NE(buffer_base, nullptr);
    for (uint32_t a = 0; a < 0x20000; ++a) buffer_put(a, pattern(a));

    buffer_size = 0x80000;
    buffer_allocate_for_size();
    ASSERT_NE(buffer_base, nullptr);
    EXPECT_EQ(far_available(), (1u << 20) - 0x80000);
    for (uint32_t a = 0; a < 0x20000; ++a) ASSERT_EQ(buffer_get(a), pattern(a)) << a;
    buffer_put(0x7FFFF, 0x11);
    EXPECT_EQ(buffer_get(0x7FFFF), 0x11);

    buffer_size = 0x10000;
    buffer_allocate_for_size();
    ASSERT_NE(buffer_base, nullptr);
    for (uint32_t a = 0; a < 0x10000; ++a) ASSERT_EQ(buffer_get(a), pattern(a)) << a;
}

TEST_F(BufferTest, FailedResize_KeepsTheOldBlockButSelectsTheFileForm) {
    use_far_heap(0x60000);
    buffer_allocate_for_size();
    ASSERT_NE(buffer_base, nullptr);
    buffer_put(0, 0x42);

    buffer_size = 0x80000;
    buffer_allocate_for_size();
    EXPECT_EQ(buffer_base, nullptr);
    EXPECT_EQ(far_available(), 0x60000u - 0x20000u) << "the old block stays allocated";
    buffer_put(0, 0x99);
    buffer_file_close();
    EXPECT_EQ(file_bytes(), std::vector<uint8_t>{0x99}) << "the file form is in force";

    // The kept block is what the next start-up resizes; it still holds its bytes.
    buffer_size = 0x40000;
    buffer_allocate_for_size();
    ASSERT_NE(buffer_base, nullptr);
    EXPECT_EQ(buffer_get(0), 0x42);
    EXPECT_EQ(far_available(), 0x60000u - 0x40000u);
}

TEST_F(BufferTest, NoFarMemory_EveryAccessGoesToTheFile) {
    use_far_heap(0x10000);
    buffer_allocate_for_size();
    ASSERT_EQ(buffer_base, nullptr);

    EXPECT_EQ(buffer_get(0), 0xFF) << "no file yet";
    EXPECT_FALSE(buffer_file_open());
    EXPECT_FALSE(dos_exists(kBufferFile)) << "a read must not create the file";

    buffer_put(4, 0xA5);
    EXPECT_TRUE(dos_exists(kBufferFile)) << "the first write creates the file";
    EXPECT_EQ(buffer_get(4), 0xA5);
    EXPECT_EQ(buffer_get(5), 0xFF) << "past the end of the file";
    buffer_put(1, 0x01);
    EXPECT_EQ(buffer_get(1), 0x01);
    EXPECT_EQ(buffer_get(4), 0xA5);
    buffer_file_close();
    std::vector<uint8_t> bytes = file_bytes();
    ASSERT_EQ(bytes.size(), 5u);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[4], 0xA5);
}

TEST_F(BufferTest, FileForm_AlternatingReadsAndWritesOnTheSharedHandleStayCoherent) {
    use_far_heap(0);
    buffer_allocate_for_size();
    ASSERT_EQ(buffer_base, nullptr);
    write_file(std::vector<uint8_t>(64, 0xEE));
    ASSERT_TRUE(buffer_file_open());
    for (uint32_t a = 0; a < 64; ++a) {
        EXPECT_EQ(buffer_get(a), 0xEE);
        buffer_put(a, pattern(a));
        EXPECT_EQ(buffer_get(a), pattern(a));
        if (a > 0) {
            EXPECT_EQ(buffer_get(a - 1), pattern(a - 1));
        }
    }
    buffer_file_close();
    std::vector<uint8_t> bytes = file_bytes();
    ASSERT_EQ(bytes.size(), 64u);
    for (uint32_t a = 0; a < 64; ++a) EXPECT_EQ(bytes[a], pattern(a));
}

TEST_F(BufferTest, FileFormWriteStream_RecreatesTheFileWithExactlyTheBytesWritten) {
    use_far_heap(0);
    buffer_allocate_for_size();
    write_file(std::vector<uint8_t>(1000, 0x00));
    BufferStream* out = buffer_stream_open(true);
    ASSERT_NE(out, nullptr);
    for (uint32_t a = 0; a < 100; ++a) buffer_stream_put(out, a, pattern(a));
    buffer_stream_close(out);
    std::vector<uint8_t> bytes = file_bytes();
    ASSERT_EQ(bytes.size(), 100u);
    for (uint32_t a = 0; a < 100; ++a) EXPECT_EQ(bytes[a], pattern(a));
}

TEST_F(BufferTest, FileFormReadStream_GivesFFPastTheEndAndFailsWithoutAFile) {
    use_far_heap(0);
    buffer_allocate_for_size();
    EXPECT_EQ(buffer_stream_open(false), nullptr);

    write_file({1, 2, 3});
    BufferStream* in = buffer_stream_open(false);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(buffer_stream_get(in, 0), 1);
    EXPECT_EQ(buffer_stream_get(in, 1), 2);
    EXPECT_EQ(buffer_stream_get(in, 2), 3);
    EXPECT_EQ(buffer_stream_get(in, 3), 0xFF);
    EXPECT_EQ(buffer_stream_get(in, 4), 0xFF);
    buffer_stream_close(in);
}

TEST_F(BufferTest, FileFormStream_SeesWhatTheSharedHandleWroteAndTheReverse) {
    use_far_heap(0);
    buffer_allocate_for_size();
    buffer_put(0, 0x10);
    buffer_put(1, 0x20);
    // No close in between: opening the stream must not lose the shared handle's bytes.
    BufferStream* in = buffer_stream_open(false);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(buffer_stream_get(in, 0), 0x10);
    EXPECT_EQ(buffer_stream_get(in, 1), 0x20);
    buffer_stream_close(in);

    BufferStream* out = buffer_stream_open(true);
    ASSERT_NE(out, nullptr);
    buffer_stream_put(out, 0, 0x77);
    buffer_stream_close(out);
    EXPECT_EQ(buffer_get(0), 0x77);
    EXPECT_EQ(buffer_get(1), 0xFF) << "the write stream re-created the file";
}

TEST_F(BufferTest, FileForm_WriteBeyondTheEndExtendsTheFile) {
    use_far_heap(0);
    buffer_allocate_for_size();
    write_file({9});
    buffer_put(0x7FFFF, 0x3C);
    buffer_file_close();
    EXPECT_EQ(file_bytes().size(), 0x80000u);
    EXPECT_EQ(buffer_get(0), 9);
    EXPECT_EQ(buffer_get(0x7FFFF), 0x3C);
}

}  // namespace
}  // namespace lw
