// C051SEC, the section program for the AT89C1051, AT89C2051 and AT89C4051.
#pragma once
#include <cstdint>

#include "frontend/device_ops.h"

namespace lw {

// The work area below the status panel starts at row 11 (0-based); the operations and
// the selection screens open one row lower.
constexpr int16_t kC051WorkAreaTop = 11;
constexpr Dialog kC051Dialog = kDeviceDialog;

// Program entry (argv[0] names the settings file); returns the exit status.
int c051sec_main(int argc, char** argv);

}  // namespace lw
