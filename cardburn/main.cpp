#include "boot/boot.h"
#include "cardburn/cardburn.h"

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv,
                        {.name = "cardburn",
                         .default_part = "AT89S8253",
                         .summary = "writes a raw binary file into the code flash of an AT89S8253",
                         .files = "  <binfile>  the raw binary file written into the code flash (its first\n"
                                  "             12 KB; a DOS name, or a host path from /)\n",
                         .arguments = "[-e] {binfile}",
                         .console = lw::ConsoleKind::Plain},
                        lw::cardburn_main);
}
