// Shared test setup for the card library: a simulated programmer on the port bus with
// its accesses traced, a trace reader, and a minimal part whose pins a test drives.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "sim/programmer.h"
#include "sim/socket.h"

namespace lw::test {

// A supply reaches a new level over some tens of microseconds: lets it settle.
inline void settle_supplies(sim::SimProgrammer& sim) {
    sim.clock().advance(sim::Socket::kSupplySettledUs);
}

// Register names for trace strings: "TTL4", "VCC1", "OTHER", "VCC_LEVEL", ...
inline std::string register_name(uint8_t code) {
    struct Group {
        uint8_t base;
        int latches;
        const char* name;
    };
    static constexpr Group kGroups[] = {
        {0xE0, 5, "TTL"}, {0xE8, 5, "VOP"}, {0xED, 2, "VCC"}, {0xF0, 5, "VHH"}, {0xF5, 2, "VHHC"}};
    for (const Group& g : kGroups)
        if (code >= g.base && code < g.base + g.latches) return g.name + std::to_string(code - g.base);
    switch (code) {
    case 0xE5: return "VOP_LEVEL";
    case 0xE6: return "VHH_LEVEL";
    case 0xE7: return "VCC_LEVEL";
    case 0xEF: return "OTHER";
    case 0xF7: return "USER";
    case 0xF8: return "IDENT";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02X", code);
    return text;
}

// The card accesses of a trace as one line: "VCC1=20" for an index write followed by
// a data write, "TTL0?FF" for an index write followed by a data read, "E4" for an index
// write alone; any other port access as "out 2E1=00" or "in 2E1?FF".
inline std::string card_accesses(const std::vector<sim::PortAccess>& trace, uint16_t base) {
    std::string out;
    auto add = [&](const std::string& item) {
        if (!out.empty()) out += ' ';
        out += item;
    };
    char text[32];
    for (size_t i = 0; i < trace.size(); ++i) {
        const sim::PortAccess& a = trace[i];
        if (a.write && a.port == base) {
            std::string item = register_name(a.value);
            if (i + 1 < trace.size() && trace[i + 1].port == base + 2) {
                const sim::PortAccess& d = trace[++i];
                std::snprintf(text, sizeof text, "%c%02X", d.write ? '=' : '?', d.value);
                item += text;
            }
            add(item);
        } else {
            std::snprintf(text, sizeof text, "%s %X%c%02X", a.write ? "out" : "in", a.port,
                          a.write ? '=' : '?', a.value);
            add(text);
        }
    }
    return out;
}

class CardFixture : public ::testing::Test {
protected:
    explicit CardFixture(sim::SimProgrammer::Options options = {}) : sim(options) {
        card_reset();
        ports_set(&sim);
        clock_set(&sim.clock());
        sim.set_tracing(true);
    }
    ~CardFixture() override {
        ports_set(nullptr);
        clock_set(nullptr);
    }
    // The card accesses since the previous call.
    std::string accesses() {
        std::string text = card_accesses(sim.trace(), io_base);
        sim.clear_trace();
        return text;
    }

    sim::SimProgrammer sim;
};

// A part that does what the test tells it: drives pins, counts notifications, states
// absolute maximum ratings.
class TestPart : public sim::Part {
public:
    explicit TestPart(int pin_count = 8) : pin_count_(pin_count) {}
    const std::string& type_name() const override { return name_; }
    int pin_count() const override { return pin_count_; }
    void attach(sim::PartPins* pins) override { pins_ = pins; }
    void pins_changed(sim::PinMask changed) override {
        ++changes;
        last_changed = changed;
        if (on_change) on_change(*this);
    }
    void update() override {
        ++updates;
        if (on_update) on_update(*this);
    }
    double max_voltage(int part_pin) const override {
        auto it = max_volts.find(part_pin);
        return it == max_volts.end() ? 7.0 : it->second;
    }
    std::vector<sim::Memory>& memories() override { return memories_; }
    std::map<std::string, std::string> state() const override { return {}; }
    bool set_state(const std::string&, const std::string&) override { return false; }
    bool damaged() const override { return damaged_; }
    void set_damaged(bool damaged) override { damaged_ = damaged; }
    sim::PartFaults& faults() override { return faults_; }
    bool dirty() const override { return false; }
    void clear_dirty() override {}

    sim::PartPins& pins() { return *pins_; }
    bool attached() const { return pins_ != nullptr; }

    int changes = 0;
    sim::PinMask last_changed = 0;  // the part pins the last notification named
    int updates = 0;
    std::function<void(TestPart&)> on_change;
    std::function<void(TestPart&)> on_update;
    std::map<int, double> max_volts;  // part pin -> rating (7 V unless set)

private:
    std::string name_ = "TESTPART";
    int pin_count_;
    sim::PartPins* pins_ = nullptr;
    std::vector<sim::Memory> memories_;
    sim::PartFaults faults_;
    bool damaged_ = false;
};

}  // namespace lw::test
