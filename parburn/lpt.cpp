// The printer-port programmer: three output lines switch the part's supplies in order,
// two carry clock and data, and one status input reads the data line back. Every
// routine that talks to the part switches the programmer on at its start and off at
// its end.
#include "parburn/lpt.h"

#include <algorithm>

#include "cardio/card.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/ports.h"

namespace lw {

uint16_t port_base = kLptLpt1;
uint8_t lpt_latch = kLptOff;
uint16_t lpt_address = 0;
std::array<uint16_t, kLptImageWords> lpt_image{};

namespace {

// The serial commands the programmer sends (6 bits, least significant first).
constexpr uint8_t kLoadConfig = 0;
constexpr uint8_t kEraseSetup1 = 1;
constexpr uint8_t kLoadProgram = 2;
constexpr uint8_t kLoadData = 3;
constexpr uint8_t kReadProgram = 4;
constexpr uint8_t kReadData = 5;
constexpr uint8_t kIncrement = 6;
constexpr uint8_t kEraseSetup2 = 7;
constexpr uint8_t kBeginProgramming = 8;

// Waits of the protocol, in microseconds unless named in milliseconds.
constexpr uint16_t kPhaseUs = 150;      // each of the three steps of a clock
constexpr uint16_t kFrameGapUs = 250;   // after a command or a frame, before a load
constexpr uint16_t kIncrementUs = 500;  // after an increment, and again at a 256 boundary
constexpr uint16_t kProgrammingUs = 20000;
constexpr uint16_t kSupplyStepUs = 5;  // between the lines of the power-on sequence
constexpr uint16_t kEraseSettleUs = 100;
constexpr uint16_t kAfterEraseUs = 10000;
constexpr uint64_t kSupplySettleMs = 100;  // before and after every power change
constexpr uint64_t kRetryMs = 20;          // before a word that did not take is tried again
constexpr int kAttempts = 5;

int safe_action = 0;

// For a signal handler: the off state written straight to the port.
void lpt_power_down_from_signal() { out8_from_signal(port_base, kLptOff); }

// One clock of the serial line with the data level set while the clock is high; the
// part takes it at the falling edge.
void clock_bit(int bit) {
    lpt_bit(kLptClock, 1);
    timer_delay(kPhaseUs);
    lpt_bit(kLptDataOut, bit);
    timer_delay(kPhaseUs);
    lpt_bit(kLptClock, 0);
    timer_delay(kPhaseUs);
}

// The word at an address of the buffer as the part holds it: data EEPROM in the low
// 8 bits, everything else in 14 bits.
uint16_t buffer_word(uint16_t address, bool eeprom) {
    return eeprom ? lpt_image[address] & 0xFF : lpt_image[address];
}

// One region of lpt_program: every word from lpt_address up to end loaded, programmed
// and, with kLptCompare, read back, up to kAttempts times each. False at a word that
// did not take.
bool program_region(uint16_t end, bool eeprom, const char* label, uint16_t flags) {
    while (lpt_address < end) {
        const uint16_t word = buffer_word(lpt_address, eeprom);
        bool taken = false;
        for (int attempt = 0; attempt < kAttempts && !taken; ++attempt) {
            lpt_load(eeprom ? kLoadData : kLoadProgram, word);
            lpt_command(kBeginProgramming);
            lpt_wait();
            std_printf("\r%04X %s", lpt_address, label);
            if (!(flags & kLptCompare)) {
                taken = true;
            } else if (eeprom) {
                lpt_command(kReadData);
                taken = (lpt_word_in() & 0xFF) == word;
            } else {
                lpt_command(kReadProgram);
                taken = lpt_word_in() == word;
                if (!taken) delay_ms(kRetryMs);
            }
        }
        if (!taken) return false;
        lpt_next(1);
    }
    return true;
}

// Moves the part's counter to the configuration word: into configuration space
// first unless it is there already.
void reach_config(bool wait_after_load) {
    if (lpt_address < kLptIdFirst || lpt_address > kLptConfig) {
        lpt_load(kLoadConfig, 0);
        lpt_address = kLptIdFirst;
        if (wait_after_load) lpt_wait();
    }
    while (lpt_address != kLptConfig) lpt_next(1);
}

// The configuration word, up to kAttempts times; with kLptCompare each try is checked
// after a fresh entry into programming mode.
bool program_config(uint16_t flags) {
    std_write("\n");
    reach_config(true);
    uint16_t value = lpt_image[kLptConfig];
    if (flags & kLptProtect) value &= kLptProtectMask;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        lpt_load(kLoadProgram, value);
        lpt_command(kBeginProgramming);
        lpt_wait();
        std_printf("\r%04X CONFIG WORD", lpt_address);
        if (!(flags & kLptCompare)) return true;
        lpt_power(1);
        lpt_load(kLoadConfig, 0);
        lpt_address = kLptIdFirst;
        lpt_next(7);
        lpt_command(kReadProgram);
        if (lpt_word_in() == value) return true;
        delay_ms(kRetryMs);
    }
    return false;
}

// What lpt_scan does with each word it reads.
enum class ScanMode { Read, Verify, Blank };

// One location of lpt_scan: the read command, the progress line, the answer.
bool scan_word(ScanMode mode, bool eeprom, const char* label) {
    lpt_command(eeprom ? kReadData : kReadProgram);
    std_printf("\r%04X %s", lpt_address, label);
    const uint16_t word = eeprom ? lpt_word_in() & 0xFF : lpt_word_in();
    switch (mode) {
    case ScanMode::Read:
        lpt_image[lpt_address] = word;
        return true;
    case ScanMode::Verify:
        return word == buffer_word(lpt_address, eeprom);
    case ScanMode::Blank:
        return word == (eeprom ? 0xFF : 0x3FFF);
    }
    return false;
}

bool scan_region(ScanMode mode, uint16_t first, uint16_t end, bool eeprom, const char* label) {
    for (lpt_address = first; lpt_address < end;) {
        if (!scan_word(mode, eeprom, label)) return false;
        lpt_next(1);
    }
    return true;
}

}  // namespace

