// A command-line program on the plain console for the end-to-end tests. It prints a
// line, identifies the card first when its argument is "identify" (the card's error
// screen is the one full screen such a program shows), then prints a line for every
// key: q ends it with 0, the end of its input with 3, and with the argument "again" it
// reads once more after the end.
#include <cstring>

#include "boot/boot.h"
#include "cardio/card.h"
#include "platform/console.h"

namespace {

bool argument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

int plain_demo(int argc, char** argv) {
    using namespace lw;
    card_reset();
    std_write("plain demo\n");
    if (argument(argc, argv, "identify")) {
        card_identify();
        std_printf("card present: %u\n", card_present);
    }
    for (;;) {
        const int code = get_key();
        if (code == 'q') return 0;
        if (code == key::EndOfInput) {
            std_write("end of input\n");
            if (!argument(argc, argv, "again")) return 3;
            continue;
        }
        std_printf("key %d\n", code);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return lw::boot_run(argc, argv,
                        {.name = "plaindemo",
                         .default_part = "Am29F010",
                         .summary = "a plain console program for the tests",
                         .files = "",
                         .arguments = "[identify] [again]",
                         .console = lw::ConsoleKind::Plain},
                        plain_demo);
}
