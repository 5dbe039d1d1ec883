// The chip base: what every simulated chip has in common, so that a model keeps only
// what its chip does. The base holds the memories and the non-volatile state bits
// (protection, lock bits, fuses), the dirty flag and the damage; it checks the supply
// and ground pins against the chip's range, and names the pin beyond its absolute
// maximum when the chip is damaged; it turns the socket's calls into the model's hooks;
// and it drives the chip's outputs, which is where the faults that every chip shows
// apply: a dead chip neither runs nor drives, and a seeded share of memory reads shows
// one bit flipped. Weak cells, a stuck busy line and protected sectors are faults each
// model honours in its own operations (faults()).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/part.h"

namespace lw::sim {

// A pin with a rating of its own, named as on the chip's datasheet.
struct RatedPin {
    int pin;
    const char* name;  // "VCC", "A9", "EA/VPP"
    int abs_max_mv;    // absolute maximum
};

// What a chip needs of its supplies and what its pins withstand, from its datasheet.
struct ChipRatings {
    std::vector<RatedPin> supplies;      // each must be held by a supply, not a pull-up
    std::vector<int> grounds;            // each must be at 0 V
    int run_min_mv;                      // the logic runs from here up (writes lock out below)
    int answer_min_mv;                   // inside the operating range the chip answers
    int answer_max_mv;
    std::vector<RatedPin> high_voltage;  // other pins rated above the inputs (VID, VPP)
    int input_abs_max_mv;                // every pin not named above
};

class Chip : public Part {
public:
    const std::string& type_name() const final { return name_; }
    int pin_count() const final { return pin_count_; }
    void attach(PartPins* pins) final;
    void pins_changed(PinMask changed) final;
    void update() final;
    double max_voltage(int pin) const final;
    std::vector<Memory>& memories() final { return memories_; }
    const std::vector<Memory>& memories() const { return memories_; }
    std::map<std::string, std::string> state() const final;
    bool set_state(const std::string& name, const std::string& value) final;
    bool damaged() const final { return damaged_; }
    // The socket calls this when a supply drives a pin beyond its rating, the store when
    // it restores a chip. Damage stops what the chip does, for good.
    void set_damaged(bool damaged) final;
    PartFaults& faults() final { return faults_; }
    const PartFaults& faults() const { return faults_; }
    bool dirty() const final { return dirty_; }
    void clear_dirty() final { dirty_ = false; }

protected:
    Chip(std::string name, int pin_count, ChipRatings ratings);

    // ---- What a model declares in its constructor ----
    // An erased memory; returns its index in memories().
    size_t add_memory(std::string name, size_t size, uint8_t erased);
    // Non-volatile bits (protection, lock bits, fuses), at most 32: kept as width binary
    // digits, most significant first, and taken back so or as hex digits (0x optional,
    // at most one per four bits). initial is a fresh chip's value (lock bits that start
    // unprogrammed read as ones). Returns the index for state_bits.
    size_t add_state_bits(std::string name, int width, uint32_t initial = 0);

    // ---- Hooks. The base calls them one at a time: a call from the socket while a
    // model drives its pins is left out, as the model settles the pins itself. ----
    // A socket holds the chip now: take its pins' levels as they are, not as edges.
    virtual void on_attach() {}
    // The inputs changed at now_us (changed: the pins). The supplies are settled first.
    virtual void on_pins(PinMask changed, uint64_t now_us) = 0;
    // Only time moved on, to now_us: self-timed operations may end, outputs follow.
    virtual void on_time(uint64_t /*now_us*/) {}
    // The supplies left the range in which the logic runs, or the chip left its socket:
    // whatever ran stops. The base has released the outputs.
    virtual void on_power_down() {}
    // The chip was damaged: whatever ran stops.
    virtual void on_damage() {}

    // ---- What the base offers the model ----
    PartPins& pins() const { return *pins_; }  // inside the hooks
    bool running() const { return power_.running; }      // the logic runs
    bool answering() const { return power_.answering; }  // inside the operating range
    // Answering without a break for at least us: a chip takes nothing in until its
    // power-up time after the supply entered the operating range.
    bool up_for(uint64_t us) const;
    uint32_t state_bits(size_t index) const { return state_bits_[index].value; }
    void set_state_bits(size_t index, uint32_t value);  // the chip is dirty if they change
    void mark_dirty() { dirty_ = true; }
    // How long the chip's next self-timed operation takes, from the datasheet's typical
    // and maximum times: seeded, so that a run repeats exactly; most operations take the
    // typical time and a tail of them up to the maximum, so that a program's polling and
    // ready waits meet both.
    uint64_t operation_us(uint64_t typical_us, uint64_t maximum_us);

    // Outputs, the only way a model drives the socket. A dead chip only releases.
    void drive(int pin, int level);  // 0 low, 1 high, -1 released
    void release(std::span<const int> pins);
    // A new read begins (a new read cycle or address): for a seeded share of reads (the
    // flip fault) one of the width bits of the memory word it shows comes out flipped.
    void start_read(int width);
    // Shows word on pins, bit first + i on pins[i] (a serial line shows one bit at a
    // time: one pin, first = the bit). A memory word carries the read's flipped bit;
    // status and identification codes do not.
    void drive_word(std::span<const int> pins, uint32_t word, bool memory, int first = 0);

    static int millivolts(double volts);

private:
    struct Power {
        bool running = false;
        bool answering = false;
    };
    struct StateBits {
        std::string name;
        int width;
        uint32_t value;
    };
    Power supplies() const;
    void power_down();
    // Which supplied pin is beyond its rating, as the damage record says: the supply
    // pins first, then the high-voltage pins, as the likeliest.
    std::string overstress() const;
    const RatedPin* rating(int pin) const;

    const std::string name_;
    const int pin_count_;
    const ChipRatings ratings_;
    std::vector<Memory> memories_;
    std::vector<StateBits> state_bits_;
    PartFaults faults_;
    bool damaged_ = false;
    bool dirty_ = false;

    PartPins* pins_ = nullptr;
    bool in_hook_ = false;
    Power power_;
    uint64_t settled_us_ = 0;
    uint64_t answering_since_us_ = 0;
    std::vector<int8_t> driven_;  // each pin's output as last driven: -1, 0, 1
    uint64_t reads_ = 0;          // reads the flip fault has rolled for
    uint64_t operations_ = 0;     // self-timed operations timed so far
    uint32_t flip_mask_ = 0;      // the current read's flipped bit
};

}  // namespace lw::sim
