// The protection and configuration screen (main-menu key E): the lock-bit mode and the
// four user fuses, shown and edited in lock_bits and fuse_bits only; the L operation
// writes them to the part.
#pragma once

namespace lw {

// Returns on Enter, line feed or Esc; the main menu redraws the whole screen afterwards.
void protection_screen();

}  // namespace lw
