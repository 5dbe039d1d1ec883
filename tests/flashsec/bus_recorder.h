// A 32-pin part for bus tests: it decodes the standard byte-wide flash pinout the way a
// chip does (address on the later falling edge of WE#/CE#, data on the earlier rising
// edge; outputs while CE# and OE# are low and WE# high) and keeps a compact log of the
// cycles it saw: "W555:AA" for a write, "R555" for a read, repeats as "R555*3".
// Reads are answered from a script of values, then with a fixed value.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/part.h"

namespace lw::test {

class BusRecorder : public sim::Part {
public:
    // Datasheet pin of each address line A0..A18 and data line DQ0..DQ7.
    static constexpr int kAddressPin[19] = {12, 11, 10, 9,  8,  7,  6, 5,  27, 26,
                                            23, 25, 4,  28, 29, 3,  2, 30, 1};
    static constexpr int kDataPin[8] = {13, 14, 15, 17, 18, 19, 20, 21};
    static constexpr int kCE = 22, kOE = 24, kWE = 31, kVCC = 32;
    static constexpr double kPoweredVolts = 2.7;

    std::deque<uint8_t> answers;  // values of the next reads, in order
    uint8_t idle_answer = 0xFF;   // once the script is used up
    bool busy_forever = false;    // then DQ6 toggles on every read, DQ5 stays 0
    // Successive reads at one address, ahead of the rest (a cell that changes).
    std::map<unsigned, std::deque<uint8_t>> reads_at;

    const std::string& type_name() const override { return name_; }
    int pin_count() const override { return 32; }
    void attach(sim::PartPins* pins) override {
        pins_ = pins;
        was_writing_ = was_reading_ = false;
    }

    void pins_changed(sim::PinMask) override {
        if (!pins_) return;
        bool writing = false, reading = false;
        // Without VCC the part sees no cycles (the card starts with every latch low).
        if (pins_->voltage(kVCC) >= kPoweredVolts) sample_controls(writing, reading);
        if (writing && !was_writing_) write_address_ = address();
        if (!writing && was_writing_) add(format("W%X:%02X", write_address_, data()));
        if (reading && !was_reading_) {
            const unsigned at = address();
            add(format("R%X", at));
            uint8_t value = idle_answer;
            if (busy_forever) value = (toggle_ ^= 0x40);
            if (!answers.empty()) {
                value = answers.front();
                answers.pop_front();
            } else if (auto cell = reads_at.find(at); cell != reads_at.end() && !cell->second.empty()) {
                value = cell->second.front();
                cell->second.pop_front();
            }
            for (int bit = 0; bit < 8; ++bit) pins_->drive(kDataPin[bit], (value >> bit) & 1);
        }
        if (!reading && was_reading_)
            for (int pin : kDataPin) pins_->drive(pin, -1);
        was_writing_ = writing;
        was_reading_ = reading;
    }

    // The cycles seen so far, runs of one token folded into "token*n".
    std::string log() const {
        std::string text;
        for (size_t i = 0; i < tokens_.size();) {
            size_t run = 1;
            while (i + run < tokens_.size() && tokens_[i + run] == tokens_[i]) ++run;
            if (!text.empty()) text += ' ';
            text += tokens_[i];
            if (run > 1) text += "*" + std::to_string(run);
            i += run;
        }
        return text;
    }
    void clear_log() { tokens_.clear(); }
    size_t cycles() const { return tokens_.size(); }

    std::vector<sim::Memory>& memories() override { return memories_; }
    std::map<std::string, std::string> state() const override { return {}; }
    bool set_state(const std::string&, const std::string&) override { return false; }
    bool damaged() const override { return false; }
    void set_damaged(bool) override {}
    sim::PartFaults& faults() override { return faults_; }
    bool dirty() const override { return false; }
    void clear_dirty() override {}

private:
    static std::string format(const char* pattern, unsigned a, unsigned b = 0) {
        char text[32];
        std::snprintf(text, sizeof text, pattern, a, b);
        return text;
    }
    void sample_controls(bool& writing, bool& reading) const {
        const bool ce = pins_->level(kCE), oe = pins_->level(kOE), we = pins_->level(kWE);
        writing = !ce && !we;
        reading = !ce && !oe && we;
    }
    unsigned address() const {
        unsigned value = 0;
        for (int line = 0; line < 19; ++line)
            if (pins_->level(kAddressPin[line])) value |= 1u << line;
        return value;
    }
    unsigned data() const {
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (pins_->level(kDataPin[bit])) value |= 1u << bit;
        return value;
    }
    void add(std::string token) { tokens_.push_back(std::move(token)); }

    std::string name_ = "bus recorder";
    sim::PartPins* pins_ = nullptr;
    bool was_writing_ = false, was_reading_ = false;
    unsigned write_address_ = 0;
    uint8_t toggle_ = 0;
    std::vector<std::string> tokens_;
    std::vector<sim::Memory> memories_;
    sim::PartFaults faults_;
};

}  // namespace lw::test

#include <gtest/gtest.h>

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "frontend/buffer.h"
#include "frontend/settings.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "sim/programmer.h"

namespace lw::test {

// A test name made of text: letters and digits kept, anything else an underscore.
inline std::string test_name_of(const std::string& text) {
    std::string name;
    for (char ch : text) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

// The table's name of a type, for the test listing.
inline const char* type_name_of(uint16_t mfr, uint16_t type) {
    return flash_manufacturers[mfr].types[type].name;
}

// A simulated programmer with a BusRecorder in the socket, installed as the port bus
// and the clock, with the card library and the bus state at their program start.
class BusBench : public testing::Test {
protected:
    void SetUp() override {
        auto recorder = std::make_unique<BusRecorder>();
        part = recorder.get();
        sim.insert(std::move(recorder));
        ports_set(&sim);
        clock_set(&sim.clock());
        card_reset();
        buffer_reset();
        flash_bus_reset();
        select(0, 5);  // Am29F040
    }
    void TearDown() override {
        EXPECT_TRUE(sim.fault_log().empty()) << sim.fault_log().front().what;
        ports_set(nullptr);
        clock_set(nullptr);
    }
    void select(uint16_t mfr, uint16_t type) {
        mfr_index = mfr;
        type_index = type;
        type_validate_and_size();
    }
    // Data-port writes (latch writes) since the trace was cleared.
    size_t latch_writes() const {
        size_t count = 0;
        for (const sim::PortAccess& access : sim.trace())
            if (access.write && access.port == io_base + 2) ++count;
        return count;
    }

    sim::SimProgrammer sim;
    BusRecorder* part = nullptr;
};

}  // namespace lw::test
