// PARBURN, the command-line programmer for PIC parts on a printer-port programmer: the
// command line, the run sequence in its fixed order, the messages and exit statuses.
#pragma once

namespace lw {

// Program entry; returns (or exits with) 0 after "DONE - BYE!", 1 when the user
// leaves at the insert prompt, 255 after every error.
int parburn_main(int argc, char** argv);

}  // namespace lw
