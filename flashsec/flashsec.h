// FLASHSEC, the section program for byte-wide flash memories.
#pragma once
#include <cstdint>

namespace lw {

// Program entry (argv[0] names the settings file); returns the exit status.
int flashsec_main(int argc, char** argv);

void show_counter(uint32_t address);
void show_protect_bits();

}  // namespace lw
