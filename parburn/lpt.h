// The printer-port PIC programmer: its port bits and power sequence, the bit-level
// serial protocol with its own slow timing, the word buffer, and the device routines
// PARBURN's run sequence calls (read the configuration word, erase, program the
// selected regions, read, verify or blank-check them).
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace lw {

// Data register (port_base, written): the lines to the programmer.
constexpr uint8_t kLptDataOut = 0x01;  // serial data to the part (connector pin 2)
constexpr uint8_t kLptClock = 0x02;    // serial clock (pin 3)
constexpr uint8_t kLptVdd = 0x04;      // supply switch, second step of power-on (pin 4)
constexpr uint8_t kLptVpp = 0x08;      // supply switch, third step of power-on (pin 5)
constexpr uint8_t kLptOff = 0x10;      // high while the programmer is off (pin 6)
// Status register (port_base + 1, read): the part's data line (pin 10).
constexpr uint8_t kLptDataIn = 0x40;

// The printer ports -P selects.
constexpr uint16_t kLptPrn = 0x3BC, kLptLpt1 = 0x378, kLptLpt2 = 0x278;

// Word addresses of lpt_image, as the part's address counter counts them.
constexpr uint16_t kLptProgramEnd = 0x0400;  // the 1024 program words the routines use
constexpr uint16_t kLptIdFirst = 0x2000;     // user ID words 0x2000-0x2003
constexpr uint16_t kLptIdEnd = 0x2004;
constexpr uint16_t kLptDeviceId = 0x2006;
constexpr uint16_t kLptConfig = 0x2007;
constexpr uint16_t kLptEepromFirst = 0x2100;  // data EEPROM, a byte a word
constexpr uint16_t kLptEepromEnd = 0x2180;
constexpr uint16_t kLptImageWords = kLptEepromEnd;

// Flags of lpt_program and lpt_scan: the regions (bits 0..3) and what is done.
constexpr uint16_t kLptProgramRegion = 0x01;
constexpr uint16_t kLptEepromRegion = 0x02;
constexpr uint16_t kLptIdRegion = 0x04;
constexpr uint16_t kLptConfigRegion = 0x08;
constexpr uint16_t kLptRegions = 0x0F;
constexpr uint16_t kLptCompare = 0x10;  // lpt_program: compare each word after writing;
                                        // lpt_scan: verify against lpt_image
constexpr uint16_t kLptBlank = 0x20;    // lpt_scan: blank check
constexpr uint16_t kLptRead = 0x40;     // lpt_scan: read into lpt_image
constexpr uint16_t kLptProtect = 0x80;  // lpt_program: the configuration word AND 0xC2FF
constexpr uint16_t kLptProtectMask = 0xC2FF;

// Program-wide state of the programmer.
extern uint16_t port_base;    // I/O address of the printer port, 0x378 at start
extern uint8_t lpt_latch;     // the data register's last value; 0x10 while off
extern uint16_t lpt_address;  // the word the part's address counter points at
extern std::array<uint16_t, kLptImageWords> lpt_image;

// Puts the state back to its program-start values (port 0x378, nothing written yet),
// keeps exactly one make-safe action registered that switches the programmer off on
// every way out, and the port-level power-down for a signal handler.
void lpt_reset();
// Opens the printer port at port_base for use (a ppdev port is claimed here); false
// with why in one line when it cannot be.
bool lpt_claim(std::string& why);

void lpt_bit(uint8_t mask, int on);
void lpt_power(int on);
void lpt_command(uint8_t code);
void lpt_word_out(uint16_t word);
uint16_t lpt_word_in();
void lpt_load(uint8_t code, uint16_t word);
void lpt_next(int count);
void lpt_wait();

void lpt_init_buffer();
uint16_t lpt_read_config();
void lpt_erase();
// Returns flags with the bits 0..3 of the regions finished cleared.
uint16_t lpt_program(uint16_t flags);
// 1 when every selected location passed, 0 at the first that did not.
int lpt_scan(uint16_t flags);

}  // namespace lw
