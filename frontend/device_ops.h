// The device operations of the microcontroller sections: blank check, program,
// protection bits, read, verify at VDDmin and VDDmax, erase and auto, each in the
// dialog of rows 13-24 with its question, its step lines, its results and sounds and
// the success lamp, and asked again after every run. Every step powers the socket for
// its loop and powers it down before its result shows. A section brings the power,
// the loop of each step and its own status routines.
#pragma once
#include <cstdint>

#include "frontend/operation.h"

namespace lw {

// The operation window: window_open(12, 40, 23, 79).
constexpr Dialog kDeviceDialog{.top = 12};

enum class StepSupply : uint8_t { Nominal, Min, Max };

struct DeviceSteps {
    // Non-zero: the socket powered at vcc tenths of a volt for a step; 0: off again.
    void (*power)(uint16_t vcc);
    // The supply of a step, in tenths of a volt.
    uint16_t (*supply)(StepSupply which);
    // The loops of the steps: true when done; false when stopped, at failed_at().
    bool (*blank)();
    bool (*program)();
    bool (*protect)();
    void (*read)();  // into the buffer, every byte added to checksum
    bool (*verify)();
    bool (*erase)();  // nullptr: the type has no erase ("No ERASE function")
    uint32_t (*failed_at)();
    void (*show_counter)(uint32_t address);
    // After a read's check sum line: the section's panel of what the read found, or
    // nullptr.
    void (*show_read)();
};

// Runs op until the user leaves its question with Enter, line feed or Esc.
void device_operation(DeviceOp op, const DeviceSteps& steps);

}  // namespace lw
