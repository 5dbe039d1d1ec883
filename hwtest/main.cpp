#include "boot/boot.h"
#include "hwtest/hwtest.h"

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv,
                        {.name = "hwtest",
                         .default_part = nullptr,  // nothing belongs in the socket
                         .summary = "tests the programmer: its supplies, socket drivers and latches",
                         .files = "  (none: HWTEST keeps no settings file)\n",
                         .holds_socket_at_waits = true},
                        lw::hwtest_main);
}
