// HWTEST run on the headless console and the simulated programmer, with what a
// technician would see and measure at every key it waits for: the screen, the socket's
// pins and supplies, and the card accesses since the previous wait.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hwtest/hwtest.h"
#include "platform/console.h"
#include "sim/card.h"
#include "sim/socket.h"
#include "sim/store/last_run.h"
#include "tests/cardio/card_fixture.h"
#include "tests/support/harness.h"

namespace lw::test {

// One moment of the run: a key read, or the first poll after a key was read.
struct Moment {
    std::array<std::string, kScreenRows + 1> rows;   // rows 1..25 of the screen
    std::array<std::string, kScreenRows + 1> attrs;  // their attributes, a byte a cell
    std::array<sim::PinReading, sim::kSocketPins + 1> pins;  // socket pins 1..40
    sim::SupplyReadings supplies;
    int cursor_col = 0, cursor_row = 0;
    // At a wait: the card accesses since the previous wait, and the tests for a waiting
    // key (polls) made meanwhile.
    std::string accesses;
    int polls = 0;

    const sim::PinReading& pin(int socket_pin) const { return pins[socket_pin]; }
    // The pins whose holder is not the pull-up of a driver high, as "12 VHH switch".
    std::string held_apart() const {
        std::string text;
        for (int p = 1; p <= sim::kSocketPins; ++p)
            if (pins[p].held_by != "pull-up")
                text += (text.empty() ? "" : ", ") + std::to_string(p) + " " + pins[p].held_by;
        return text;
    }
};

class HwtestTest : public ::testing::Test {
protected:
    // HWTEST holds each step's state at its key waits, as its ProgramInfo declares.
    HwtestTest() { run.sim.set_holds_state(true); }
    void TearDown() override {
        console_set_wait_hook(nullptr);
        console_set_poll_hook(nullptr);
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

    // Types keys ("\r" is Enter, "\x1b" Esc) and runs hwtest to Q or the script's end;
    // every key read is recorded in waits, and in polls the first test for a waiting key
    // of a loop and the first after each key.
    int start(const std::string& keys = "") {
        run.keys.type(keys);
        return start_scripted();
    }
    int start_scripted() {
        run.sim.set_tracing(true);
        console_set_wait_hook([this] {
            // What the technician measures, the supplies settled, as start-up leaves it.
            run.sim.socket_left_to_user(sim::SimProgrammer::Left::key_wait);
            waits.push_back(moment());
            waits.back().accesses = card_accesses(run.sim.trace(), 0x2E0);
            waits.back().polls = polls_since_wait_;
            run.sim.clear_trace();
            polls_since_wait_ = 0;
        });
        console_set_poll_hook([this] {
            ++polls_since_wait_;
            const size_t left = run.keys.keys_left();
            if (left == keys_left_at_poll_) return;
            keys_left_at_poll_ = left;
            polls.push_back(moment());
        });
        return run.run(hwtest_main, "hwtest");
    }

    Moment moment() {
        Moment m;
        for (int row = 1; row <= kScreenRows; ++row) {
            m.rows[row] = screen_text(row);
            for (int col = 1; col <= kScreenCols; ++col)
                m.attrs[row].push_back(static_cast<char>(screen_cell(col, row).attr));
        }
        for (int pin = 1; pin <= sim::kSocketPins; ++pin)
            m.pins[pin] = {.volts = run.sim.pin_voltage(pin),
                           .level = run.sim.pin_level(pin),
                           .clock_hz = run.sim.socket().clock_hz(pin),
                           .held_by = run.sim.socket().holder(pin)};
        const sim::Card& card = run.sim.card();
        m.supplies = {.vcc = card.supply_volts(sim::Supply::Vcc),
                      .vhh = card.supply_volts(sim::Supply::Vhh),
                      .vop = card.supply_volts(sim::Supply::Vop)};
        m.cursor_col = where_x();
        m.cursor_row = where_y();
        return m;
    }

    // The waits whose screen row shows text at col.
    std::vector<const Moment*> waits_showing(int col, int row, const std::string& text) const {
        std::vector<const Moment*> found;
        for (const Moment& m : waits)
            if (m.rows[row].compare(col - 1, text.size(), text) == 0) found.push_back(&m);
        return found;
    }

    std::string text(int col, int row, int width) const { return run.text(col, row, width); }
    int attr(int col, int row) const { return run.attr(col, row); }
    // The screen shows expected at (col, row), every cell in attribute (when given).
    void expect_text(int col, int row, const std::string& expected, int attribute = -1) const {
        EXPECT_EQ(text(col, row, static_cast<int>(expected.size())), expected)
            << "at (" << col << ", " << row << ")";
        if (attribute < 0) return;
        for (int i = 0; i < static_cast<int>(expected.size()); ++i)
            EXPECT_EQ(attr(col + i, row), attribute) << "attribute at (" << col + i << ", " << row << ")";
    }
    // The same on a recorded moment's screen (text only).
    // and, when given, every cell of it in attribute.
    static void expect_row(const Moment& m, int col, int row, const std::string& expected,
                           int attribute = -1) {
        EXPECT_EQ(m.rows[row].substr(col - 1, expected.size()), expected) << "at (" << col << ", " << row << ")";
        if (attribute < 0) return;
        EXPECT_EQ(m.attrs[row].substr(col - 1, expected.size()),
                  std::string(expected.size(), static_cast<char>(attribute)))
            << "attributes at (" << col << ", " << row << ")";
    }

    ProgramRun run;
    std::vector<Moment> waits;
    std::vector<Moment> polls;

private:
    size_t keys_left_at_poll_ = ~size_t{0};
    int polls_since_wait_ = 0;
};

}  // namespace lw::test
