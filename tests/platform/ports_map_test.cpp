// The PC's port map (what answers which port) and the printer ports through ppdev: the
// kernel's list of printer ports, and the reasons given when none can be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/ports.h"

namespace lw {
namespace {

TEST(PortMap, EachPortBelongsToTheUseThatAnswersIt) {
    constexpr auto card = PortUse::Card, timer = PortUse::Timer, printer = PortUse::Printer;
    const std::pair<uint16_t, std::optional<PortUse>> cases[] = {
        {0x1FF, {}},      {0x200, card},    {0x2E0, card},    {0x2E2, card},
        {0x2FF, card},    {0x300, {}},      {0x270, card},    {0x272, card},
        {0x277, card},    {0x278, printer}, {0x27A, printer}, {0x27B, card},
        {0x378, printer}, {0x37A, printer}, {0x37B, {}},      {0x3BC, printer},
        {0x3BE, printer}, {0x3BF, {}},      {0x42, timer},    {0x43, timer},
        {0x41, {}},       {0x61, timer},    {0x60, {}},       {0x80, {}},
    };
    for (auto [port, use] : cases) {
        const PortRange* range = port_range(port);
        EXPECT_EQ(range ? std::optional(range->use) : std::nullopt, use) << std::hex << port;
    }
}

// Every card base the DIP switches select has its index and data port in the card
// window, and none of them is a printer port.
TEST(PortMap, EveryCardBaseAndItsDataPortAreTheCards) {
    for (uint16_t base = 0x200; base <= 0x2F0; base += 0x10)
        for (uint16_t port : {base, static_cast<uint16_t>(base + 2)}) {
            ASSERT_NE(port_range(port), nullptr) << std::hex << port;
            EXPECT_EQ(port_range(port)->use, PortUse::Card) << std::hex << port;
        }
}

class PpdevTest : public ::testing::Test {
protected:
    PpdevTest() {
        char pattern[] = "/tmp/latchwork-parport-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~PpdevTest() override { std::filesystem::remove_all(dir); }
    // Lists parportN at base (decimal, then the upper base, as the kernel writes it).
    void list(int n, unsigned base) const {
        std::filesystem::create_directories(dir + "/parport" + std::to_string(n));
        std::ofstream(dir + "/parport" + std::to_string(n) + "/base-addr")
            << base << "\t" << base + 0x400 << "\n";
    }
    std::string dir;
};

TEST_F(PpdevTest, ParportAt_FindsTheDeviceTheKernelListsAtABase) {
    list(0, 0x378);
    list(2, 0x278);
    EXPECT_EQ(parport_at(dir, 0x378), 0);
    EXPECT_EQ(parport_at(dir, 0x278), 2);
    EXPECT_EQ(parport_at(dir, 0x3BC), -1);
    EXPECT_EQ(parport_at(dir + "/missing", 0x378), -1);
}

TEST_F(PpdevTest, NoPrinterPortListed_IsRefusedNamingTheBasesAndTheModule) {
    std::string why;
    EXPECT_EQ(open_ppdev_ports("LATCHWORK_LPT=ppdev", why, {.proc_dir = dir}), nullptr);
    EXPECT_EQ(why, "LATCHWORK_LPT=ppdev: the kernel lists no printer port at 0x278-0x27A, "
                   "0x378-0x37A, 0x3BC-0x3BE (" + dir + "; is the parport_pc module loaded?)");
}

TEST_F(PpdevTest, ListedPortWithoutItsDevice_IsRefusedNamingTheDevice) {
    list(7, 0x3BC);
    std::string why;
    std::unique_ptr<PortBus> bus =
        open_ppdev_ports("LATCHWORK_LPT=ppdev", why, {.proc_dir = dir, .dev_dir = dir + "/dev"});
    ASSERT_NE(bus, nullptr) << why;
    EXPECT_FALSE(bus->claim(0x3BC, why));
    EXPECT_EQ(why, "cannot open " + dir + "/dev/parport7 for the printer port at 0x3BC: No such file or directory");
}

}  // namespace
}  // namespace lw
