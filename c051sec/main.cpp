#include "boot/boot.h"
#include "c051sec/c051sec.h"

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv,
                        {.name = "c051sec",
                         .default_part = "AT89C1051",
                         .summary = "programs the AT89C1051, AT89C2051 and AT89C4051 microcontrollers",
                         .files = "  C051SEC.DAT  the settings, in the current directory\n"},
                        lw::c051sec_main);
}
