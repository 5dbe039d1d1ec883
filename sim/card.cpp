// The simulated interface card.
#include "sim/card.h"

#include <algorithm>

#include "sim/socket.h"

namespace lw::sim {

namespace {

// The card's identification logic: the answer to each pulse count it knows, and the one
// answer it gives to every other count.
struct IdentEntry {
    int pulses;
    int answer;
};
constexpr IdentEntry kIdentAnswers[] = {
    {.pulses = 31, .answer = 7}, {.pulses = 23, .answer = 2}, {.pulses = 3, .answer = 11},
    {.pulses = 22, .answer = 9}, {.pulses = 11, .answer = 8},
};
constexpr int kIdentOtherAnswer = 0;

// DAC steps and what a pin switch drops, in millivolts: the voltages are worked out in
// whole millivolts, so that a level the programs ask for comes out as its own number
// (5.0 V, not 5.000000000000001 V).
constexpr int kVopStepMv = 100, kVhhStepMv = 60, kVccStepMv = 40;
constexpr int kSwitchDropMv = 600;
constexpr double kHighLevel = 17.5;
// The pin drivers run from the VCC supply down to 2.0 V (the least supply of 74HC
// logic); below it the card feeds them from its own logic supply, the PC's 5 V.
constexpr int kDriverMinMv = 2000;
constexpr double kLogicSupplyVolts = 5.0;

int behind_switch_mv(int dac_mv) { return std::max(0, dac_mv - kSwitchDropMv); }
double volts(int mv) { return mv / 1000.0; }

// Oscillator pins: OTHER bit 3 puts it on pin 2 (pin 3 released), bit 5 on pin 19
// (pin 18 released).
constexpr uint8_t kOscPin2Bit = 0x08, kOscPin19Bit = 0x20;

}  // namespace

Card::Card(uint16_t base, Board board)
    : base_(base), board_(board), ident_value_(kIdentOtherAnswer) {}

uint8_t Card::in8(uint16_t port) {
    if (port != base_ + 2) return 0xFF;
    if (index_ >= reg::TTL && index_ < reg::TTL + 5) {
        return socket_ ? socket_->pin_levels(index_ - reg::TTL) : latch(index_);
    }
    // Only bits 0-3 of IDENT are driven; the rest of the bus floats high.
    if (index_ == reg::IDENT) return static_cast<uint8_t>(0xF0 | (ident_value_ & 0x0F));
    return 0xFF;  // write-only registers do not drive the bus
}

void Card::latch_write(uint8_t code, uint8_t value) {
    uint8_t& latched = regs_[code - reg::TTL];
    const uint8_t old_value = latched;
    latched = value;
    if (socket_ && code != reg::USER) socket_->card_changed(code, old_value);
}

void Card::vcc_level_write(uint8_t value) {
    ident_strobe(value);
    if (latch(reg::VCC_LEVEL) == value) return;
    ttl_high_volts_ = ttl_high_volts_at(value);
    latch_write(reg::VCC_LEVEL, value);
}

void Card::ident_strobe(uint8_t value) {
    switch (ident_state_) {
    case Ident::Zero:
        if (value == 1) {
            ident_state_ = Ident::ZeroOne;
            return;
        }
        break;
    case Ident::ZeroOne:
        if (value == 0) {
            ident_state_ = Ident::ZeroOneZero;
            return;
        }
        break;
    case Ident::ZeroOneZero:
        if (value == 2) {
            ident_state_ = Ident::Counting;
            ident_pulses_ = 0;
            return;
        }
        break;
    case Ident::Counting:
        if (value == 3) {
            ident_state_ = Ident::Clocked;
            return;
        }
        if (value == 0) {
            ident_value_ = static_cast<uint8_t>(ident_answer(ident_pulses_));
            ident_state_ = Ident::Zero;  // this 0 may open the next exchange
            return;
        }
        break;
    case Ident::Clocked:
        if (value == 2) {
            ++ident_pulses_;
            ident_state_ = Ident::Counting;
            return;
        }
        break;
    case Ident::Idle:
        break;
    }
    // Anything out of sequence ends the exchange; a 0 starts a new one.
    ident_state_ = value == 0 ? Ident::Zero : Ident::Idle;
}

int Card::ident_answer(int pulses) const {
    if (auto it = ident_overrides_.find(pulses); it != ident_overrides_.end()) return it->second;
    for (const IdentEntry& entry : kIdentAnswers)
        if (entry.pulses == pulses) return entry.answer;
    return kIdentOtherAnswer;
}

int Card::supply_mv(Supply supply) const {
    switch (supply) {
    case Supply::Vop: return latch(reg::VOP_LEVEL) * kVopStepMv;
    case Supply::Vhh: return latch(reg::VHH_LEVEL) * kVhhStepMv;
    case Supply::Vcc: return latch(reg::VCC_LEVEL) * kVccStepMv;
    }
    return 0;
}

double Card::supply_volts(Supply supply) const { return volts(supply_mv(supply)); }

double Card::switched_volts(Supply supply) const {
    return volts(behind_switch_mv(supply_mv(supply)));
}

double Card::high_level_volts() const {
    // A regulator fed from VOP: 17.5 V once VOP is high enough, below that VOP itself.
    return std::min(kHighLevel, switched_volts(Supply::Vop));
}

double Card::ttl_high_volts_at(uint8_t vcc_code) {
    const int vcc_mv = behind_switch_mv(vcc_code * kVccStepMv);
    return vcc_mv >= kDriverMinMv ? volts(vcc_mv) : kLogicSupplyVolts;
}

void Card::set_faults(const CardFaults& faults) {
    if (faults == faults_) return;
    faults_ = faults;
    if (socket_) socket_->card_rewired();
}

double Card::oscillator_hz(int socket_pin) const {
    const uint8_t other = latch(reg::OTHER);
    const bool pc_based = board_ == Board::PcBased;
    if (socket_pin == 2 && (other & kOscPin2Bit)) return pc_based ? 2.21e6 : 2.00e6;
    if (socket_pin == 19 && (other & kOscPin19Bit)) return pc_based ? 4.43e6 : 2.00e6;
    return 0.0;
}

bool Card::pin_released(int socket_pin) const {
    const uint8_t other = latch(reg::OTHER);
    return (socket_pin == 3 && (other & kOscPin2Bit)) || (socket_pin == 18 && (other & kOscPin19Bit));
}

}  // namespace lw::sim
