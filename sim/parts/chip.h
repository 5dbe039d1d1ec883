// The chip base: what every simulated chip has in common, so that a model keeps only
// what its chip does. The base holds the memories and the non-volatile state bits
// (protection, lock bits, fuses), the dirty flag and the damage; it checks the supply
// and ground pins against the chip's range, and names the pin beyond its absolute
// maximum when the chip is damaged; it turns the socket's calls into the model's hooks;
// and it drives the chip's outputs, which is where the faults that every chip shows
// apply: a dead chip neither runs nor drives, and a seeded share of memory reads shows
// one bit flipped. Weak cells, a stuck busy line and protected sectors are faults each
// model honours in its own operations (faults()).
//
// Two services keep every model as strict about time as its chip:
// - Power-up. Supplies take some tens of microseconds to settle (the socket traces
//   them); the base follows each supply pin along that curve and lets the chip run and
//   answer only once every supply has been inside the operating range for the chip's
//   power-up time (ChipRatings::power_up_us). Until then running() and answering() are
//   false, so whatever the chip is given meanwhile is lost, as on silicon.
// - Operation times. A self-timed operation asks next_operation_us(typical, maximum,
//   kind) for its duration: the typical time for most, a seeded tail up to the maximum,
//   and the maximum for the share the slow fault picks (latchsim fault --slow).
//   The same seed gives the same times on every run.
#pragma once
#include <algorithm>
#include <array>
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

// The power-up time of a chip whose datasheet gives none.
inline constexpr uint32_t kDefaultPowerUpUs = 50;

// What a chip needs of its supplies and what its pins withstand, from its datasheet.
struct ChipRatings {
    std::vector<RatedPin> supplies;      // each must be held by a supply, not a pull-up
    std::vector<int> grounds;            // each must be at 0 V
    int run_min_mv;                      // the logic runs from here up (writes lock out below)
    int answer_min_mv;                   // inside the operating range the chip answers
    int answer_max_mv;
    std::vector<RatedPin> high_voltage;  // other pins rated above the inputs (VID, VPP)
    int input_abs_max_mv;                // every pin not named above
    // From the supplies entering the operating range to the first access the chip takes.
    uint32_t power_up_us = kDefaultPowerUpUs;
};

// Self-timed operations by what they do. Each kind counts its operations on its own, so
// that the times of one kind do not shift with how many of another ran before.
enum class TimedOperation : uint8_t {
    write,         // a byte, word or page write cycle, a program pulse
    sector_erase,  // an erase of part of a memory (a sector, a block)
    chip_erase,    // an erase of a whole memory or chip (bulk erase)
};
inline constexpr int kTimedOperations = 3;

// The duration of operation number index of a kind with the datasheet range typ_us to
// max_us: the maximum for a share faults.slow_rate of operations picked by
// faults.slow_seed; otherwise the typical time for most, and for a seeded tail
// (kOperationTailShare) anywhere above it up to the maximum. A pure function of its
// arguments.
inline constexpr double kOperationTailShare = 0.1;
uint64_t operation_us(uint64_t typ_us, uint64_t max_us, TimedOperation kind, uint64_t index,
                      const PartFaults& faults);

class Chip : public Part {
public:
    const std::string& type_name() const final { return name_; }
    int pin_count() const final { return pin_count_; }
    void attach(PartPins* pins) final;
    void pins_changed(PinMask changed) final;
    void update() final;
    uint64_t quiet_until_us() const final {
        return faults_.dead ? 0 : std::min(power_steady_until_, next_timer_us());
    }
    PinMask watched_pins() const final { return watched_inputs() | power_pins_; }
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
    // When the power-up time has passed since the last look, the base calls it first
    // with every pin as changed, at the moment it passed.
    virtual void on_pins(PinMask changed, uint64_t now_us) = 0;
    // Only time moved on, to now_us: self-timed operations may end, outputs follow.
    virtual void on_time(uint64_t /*now_us*/) {}
    // The supplies left the range in which the logic runs, or the chip left its socket:
    // whatever ran stops. The base has released the outputs.
    virtual void on_power_down() {}
    // The chip was damaged: whatever ran stops.
    virtual void on_damage() {}
    // The first moment at which on_time has something to do (an operation ends, a
    // window closes), kNever for none; until then the base leaves it out. The default
    // has it called whenever time moves.
    virtual uint64_t next_timer_us() const { return 0; }
    // The inputs whose changes on_pins must see at once (watched_pins; the supply and
    // ground pins are always watched). All by default.
    virtual PinMask watched_inputs() const { return ~PinMask{0}; }

