// FLASHSEC with a hostile settings file or one it cannot write
// (tests/reliability/hostile_settings.h).
#include "flashsec/flashsec.h"
#include "tests/reliability/hostile_settings.h"

namespace lw::test {

const Section kSectionUnderTest = {.name = "flashsec", .main = flashsec_main, .settings = "FLASHSEC.DAT"};

}  // namespace lw::test
