#include "boot/boot.h"
#include "flashsec/flashsec.h"

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv, {"flashsec", "Am29LV010B"}, lw::flashsec_main);
}
