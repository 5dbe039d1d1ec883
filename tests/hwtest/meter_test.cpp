// The technician's meter: the socket as HWTEST leaves it at a step, published to the
// store as start-up does at every key wait, read back with latchsim probe.
#include <sstream>

#include "sim/store.h"
#include "tests/hwtest/hwtest_fixture.h"
#include "tests/support/env_guard.h"
#include "tools/latchsim/latchsim_cli.h"

namespace lw::test {
namespace {

class Meter : public HwtestTest {
protected:
    Meter() { env.set("LATCHWORK_SIM_DIR", dir.path().c_str()); }

    // Runs hwtest to the end of keys with the socket published at every key it waits
    // for, as start-up does.
    void run_published(const std::string& keys) {
        sim::SocketSession session(dir.path(), "hwtest");
        std::string why;
        EXPECT_TRUE(session.load(nullptr, why)) << why;
        run.keys.type(keys);
        console_set_wait_hook([&] {
            run.sim.socket_left_to_user(sim::SimProgrammer::Left::key_wait);
            EXPECT_TRUE(session.save(run.sim, why)) << why;
        });
        run.run(hwtest_main, "hwtest");
        console_set_wait_hook(nullptr);
    }
    // latchsim probe of one pin, or of every pin (0).
    static std::string probe(int pin = 0) {
        const std::string pin_text = std::to_string(pin);
        const char* argv[] = {"latchsim", "probe", pin_text.c_str()};
        std::ostringstream out, err;
        EXPECT_EQ(latchsim_main(pin ? 3 : 2, argv, out, err), kLatchsimOk) << err.str();
        return out.str();
    }

    TempDir dir;
    EnvGuard env;
};

TEST_F(Meter, ProbeReadsTheVhhPinTestsPinAt12V) {
    run_published("HSSSS");
    EXPECT_EQ(probe(13), "pin 13: 12.00 V high, held by VHH switch\n");
    const std::string all = probe();
    EXPECT_NE(all.find("socket pins as hwtest last left them"), std::string::npos) << all;
    EXPECT_NE(all.find("supplies at the board connector: VCC 5.60 V, VHH 12.60 V, VOP 0.60 V"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\n  13   12.00  high             VHH switch\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\n  20    0.00  low              ground\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\n  14    5.00  high             pull-up\n"), std::string::npos) << all;
}

TEST_F(Meter, ProbeReadsTheVoltageAdjustmentsSupplies) {
    run_published("V");
    const std::string all = probe();
    EXPECT_NE(all.find("supplies at the board connector: VCC 8.00 V, VHH 15.30 V, VOP 25.50 V"),
              std::string::npos)
        << all;
}

TEST_F(Meter, ProbeReadsTheOscillatorAsAFrequency) {
    run_published("X" + std::string(10, 'S'));
    EXPECT_EQ(probe(2), "pin 2: 2.50 V high, held by oscillator 2.00 MHz\n");
    EXPECT_EQ(probe(3), "pin 3: 0.00 V low, open\n");
}

}  // namespace
}  // namespace lw::test
