#include "boot/boot.h"
#include "picsec/picsec.h"

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv,
                        {.name = "picsec",
                         .default_part = "PARBURNF84A",
                         .summary = "programs PIC16C55x/71x, PIC16F8x, PIC16F87x(A) and "
                                    "PIC16F62x(A) microcontrollers serially",
                         .files = "  PICSEC.DAT  the settings, in the current directory\n"},
                        lw::picsec_main);
}
