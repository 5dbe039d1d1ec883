#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "frontend/buffer.h"
#include "sim/part.h"
#include "tests/flashsec/shell_fixture.h"

namespace lw::test {
namespace {

constexpr uint32_t k512K = 0x80000;

// FLASHSEC with an Am29F040 selected and in the socket, and a far heap too small for it
// unless a test says otherwise.
class ShortFarHeap : public FlashsecShellTest {
protected:
    void SetUp() override {
        setenv("LATCHWORK_FAR_HEAP", "0x60000", 1);  // 384 KB
        write_settings("E\r\n0\r\n5\r\n0\r\n0\r\n");
        const sim::PartModel* model = sim::find_part_model("Am29F040");
        ASSERT_NE(model, nullptr);
        run.sim.insert(model->create());
    }
    void TearDown() override {
        unsetenv("LATCHWORK_FAR_HEAP");
        FlashsecShellTest::TearDown();
    }

    std::vector<uint8_t>& part_flash() { return run.sim.part()->memories().at(0).bytes; }

    std::string buffer_file() const { return run.drive_c.file("BUFF.TMP"); }
    std::vector<uint8_t> buffer_file_bytes() const {
        std::ifstream in(buffer_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static uint8_t pattern(uint32_t address) {
        return static_cast<uint8_t>((address >> 3) ^ (address * 13));
    }
};

// Runs over the whole 512 KB part.
using SlowShortFarHeap = ShortFarHeap;

TEST_F(ShortFarHeap, TargetZoneStillCoversThe512KPart) {
    start();
    EXPECT_EQ(buffer_base, nullptr) << "the file form is in force";
    expect_text(41, 2, "*TYPE: Am29F040", 0x1F);
    expect_text(42, 7, "       end   addr.: 7FFFF", 0x1F);
    expect_text(1, 23, "Buffer size      : 512K bytes", 0x3F);
    expect_text(1, 24, "Buffer structure : C:\\BUFF.TMP", 0x3F);
}

TEST_F(SlowShortFarHeap, ReadStoresThePartInBuffTmp) {
    std::vector<uint8_t>& flash = part_flash();
    ASSERT_EQ(flash.size(), k512K);
    for (uint32_t a = 0; a < k512K; ++a) flash[a] = pattern(a);

    start("RY\r");
    std::vector<uint8_t> stored = buffer_file_bytes();
    ASSERT_EQ(stored.size(), k512K);
    for (uint32_t a = 0; a < k512K; ++a) ASSERT_EQ(stored[a], pattern(a)) << a;
    expect_text(72, 9, " 7FFFF ", 0x1F);
}

TEST_F(SlowShortFarHeap, VerifyComparesWithBuffTmpAndTakesFFPastItsEnd) {
    const std::vector<uint8_t> data = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
    {
        std::ofstream out(buffer_file(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    std::vector<uint8_t>& flash = part_flash();
    std::copy(data.begin(), data.end(), flash.begin());  // the rest stays erased (0xFF)

    start("VY");
    expect_text(42, 15, " OK !", 0x3F);
    EXPECT_EQ(buffer_file_bytes(), data) << "a verify only reads the file";

    ProgramRun mismatch;
    setenv("LATCHWORK_FAR_HEAP", "0x60000", 1);
    put_settings(mismatch, "E\r\n0\r\n5\r\n0\r\n0\r\n");
    {
        std::ofstream out(mismatch.drive_c.file("BUFF.TMP"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    mismatch.sim.insert(sim::find_part_model("Am29F040")->create());
    std::vector<uint8_t>& other = mismatch.sim.part()->memories().at(0).bytes;
    std::copy(data.begin(), data.end(), other.begin());
    other[3] = 0x00;
    run_program(mismatch, "VY");
    EXPECT_EQ(mismatch.text(42, 15, 24), " VERIFY ERROR ! at 00003");
    expect_no_faults(mismatch);
}

TEST_F(ShortFarHeap, EnoughFarMemoryKeepsThe512KBufferInMemory) {
    setenv("LATCHWORK_FAR_HEAP", "0x100000", 1);
    start();
    EXPECT_NE(buffer_base, nullptr);
    expect_text(42, 7, "       end   addr.: 7FFFF", 0x1F);
}

}  // namespace
}  // namespace lw::test
