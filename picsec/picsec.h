// PICSEC, the section program for PIC microcontrollers programmed serially.
#pragma once
#include <cstdint>

#include "frontend/operation.h"

namespace lw {

// The work area below the device panel starts at row 11 (0-based); the operation dialogs
// (the frame's kDeviceDialog) and the selection screens open one row lower.
constexpr int16_t kPicWorkAreaTop = 11;
constexpr Dialog kPicDialog{.top = kPicWorkAreaTop + 1};

// Program entry (argv[0] names the settings file); returns the exit status.
int picsec_main(int argc, char** argv);

// The device panel: ID bytes, configuration word, device ID with the mark of a device
// ID that belongs to another type, EEPROM size and the fuse field.
void show_config();

}  // namespace lw
