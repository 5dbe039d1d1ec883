// S8253SEC with a hostile settings file or one it cannot write
// (tests/reliability/hostile_settings.h).
#include "s8253sec/s8253sec.h"
#include "tests/reliability/hostile_settings.h"

namespace lw::test {

const Section kSectionUnderTest = {.name = "s8253sec", .main = s8253sec_main, .settings = "S8253SEC.DAT"};

}  // namespace lw::test
