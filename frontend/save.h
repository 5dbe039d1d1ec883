// Main-menu "Save buffer to disk": writes a range of the data buffer to a raw binary
// file, asking before an existing file is overwritten; several saves per call.
#pragma once

namespace lw {

void buffer_save();

}  // namespace lw
