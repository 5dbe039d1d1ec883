// PICSEC with a hostile settings file or one it cannot write
// (tests/reliability/hostile_settings.h).
#include "picsec/picsec.h"
#include "tests/reliability/hostile_settings.h"

namespace lw::test {

const Section kSectionUnderTest = {.name = "picsec", .main = picsec_main, .settings = "PICSEC.DAT"};

}  // namespace lw::test
