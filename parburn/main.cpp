#include "boot/boot.h"
#include "parburn/parburn.h"

int main(int argc, char** argv) {
    return lw::boot_run(
        argc,
        argv,
        {.name = "parburn",
         .default_part = nullptr,  // no card socket
         .summary = "programs PIC parts on a printer-port programmer from and into "
                    "Intel HEX files",
         .files = "  <hexfile>, <hexfile2>  the Intel HEX files the command line names\n",
         .arguments = "{cmds} [-arg]* <hexfile> [<hexfile2>]",
         .console = lw::ConsoleKind::Plain,
         .printer_port = true,
         .interface_card = false},
        lw::parburn_main);
}
