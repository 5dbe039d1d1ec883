// PARBURN's Intel HEX reader on any text: a file that reads is written back with
// hex_write, and that file reads again into the very same buffer.
#include <algorithm>
#include <string>

#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "parburn/hex.h"
#include "parburn/lpt.h"

LATCHWORK_FUZZ_TARGET(parburn_hex_read) {
    using namespace lw;
    fuzz::scratch_enter();
    fuzz::write_host(fuzz::scratch_path("IN.HEX"), data, size);
    lpt_reset();
    lpt_init_buffer();
    if (!hex_read("C:\\IN.HEX")) return;
    const auto read = lpt_image;
    fuzz::check(hex_write("C:\\OUT.HEX") == 1, "a buffer that was read cannot be written");
    lpt_init_buffer();
    fuzz::check(hex_read("C:\\OUT.HEX") == 1, "a written file does not read");
    // What hex_write keeps: the program words, the EEPROM, the user ID, the device ID and
    // the configuration word.
    auto same = [&](uint16_t first, uint16_t end) {
        return std::equal(read.begin() + first, read.begin() + end, lpt_image.begin() + first);
    };
    fuzz::check(same(0, kLptProgramEnd), "program words read back differently");
    fuzz::check(same(kLptEepromFirst, kLptEepromEnd), "EEPROM bytes read back differently");
    fuzz::check(same(kLptIdFirst, kLptIdEnd), "user ID words read back differently");
    fuzz::check(same(kLptDeviceId, kLptConfig + 1),
                "device ID or configuration word read back differently");
}
