// S8253SEC, the section program for the AT89S8253.
#pragma once
#include <cstdint>

#include "frontend/device_ops.h"

namespace lw {

// The work area below the configuration panel starts at row 11 (0-based); the
// operations and the selection screens open one row lower.
constexpr int16_t kS8253WorkAreaTop = 11;
constexpr Dialog kS8253Dialog = kDeviceDialog;

// Program entry (argv[0] names the settings file); returns the exit status.
int s8253sec_main(int argc, char** argv);

}  // namespace lw
