// Bus cycles of a 32-pin byte-wide flash part in the socket: power and idle state,
// incremental address lines, one write cycle, one read cycle.
#pragma once
#include <cstdint>

namespace lw {

// Socket pins of the part's lines (its pin k is socket pin k + 4): A0..A18, then D0..D7.
constexpr int kFlashAddressLines = 19;
constexpr int kFlashDataLines = 8;
extern const uint8_t flash_pin_table[kFlashAddressLines + kFlashDataLines];

constexpr uint16_t kFlashPinCE = 26;   // CE#, active low
constexpr uint16_t kFlashPinOE = 28;   // OE#, active low
constexpr uint16_t kFlashPinWE = 35;   // WE#, active low
constexpr uint16_t kFlashPinVCC = 36;  // supply pin, through a VCC switch
constexpr uint16_t kFlashPinA9 = 30;   // A9, also reachable by a VOP switch

// The address whose A0-A18 levels are on the socket; all ones after the idle state.
extern uint32_t address_cache;

// Program-start state of the bus (address_cache all ones).
void flash_bus_reset();

// Idle state first; on = 1 then powers the part at the selected type's vcp.
void flash_power(uint16_t on);
// Drives only the address pins whose level differs from address_cache.
void flash_set_address(uint32_t address);
void flash_write_cycle(uint32_t address, uint8_t data);
// All eight data pins high, so that the part can drive them.
void flash_release_data();
// One read at the address on the socket (data pins must be released).
uint8_t flash_read_cycle();

}  // namespace lw
