// The simulated ISA interface card: the index/data port protocol at its DIP-switch base,
// the latch groups, the three supply DACs, the OTHER controls, the USER lamp, the
// identification exchange and the drivers a bad board has broken. The socket reads the
// card's state to resolve the pins.
#pragma once
#include <array>
#include <cstdint>
#include <map>

#include "sim/programmer.h"

namespace lw::sim {

class Socket;

enum class Supply { Vop, Vhh, Vcc };

// Register codes as the card decodes them (the index port value).
namespace reg {
constexpr uint8_t TTL = 0xE0, VOP_LEVEL = 0xE5, VHH_LEVEL = 0xE6, VCC_LEVEL = 0xE7,
                  VOP = 0xE8, VCC = 0xED, OTHER = 0xEF, VHH = 0xF0, VHHC = 0xF5, USER = 0xF7,
                  IDENT = 0xF8;
}

class Card {
public:
    Card(uint16_t base, Board board);

    uint16_t base() const { return base_; }
    Board board() const { return board_; }
    // The socket whose pins the card drives and reads back.
    void connect(Socket* socket) { socket_ = socket; }

    // Bus cycles; ports outside the card's decode read 0xFF and ignore writes. A write
    // that leaves its latch as it was ends here.
    void out8(uint16_t port, uint8_t value) {
        if (port == base_) {
            index_ = value;
        } else if (port == base_ + 2) {
            data_write(index_, value);
        }
    }
    uint8_t in8(uint16_t port);

    // Written value of a latch or DAC register (codes 0xE0..0xF7).
    uint8_t latch(uint8_t code) const { return regs_[code - reg::TTL]; }
    // A supply's voltage at the DAC, and at a pin behind one of its switches.
    double supply_volts(Supply supply) const;
    double switched_volts(Supply supply) const;
    // The 17.5 V level that OTHER bits 1 and 2 put on pins 7 and 25, taken from VOP.
    double high_level_volts() const;
    // The level a TTL latch bit 1 gives its pin, with the VCC DAC at vcc_code: the VCC
    // supply as the pins see it, so that a part's logic levels follow its supply (and
    // the I/O pin test finds its 1 at 95 to 105 % of VCC); while that supply is too low
    // for the drivers to run from (switched off), the card's own 5 V logic supply.
    static double ttl_high_volts_at(uint8_t vcc_code);
    double ttl_high_volts() const { return ttl_high_volts_; }
    // Oscillator frequency on a socket pin (0: none), and the pins the oscillator leaves
    // without a logic driver.
    double oscillator_hz(int socket_pin) const;
    bool pin_released(int socket_pin) const;
    bool ok_lamp() const { return latch(reg::USER) & 0x08; }

    // The answer to a pulse count of the identification exchange: the card's own table,
    // unless a test has changed an entry.
    int ident_answer(int pulses) const;
    void set_ident_answer(int pulses, int answer) { ident_overrides_[pulses] = answer; }

    // Broken drivers (stuck TTL drivers, supply switches that never close); the socket
    // resolves its pins anew when they change.
    const CardFaults& faults() const { return faults_; }
    void set_faults(const CardFaults& faults);

private:
    int supply_mv(Supply supply) const;  // at the DAC
    // Every call here is the last thing done, so that a write that changes nothing
    // costs no more than its tests.
    void data_write(uint8_t code, uint8_t value) {
        if (code < reg::TTL || code > reg::USER) return;
        if (code == reg::VCC_LEVEL) return vcc_level_write(value);
        if (regs_[code - reg::TTL] != value) latch_write(code, value);
    }
    // A latch takes a new value; kept out of the inline path above.
    [[gnu::noinline]] void latch_write(uint8_t code, uint8_t value);
    // The VCC DAC's writes also strobe the identification exchange.
    [[gnu::noinline]] void vcc_level_write(uint8_t value);
    void ident_strobe(uint8_t value);

    uint16_t base_;
    Board board_;
    Socket* socket_ = nullptr;
    uint8_t index_ = 0;
    std::array<uint8_t, reg::USER - reg::TTL + 1> regs_{};
    double ttl_high_volts_ = ttl_high_volts_at(0);  // for the VCC DAC's present code
    // Identification exchange on the VCC_LEVEL strobe: 0 1 0 2, n x (3 2), 0.
    enum class Ident { Idle, Zero, ZeroOne, ZeroOneZero, Counting, Clocked };
    Ident ident_state_ = Ident::Idle;
    int ident_pulses_ = 0;
    uint8_t ident_value_;
    std::map<int, int> ident_overrides_;
    CardFaults faults_;
};

}  // namespace lw::sim
