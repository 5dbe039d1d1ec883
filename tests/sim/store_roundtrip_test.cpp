// What the store keeps comes back as it was saved: part, memories, non-volatile state,
// damage, faults, card settings and broken drivers, and the three kinds of socket.
#include "tests/sim/store_fixture.h"

namespace lw::sim::test {
namespace {

TEST_F(StoreTest, RoundTrip_KeepsPartMemoriesStateDamageFaultsAndCard) {
    std::unique_ptr<Part> part = patterned_part("Am29F010", 3);
    ASSERT_TRUE(part->set_state("protect", "10000101"));
    part->set_damaged(true);
    PartFaults& faults = part->faults();
    faults.dead = true;
    faults.busy_stuck = true;
    faults.weak_cells = {0x10, 0x1FFFF, 7};
    faults.weak_rate = 0.125;
    faults.weak_seed = 99;
    faults.flip_rate = 1e-6;
    faults.flip_seed = 4000000000u;
    faults.protected_sectors = 1u << 6;
    const CardFaults broken{.stuck_low = pin_bit(12), .stuck_high = pin_bit(3),
                            .switches_open = pin_bit(7) | pin_bit(40)};
    save_part(*part, {.base = 0x250, .board = Board::PcBased, .faults = broken});

    SocketState loaded = load_ok();
    ASSERT_EQ(loaded.contents, SocketContents::Inserted);
    ASSERT_NE(loaded.part, nullptr);
    EXPECT_EQ(loaded.part->type_name(), "Am29F010");
    EXPECT_EQ(loaded.part->memories()[0].bytes, part->memories()[0].bytes);
    EXPECT_EQ(loaded.part->state(), part->state());
    EXPECT_TRUE(loaded.part->damaged());
    EXPECT_FALSE(loaded.part->dirty());  // as saved: nothing left to save
    const PartFaults& got = loaded.part->faults();
    EXPECT_TRUE(got.dead);
    EXPECT_TRUE(got.busy_stuck);
    EXPECT_EQ(got.weak_cells, faults.weak_cells);
    EXPECT_EQ(got.weak_rate, 0.125);
    EXPECT_EQ(got.weak_seed, 99u);
    EXPECT_EQ(got.flip_rate, 1e-6);
    EXPECT_EQ(got.flip_seed, 4000000000u);
    EXPECT_EQ(got.protected_sectors, 1u << 6);
    EXPECT_EQ(loaded.card.base, 0x250);
    EXPECT_EQ(loaded.card.board, Board::PcBased);
    EXPECT_EQ(loaded.card.faults, broken);
}

TEST_F(StoreTest, RoundTrip_ImagesAreRawBinaryFilesNamedInAReadableIni) {
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    save_part(*part);
    std::string ini = read("socket.ini");
    EXPECT_NE(ini.find("part = Am29F010"), std::string::npos) << ini;
    EXPECT_NE(ini.find("base = 0x2E0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("board = kavro7"), std::string::npos) << ini;
    EXPECT_NE(ini.find("protect = 00000000"), std::string::npos) << ini;
    std::string image = read(image_of("flash"));
    const std::vector<uint8_t>& bytes = part->memories()[0].bytes;
    EXPECT_EQ(image, std::string(bytes.begin(), bytes.end()));
}

TEST_F(StoreTest, RoundTrip_ASecondSaveLeavesOnlyItsOwnImages) {
    std::unique_ptr<Part> first = patterned_part("Am29F010", 1);
    save_part(*first);
    std::string first_image = image_of("flash");
    std::unique_ptr<Part> second = patterned_part("Am29F010", 2);
    save_part(*second);
    EXPECT_NE(image_of("flash"), first_image);
    EXPECT_EQ(files(), (std::vector<std::string>{image_of("flash"), "lock", "socket.ini"}));
    EXPECT_EQ(load_ok().part->memories()[0].bytes, second->memories()[0].bytes);

    std::string why;
    ASSERT_TRUE(store_save(dir, SocketContents::Empty, {}, nullptr, why)) << why;
    EXPECT_EQ(files(), (std::vector<std::string>{"lock", "socket.ini"}));
}

TEST_F(StoreTest, Contents_NothingSavedIsTheDefaultSocketWithTheDefaultCard) {
    SocketState state = load_ok();
    EXPECT_EQ(state.contents, SocketContents::Default);
    EXPECT_EQ(state.part, nullptr);
    EXPECT_EQ(state.card.base, 0x2E0);
    EXPECT_EQ(state.card.board, Board::Kavro7);
    EXPECT_FALSE(std::filesystem::exists(dir));  // loading creates nothing
}

TEST_F(StoreTest, Contents_DefaultAndEmptyStayApartWithTheirCardSettings) {
    for (SocketContents contents : {SocketContents::Default, SocketContents::Empty}) {
        std::string why;
        ASSERT_TRUE(store_save(dir, contents, {.base = 0x200, .board = Board::PcBased}, nullptr, why))
            << why;
        SocketState state = load_ok();
        EXPECT_EQ(state.contents, contents);
        EXPECT_EQ(state.part, nullptr);
        EXPECT_EQ(state.card.base, 0x200);
        EXPECT_EQ(state.card.board, Board::PcBased);
    }
}

TEST_F(StoreTest, Save_RefusesWhatCouldNotBeLoadedBack) {
    std::string why;
    EXPECT_FALSE(store_save(dir, SocketContents::Inserted, {}, nullptr, why));
    EXPECT_FALSE(why.empty());
    std::unique_ptr<Part> part = patterned_part("Am29F010");
    why.clear();
    EXPECT_FALSE(store_save(dir, SocketContents::Inserted, {.base = 0x2E8}, part.get(), why));
    EXPECT_NE(why.find("0x2E8"), std::string::npos) << why;
}

TEST(StoreDir, FollowsSimDirThenXdgStateHomeThenHome) {
    struct Case {
        const char* sim_dir;
        const char* state_home;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/sim", "/state", "/home/u", "/x/sim"},
        {nullptr, "/state", "/home/u", "/state/latchwork/sim"},
        {"", "", "/home/u", "/home/u/.local/state/latchwork/sim"},
    };
    const char* names[] = {"LATCHWORK_SIM_DIR", "XDG_STATE_HOME", "HOME"};
    std::vector<std::pair<bool, std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.emplace_back(value != nullptr, value ? value : "");
    }
    for (const Case& c : cases) {
        const char* values[] = {c.sim_dir, c.state_home, c.home};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) setenv(names[i], values[i], 1);
            else unsetenv(names[i]);
        }
        EXPECT_EQ(store_dir(), c.expected);
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i].first) setenv(names[i], saved[i].second.c_str(), 1);
        else unsetenv(names[i]);
    }
}

TEST(CardSettings, BaseIsTwoHundredToTwoF0InStepsOfSixteen) {
    EXPECT_TRUE(card_base_valid(0x200));
    EXPECT_TRUE(card_base_valid(0x2E0));
    EXPECT_TRUE(card_base_valid(0x2F0));
    EXPECT_FALSE(card_base_valid(0x1F0));
    EXPECT_FALSE(card_base_valid(0x300));
    EXPECT_FALSE(card_base_valid(0x208));
    Board board = Board::Kavro7;
    EXPECT_TRUE(board_from_name("pcbased", board));
    EXPECT_EQ(board, Board::PcBased);
    EXPECT_STREQ(board_name(board), "pcbased");
    EXPECT_FALSE(board_from_name("KAVRO-7", board));
}

}  // namespace
}  // namespace lw::sim::test
