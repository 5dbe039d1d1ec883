// FLASHSEC, the section program for byte-wide flash memories.
#pragma once
#include <cstdint>

#include "frontend/operation.h"

namespace lw {

// The work area below the TARGET ZONE panel starts at row 10 (0-based); the operation
// dialogs and the selection screens open one row lower, the erase screen on it.
constexpr int16_t kFlashWorkAreaTop = 10;
constexpr Dialog kFlashDialog{.top = kFlashWorkAreaTop + 1};
constexpr Dialog kFlashEraseDialog{.top = kFlashWorkAreaTop};

// Program entry (argv[0] names the settings file); returns the exit status.
int flashsec_main(int argc, char** argv);

void show_counter(uint32_t address);
void show_protect_bits();

}  // namespace lw