void lpt_reset() {
    port_base = kLptLpt1;
    lpt_latch = kLptOff;
    lpt_address = 0;
    lpt_image.fill(0);
    // Whatever way the program leaves, the part is left unpowered and in reset. Only a
    // programmer that is on is switched off: an off one has nothing to undo.
    if (safe_action) remove_safe_action(safe_action);
    safe_action = add_safe_action([] {
        if (lpt_latch != kLptOff) lpt_power(0);
    });
    set_signal_power_down(lpt_power_down_from_signal);
}

bool lpt_claim(std::string& why) { return ports_claim(port_base, why); }

void lpt_bit(uint8_t mask, int on) {
    lpt_latch = on ? lpt_latch | mask : lpt_latch & ~mask;
    out8(port_base, lpt_latch);
}

void lpt_power(int on) {
    lpt_latch = kLptOff;
    out8(port_base, lpt_latch);
    delay_ms(kSupplySettleMs);
    if (on) {
        lpt_bit(kLptOff, 0);
        timer_delay(kSupplyStepUs);
        lpt_bit(kLptVdd, 1);
        timer_delay(kSupplyStepUs);
        lpt_bit(kLptVpp, 1);
        lpt_address = 0;  // the part starts at address 0 in programming mode
    }
    delay_ms(kSupplySettleMs);
}

void lpt_command(uint8_t code) {
    for (int bit = 0; bit < 6; ++bit) clock_bit((code >> bit) & 1);
    timer_delay(kFrameGapUs);
}

// A start bit 0, the 14 bits of the word and a stop bit 0, least significant first.
void lpt_word_out(uint16_t word) {
    const uint16_t frame = static_cast<uint16_t>((word & 0x3FFF) << 1);
    for (int bit = 0; bit < 16; ++bit) clock_bit((frame >> bit) & 1);
    timer_delay(kFrameGapUs);
}

// The data output held high lets the part drive the line; each sample enters at bit 15
// and moves down, so the start bit falls out and the stop bit lands in bit 14.
uint16_t lpt_word_in() {
    lpt_bit(kLptDataOut, 1);
    timer_delay(kPhaseUs);
    uint16_t word = 0;
    for (int bit = 0; bit < 16; ++bit) {
        lpt_bit(kLptClock, 1);
        timer_delay(kPhaseUs);
        const bool sample = in8(static_cast<uint16_t>(port_base + 1)) & kLptDataIn;
        timer_delay(kPhaseUs);
        lpt_bit(kLptClock, 0);
        timer_delay(kPhaseUs);
        if (sample) word |= 0x8000;
        word >>= 1;
    }
    lpt_bit(kLptDataOut, 0);
    timer_delay(kFrameGapUs);
    return word & 0x3FFF;
}

