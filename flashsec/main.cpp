#include "boot/boot.h"
#include "flashsec/flashsec.h"

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv,
                        {.name = "flashsec",
                         .default_part = "Am29LV010B",
                         .summary = "programs Am29F, Am29LV and MX29F flash memories (010/020/040)",
                         .files = "  FLASHSEC.DAT  the settings, in the current directory\n"
                                  "  C:\\BUFF.TMP   the buffer on disk, when far memory is short\n"},
                        lw::flashsec_main);
}
