// Two program runs on one state directory: what the first run programs into the part,
// the second run finds in the socket, whatever its own default part.
#include <cstdio>

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/commands.h"
#include "flashsec/device.h"
#include "frontend/settings.h"
#include "platform/console.h"
#include "tests/sim/store_fixture.h"
#include "tests/support/harness.h"

namespace lw::sim::test {
namespace {

constexpr uint32_t kAddress = 0x1234;
constexpr uint8_t kDatum = 0x5A;

void power_as_am29f010() {
    card_reset();
    flash_bus_reset();
    mfr_index = 0;
    type_index = 3;  // Am29F010, 5.0 V
    type_validate_and_size();
    flash_power(1);
}

// Programs one byte, then waits for a key as the programs do between operations.
int program_one_byte(int, char**) {
    power_as_am29f010();
    int16_t ok = flash_program_byte(kAddress, kDatum);
    flash_power(0);
    get_key();
    return ok == 1 ? 0 : 1;
}

// Reads the byte back and shows it.
int show_one_byte(int, char**) {
    power_as_am29f010();
    flash_set_address(kAddress);
    flash_release_data();
    uint8_t byte = flash_read_cycle();
    flash_power(0);
    goto_xy(1, 1);
    cprintf("%02X", byte);
    get_key();
    return 0;
}

// A program run with the socket loaded from and saved to the store, as start-up
// does it: saved whenever the program waits for a key and when it ends.
int run_on_store(const std::string& dir, const char* default_part, ProgramMain main_fn,
                 std::string& screen) {
    lw::test::ProgramRun run;
    SocketSession session(dir, "test");
    std::string why;
    EXPECT_TRUE(session.load(default_part, why)) << why;
    session.insert_into(run.sim);
    console_set_wait_hook([&] { EXPECT_TRUE(session.save(run.sim, why)) << why; });
    run.keys.press(key::Enter);
    int status = run.run(main_fn, "test");
    console_set_wait_hook(nullptr);
    EXPECT_TRUE(session.save(run.sim, why)) << why;
    EXPECT_TRUE(run.sim.fault_log().empty()) << run.sim.fault_log().front().what;
    screen = run.text(1, 1, 2);
    return status;
}

TEST_F(StoreTest, ProgramRuns_TheSecondRunFindsWhatTheFirstProgrammed) {
    std::unique_ptr<Part> fresh = find_part_model("Am29F010")->create();
    save_part(*fresh);

    std::string screen;
    EXPECT_EQ(run_on_store(dir, "Am29F010", program_one_byte, screen), 0);
    SocketState after_first = load_ok();
    ASSERT_EQ(after_first.contents, SocketContents::Inserted);
    EXPECT_EQ(after_first.part->memories()[0].bytes[kAddress], kDatum);

    // A run whose own default is another type still finds the part in the socket.
    EXPECT_EQ(run_on_store(dir, "MX29F040", show_one_byte, screen), 0);
    EXPECT_EQ(screen, "5A");
}

TEST_F(StoreTest, ProgramRuns_TheDefaultPartProgrammedInOneRunStaysForTheNext) {
    std::string screen;
    EXPECT_EQ(run_on_store(dir, "Am29F010", program_one_byte, screen), 0);
    SocketState after_first = load_ok();
    ASSERT_EQ(after_first.contents, SocketContents::Inserted);
    EXPECT_EQ(after_first.part->type_name(), "Am29F010");
    EXPECT_EQ(run_on_store(dir, "Am29F010", show_one_byte, screen), 0);
    EXPECT_EQ(screen, "5A");
}

}  // namespace
}  // namespace lw::sim::test