    // ---- What the base offers the model ----
    PartPins& pins() const { return *pins_; }  // inside the hooks
    // Both after the power-up time only: the logic runs (writes are taken) ...
    bool running() const { return power_.running; }
    // ... and the supplies are inside the operating range (the chip answers).
    bool answering() const { return power_.answering; }
    // Since when every supply has been inside the operating range without a break, traced
    // along the settling supplies; kNever while one is outside. For a model whose own
    // power-up counts from its supplies and other pins together (a reset, a clock).
    uint64_t supplies_in_range_since() const { return in_range_since_; }
    static constexpr uint64_t kNever = UINT64_MAX;
    // The duration of the next operation of a kind (operation_us with this chip's
    // faults and its own count of that kind's operations).
    uint64_t next_operation_us(uint64_t typ_us, uint64_t max_us, TimedOperation kind);
    // Inside the operating range without a break for at least us since the supplies
    // entered it: for a model whose own power-up is longer than the base's.
    bool up_for(uint64_t us) const;
    uint32_t state_bits(size_t index) const { return state_bits_[index].value; }
    void set_state_bits(size_t index, uint32_t value);  // the chip is dirty if they change
    void mark_dirty() { dirty_ = true; }

    // Outputs, the only way a model drives the socket. A dead chip only releases.
    void drive(int pin, int level);  // 0 low, 1 high, -1 released
    void release(std::span<const int> pins);
    // The pins of mask: those of driven to their level in high, the others released.
    void drive_pins(PinMask mask, PinMask driven, PinMask high);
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
    // What the supplies will do from a look on, should nothing change meanwhile (the
    // socket tells the chip of every change): from when to when every supply is inside
    // the operating range, and when the logic stops. kNever where it does not happen.
    struct Forecast {
        uint64_t answer_from = kNever;
        uint64_t answer_until = kNever;
        uint64_t run_until = kNever;
    };
    struct StateBits {
        std::string name;
        int width;
        uint32_t value;
    };
    Forecast forecast(uint64_t now) const;
    // Follows the supplies up to now as the last forecast saw them: they enter and leave
    // the operating range, the power-up time passes, the logic stops.
    void follow_forecast(uint64_t now);
    // Brings the power state up to now, with a fresh forecast when a supply or ground pin
    // changed; the moment the power-up time passed, when it passed since the last look
    // (kNever otherwise).
    uint64_t follow_power(uint64_t now, bool supplies_changed);
    // Whether follow_power at now would change nothing: no supply or ground pin changed,
    // and no limit of the last forecast nor the end of the power-up time lies between
    // the last look and now (power_steady_until_).
    bool power_steady(uint64_t now, bool supplies_changed) const {
        return !supplies_changed && !faults_.dead && now < power_steady_until_;
    }
    void power_down();
    PinMask power_pins() const;  // the supply and ground pins (power_pins_)
    // Which supplied pin is beyond its rating, as the damage record says: the supply
    // pins first, then the high-voltage pins, as the likeliest.
    std::string overstress() const;
    const RatedPin* rating(int pin) const;

    const std::string name_;
    const int pin_count_;
    const ChipRatings ratings_;
    const PinMask power_pins_;
    std::vector<Memory> memories_;
    std::vector<StateBits> state_bits_;
    PartFaults faults_;
    bool damaged_ = false;
    bool dirty_ = false;

    PartPins* pins_ = nullptr;
    bool in_hook_ = false;
    Power power_;
    Forecast forecast_;
    uint64_t in_range_since_ = kNever;  // every supply inside the operating range since
    bool powered_up_ = false;           // the power-up time has passed; until the logic stops
    uint64_t powered_up_us_ = 0;        // ... at this moment
    uint64_t settled_us_ = 0;
    uint64_t power_steady_until_ = 0;  // follow_power changes nothing before this
    std::array<uint64_t, kTimedOperations> operations_{};  // operations begun, by kind
    // The outputs as last driven: the pins driven, and those of them driven high.
    PinMask driven_ = 0;
    PinMask driven_high_ = 0;
    uint64_t reads_ = 0;          // reads the flip fault has rolled for
    uint32_t flip_mask_ = 0;      // the current read's flipped bit
};

}  // namespace lw::sim
