// The BIN loader on any file, at any load address, in both forms of the buffer.
#include "fuzz/loader_forms.h"
#include "fuzz/target.h"

LATCHWORK_FUZZ_TARGET(loader_bin) { lw::fuzz::load_in_both_forms(lw::load_bin, data, size); }
