#include "boot/boot.h"
#include "s8253sec/s8253sec.h"

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv,
                        {.name = "s8253sec",
                         .default_part = "AT89S8253",
                         .summary = "programs the AT89S8253 microcontroller (12 KB flash, 2 KB EEPROM)",
                         .files = "  S8253SEC.DAT  the settings, in the current directory\n"},
                        lw::s8253sec_main);
}
