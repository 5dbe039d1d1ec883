// C051SEC with a hostile settings file or one it cannot write
// (tests/reliability/hostile_settings.h).
#include "c051sec/c051sec.h"
#include "tests/reliability/hostile_settings.h"

namespace lw::test {

const Section kSectionUnderTest = {.name = "c051sec", .main = c051sec_main, .settings = "C051SEC.DAT"};

}  // namespace lw::test