void lpt_load(uint8_t code, uint16_t word) {
    timer_delay(kFrameGapUs);
    lpt_command(code);
    lpt_word_out(word);
}

void lpt_next(int count) {
    for (int i = 0; i < count; ++i) {
        lpt_command(kIncrement);
        ++lpt_address;
        timer_delay(kIncrementUs);
    }
    if ((lpt_address & 0xFF) == 0) timer_delay(kIncrementUs);
}

void lpt_wait() { timer_delay(kProgrammingUs); }

void lpt_init_buffer() {
    const auto at = [](uint16_t address) { return lpt_image.begin() + address; };
    std::fill(at(0), at(kLptIdFirst), 0x3FFF);  // program memory
    std::fill(at(kLptIdFirst), at(kLptEepromFirst), 0x0000);
    std::fill(at(kLptIdFirst), at(kLptIdEnd), 0x3FFF);  // user ID words
    lpt_image[kLptDeviceId] = 0x07C0;
    lpt_image[kLptConfig] = 0x3FFF;
    std::fill(at(kLptEepromFirst), lpt_image.end(), 0x00FF);  // data EEPROM
}

uint16_t lpt_read_config() {
    lpt_power(1);
    lpt_load(kLoadConfig, 0);
    lpt_next(7);
    lpt_command(kReadProgram);
    const uint16_t value = lpt_word_in();
    lpt_power(0);
    return value;
}

// The erase of a protected part too: from the configuration word, the two setup
// commands around the programming command.
void lpt_erase() {
    lpt_power(1);
    lpt_load(kLoadConfig, 0x3FFF);
    lpt_next(7);
    lpt_command(kEraseSetup1);
    lpt_command(kEraseSetup2);
    lpt_command(kBeginProgramming);
    lpt_wait();
    lpt_command(kEraseSetup1);
    lpt_command(kEraseSetup2);
    timer_delay(kEraseSettleUs);
    lpt_power(0);
    timer_delay(kAfterEraseUs);
}

uint16_t lpt_program(uint16_t flags) {
    lpt_power(1);
    bool failed = false;
    if (flags & kLptProgramRegion) {
        std_write("\n");
        lpt_address = 0;
        failed = !program_region(kLptProgramEnd, false, "PROGRAM memory", flags);
        if (!failed) flags &= ~kLptProgramRegion;
    }
    if (!failed && (flags & kLptEepromRegion)) {
        lpt_load(kLoadData, lpt_image[kLptEepromFirst] & 0xFF);
        lpt_wait();
        std_write("\n");
        lpt_address = kLptEepromFirst;
        failed = !program_region(kLptEepromEnd, true, "EEPROM memory", flags);
        if (!failed) flags &= ~kLptEepromRegion;
    }
    if (!failed && (flags & kLptIdRegion)) {
        lpt_load(kLoadConfig, 0);
        lpt_wait();
        std_write("\n");
        lpt_address = kLptIdFirst;
        failed = !program_region(kLptIdEnd, false, "USER ID", flags);
        if (!failed) flags &= ~kLptIdRegion;
    }
    if (!failed && (flags & kLptConfigRegion) && program_config(flags)) flags &= ~kLptConfigRegion;
    lpt_power(0);
    return flags;
}

int lpt_scan(uint16_t flags) {
    const ScanMode mode = (flags & kLptRead)    ? ScanMode::Read
                          : (flags & kLptBlank) ? ScanMode::Blank
                                                : ScanMode::Verify;
    lpt_power(1);
    bool passed = true;
    if (flags & kLptProgramRegion) {
        std_write("\n");
        passed = scan_region(mode, 0, kLptProgramEnd, false, "PROGRAM memory");
    }
    if (passed && (flags & kLptEepromRegion)) {
        std_write("\n");
        passed = scan_region(mode, kLptEepromFirst, kLptEepromEnd, true, "EEPROM memory");
    }
    if (passed && (flags & kLptIdRegion)) {
        std_write("\n");
        lpt_load(kLoadConfig, 0);
        passed = scan_region(mode, kLptIdFirst, kLptIdEnd, false, "USER ID");
    }
    if (passed && (flags & kLptConfigRegion)) {
        std_write("\n");
        reach_config(false);
        passed = scan_word(mode, false, "CONFIG WORD");
    }
    lpt_power(0);
    return passed ? 1 : 0;
}

}  // namespace lw
