// What a simulated chip sees of the socket, and what the socket and the store need of
// a chip. Part pins are numbered 1..pin_count as on the chip's datasheet.
#pragma once
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/faults.h"

namespace lw::sim {

// The programmer's socket has 40 pins. A part sits at its bottom, as the real
// programmer places it: pin k of an n-pin part in socket pin k + socket_offset(n).
inline constexpr int kSocketPins = 40;
constexpr int socket_offset(int part_pins) { return (kSocketPins - part_pins) / 2; }

// A set of pins: bit p for pin p (part pins 1..n, or socket pins 1..40).
using PinMask = uint64_t;
constexpr PinMask pin_bit(int pin) { return PinMask{1} << pin; }
constexpr PinMask first_pins(int count) { return (pin_bit(count + 1) - 1) & ~PinMask{1}; }

// The socket as seen from the part's pins.
class PartPins {
public:
    virtual ~PartPins() = default;
    virtual double voltage(int part_pin) const = 0;  // volts at the pin, resolved
    // The pin's voltage at t_us, a time from now on, should nothing change meanwhile: a
    // supply that was just set or switched settles over some tens of microseconds.
    virtual double voltage_at(int part_pin, uint64_t /*t_us*/) const { return voltage(part_pin); }
    virtual bool level(int part_pin) const = 0;      // logic level (above threshold)
    // The pins of part_pins whose level is high, for a model that reads several at once.
    virtual PinMask levels(PinMask part_pins) const {
        PinMask high = 0;
        for (PinMask rest = part_pins; rest; rest &= rest - 1)
            if (level(std::countr_zero(rest))) high |= rest & -rest;
        return high;
    }
    virtual double clock_hz(int part_pin) const = 0; // oscillator on the pin, 0 if none
    // True while a supply switch or ground holds the pin's voltage; a pull-up or the
    // part's own output does not, and cannot power a part through its supply pin.
    virtual bool supplied(int /*part_pin*/) const { return true; }
    virtual uint64_t now_us() const = 0;             // virtual time
    // The part's output on a pin: -1 released (high impedance), 0 low, 1 high.
    virtual void drive(int part_pin, int level) = 0;
    // The outputs on several pins at once: each pin of part_pins driven where driven has
    // it, high where high has it too, released elsewhere.
    virtual void drive_pins(PinMask part_pins, PinMask driven, PinMask high) {
        for (PinMask rest = part_pins; rest; rest &= rest - 1) {
            const PinMask bit = rest & -rest;
            drive(std::countr_zero(rest), (driven & bit) ? ((high & bit) ? 1 : 0) : -1);
        }
    }
    // Records an event of the part in the socket's fault log (for example damage).
    virtual void fault(const std::string& what) = 0;
};

struct Memory {
    std::string name;             // "flash", "program", "eeprom", ...
    std::vector<uint8_t> bytes;
    uint8_t erased = 0xFF;
};

class Part {
public:
    virtual ~Part() = default;
    virtual const std::string& type_name() const = 0;
    virtual int pin_count() const = 0;
    // Attached by the socket when inserted; nullptr when removed.
    virtual void attach(PartPins* pins) = 0;
    // Pins changed (the socket calls after a latch or supply change that changed a pin).
    // changed holds the part pins whose voltage, level or sources changed since the last
    // call, so that a model re-reads only those.
    virtual void pins_changed(PinMask changed) = 0;
    // Called before the socket samples pin levels, so time-driven state can settle.
    virtual void update() {}
    // Until this moment update() would change nothing, as long as no pin changes, the
    // part is not called otherwise and no fault is injected into it: the socket leaves
    // update() out until then. 0 (the default): it is called every time.
    virtual uint64_t quiet_until_us() const { return 0; }
    // The pins whose changes the part must hear of at once; a change of any other pin
    // may be told later, together with the next change of a watched pin (a deselected
    // memory only notes its address and data lines). All pins by default.
    virtual PinMask watched_pins() const { return ~PinMask{0}; }
    // Absolute maximum rating of a pin in volts. A supply beyond it is logged as a fault
    // by the socket and damages the part. The default sets no limit.
    virtual double max_voltage(int /*part_pin*/) const {
        return std::numeric_limits<double>::infinity();
    }
    // The sectors a protection fault can name (0..sector_count - 1); none by default.
    virtual int sector_count() const { return 0; }

    // Non-volatile contents for the store; memories keep their sizes.
    virtual std::vector<Memory>& memories() = 0;
    // Non-volatile state other than memories (protection, lock, fuses, config), as
    // name -> value text; set_state returns false for a value it cannot take.
    virtual std::map<std::string, std::string> state() const = 0;
    virtual bool set_state(const std::string& name, const std::string& value) = 0;
    virtual bool damaged() const = 0;
    virtual void set_damaged(bool damaged) = 0;
    virtual PartFaults& faults() = 0;
    // Non-volatile contents changed since the last clear (for batched saving).
    virtual bool dirty() const = 0;
    virtual void clear_dirty() = 0;
};

// One row of the simulator's part registry.
struct PartModel {
    const char* name;           // type name as the device tables spell it
    const char* package;        // "DIP32", "DIP18", ...
    int pin_count;
    std::unique_ptr<Part> (*create)();  // a fresh, erased part
};

// Every known model, in a stable order; lookups ignore case.
const std::vector<PartModel>& part_models();
const PartModel* find_part_model(const std::string& name);

}  // namespace lw::sim
