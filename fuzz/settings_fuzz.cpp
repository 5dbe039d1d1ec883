// The settings file as any text: what is read is a card base the card can have, and
// what is written reads back as the same three choices.
#include <cstdio>
#include <string>
#include <vector>

#include "cardio/card.h"
#include "frontend/settings.h"
#include "fuzz/scratch.h"
#include "fuzz/target.h"

LATCHWORK_FUZZ_TARGET(settings) {
    using namespace lw;
    fuzz::scratch_enter();
    const std::string path = fuzz::scratch_path("FUZZ.DAT");
    fuzz::write_host(path, data, size);
    settings_set_program("C:\\TOOLS\\FUZZ.EXE");
    settings_read();
    const uint16_t base = io_base, mfr = mfr_index, type = type_index;
    fuzz::check(base >= 0x200 && base <= 0x2F0 && base % 0x10 == 0, "io_base off the card's bases");

    settings_write();
    char expected[64];
    std::snprintf(expected, sizeof expected, "%X\r\n%d\r\n%d\r\n0\r\n0\r\n", (base >> 4) & 0xF,
                  static_cast<int16_t>(mfr), static_cast<int16_t>(type));
    const std::vector<unsigned char> written = fuzz::read_host(path);
    fuzz::check(std::string(written.begin(), written.end()) == expected,
                "the settings file is not the five lines of the three choices");
    settings_read();
    fuzz::check(io_base == base && mfr_index == mfr && type_index == type,
                "the written settings read back differently");
}
