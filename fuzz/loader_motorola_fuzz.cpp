// The Motorola S-record loader on any text, at any load address, in both forms of the
// buffer.
#include "fuzz/loader_forms.h"
#include "fuzz/target.h"

LATCHWORK_FUZZ_TARGET(loader_motorola) {
    lw::fuzz::load_in_both_forms(lw::load_motorola, data, size);
}
