// The simulated printer-port PIC programmer: an 18-pin socket of its own behind a PC
// printer port, with its virtual clock and fault log. The data register's lines:
// bit 0 the serial data line (open collector: high releases it to a pull-up, so that
// the part can drive it), bit 1 the serial clock, bit 2 switches VDD onto the part,
// bit 3 switches VPP (about 13 V) onto MCLR, bit 4 high holds MCLR at ground (the
// part in reset while the programmer is off). Status bit 6 reads the data line. The
// object belongs to whoever creates it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ports.h"
#include "sim/part.h"
#include "sim/programmer.h"

namespace lw::sim {

// The socket's pins are the part's: an 18-pin part fills it.
inline constexpr int kLptSocketPins = 18;
inline constexpr int kLptMclrPin = 4;    // MCLR/VPP
inline constexpr int kLptGroundPin = 5;  // VSS
inline constexpr int kLptClockPin = 12;  // RB6, the serial clock
inline constexpr int kLptDataPin = 13;   // RB7, the serial data line
inline constexpr int kLptVddPin = 14;    // VDD
inline constexpr double kLptVddVolts = 5.0;
inline constexpr double kLptVppVolts = 13.0;

// Data register bits.
inline constexpr uint8_t kLptDataBit = 0x01, kLptClockBit = 0x02, kLptVddBit = 0x04,
                         kLptVppBit = 0x08, kLptResetBit = 0x10;
// Status register: the data line in bit 6; the inputs the programmer leaves open read
// as a port shows them without a cable (bits 0 to 5 high, the inverted BUSY low).
inline constexpr uint8_t kLptStatusData = 0x40, kLptStatusOpen = 0x3F;

// What a fresh socket holds until a part has been inserted with latchsim.
inline constexpr const char* kLptDefaultPart = "PARBURNF628";

// The part types the socket takes: the PIC engine's 18-pin parts.
bool lpt_fits(const std::string& type_name);
// "PARBURNC554, PARBURNC558, ...": every type lpt_fits takes, for the messages.
std::string lpt_fitting_types();

class LptProgrammer : public PortBus {
public:
    struct Options {
        bool realtime = false;
    };
    LptProgrammer();
    explicit LptProgrammer(const Options& options);
    ~LptProgrammer() override;
    LptProgrammer(const LptProgrammer&) = delete;
    LptProgrammer& operator=(const LptProgrammer&) = delete;

    // The programmer sits on whichever printer port the program drives: each base of
    // the PC's port map answers with its data, status and control register.
    void out8(uint16_t port, uint8_t value) override;
    uint8_t in8(uint16_t port) override;

    VirtualClock& clock();
    uint64_t accesses() const;  // the port accesses made so far (benchmarks)

    // Takes a part that fits (lpt_fits); false with why, the socket unchanged, for one
    // that does not.
    bool insert(std::unique_ptr<Part> part, std::string& why);
    std::unique_ptr<Part> remove();
    Part* part();

    // The program waits for a key, or ends: a supply still switched on is logged (the
    // part may be plugged only while the programmer is off).
    void note_program_pause(const char* when);

    const std::vector<FaultRecord>& fault_log() const;
    void clear_fault_log();

    // Every port access, when tracing is on (tests).
    void set_tracing(bool on);
    const std::vector<PortAccess>& trace() const;
    void clear_trace();

    // Socket pin state (1..18) for inspection: volts and level.
    double pin_voltage(int pin);
    bool pin_level(int pin);
    // What holds a pin, as latchsim probe names it: "ground", "VDD switch", "VPP
    // switch", "reset hold" (joined by " + " where they fight), "printer port" (its clock
    // output, or its data output low), the part's type name (its output), "pull-up", or
    // "open" when nothing does.
    std::string holder(int pin);
    uint8_t data_register() const;

    // Writes every pin level and the VDD and MCLR voltages to a VCD file.
    bool start_vcd(const std::string& path, std::string& why);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lw::sim
