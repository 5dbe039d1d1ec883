// Card identification: the pulse exchange on the VCC_LEVEL strobe, the once-per-run
// start-up check with its error screen, and the dialog that picks another I/O base.
#include "cardio/card.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "platform/exit.h"

namespace lw {

namespace {

constexpr uint8_t kAttrIdentifyError = 0x0C;  // light red on black, over the whole screen

struct IdentStep {
    uint16_t pulses;
    uint16_t answer;
};

// The card's answers (bits 0-3 of IDENT), in the order they are asked.
constexpr IdentStep kIdentSteps[] = {
    {.pulses = 31, .answer = 7}, {.pulses = 23, .answer = 2}, {.pulses = 3, .answer = 11},
    {.pulses = 22, .answer = 9}, {.pulses = 11, .answer = 8},
};

}  // namespace

uint16_t probe_step(uint16_t pulses, uint16_t expected) {
    card_write(VCC_LEVEL, 0, 0);
    card_write(VCC_LEVEL, 0, 1);
    card_write(VCC_LEVEL, 0, 0);
    card_write(VCC_LEVEL, 0, 2);
    for (uint16_t i = 0; i < pulses; ++i) {
        card_write(VCC_LEVEL, 0, 3);
        card_write(VCC_LEVEL, 0, 2);
    }
    card_write(VCC_LEVEL, 0, 0);
    return (card_read(IDENT, 0) & 0x0F) == (expected & 0x0F) ? 0 : 1;
}

uint16_t card_probe() {
    card_idle();
    for (const IdentStep& step : kIdentSteps)
        if (probe_step(step.pulses, step.answer) != 0) return 0;
    return 1;
}

void card_identify() {
    if (identify_done == 1) return;
    if (card_probe() == 1) {
        identify_done = 1;
        card_present = 1;
        return;
    }
    text_attr(kAttrIdentifyError);
    window_clear(0, 0, 24, 79);
    print_at(1, 11, "Error identifying hardware!");
    print_at(1, 13, "(May be a mismatch between DIPSW position on");
    print_at(1, 14, "the IF card and I/O baseadr. in the software)");
    print_at(1, 15, "Press <Q> to Quit or");
    print_at(1, 16, "press <CR> to continue ...");
    for (;;) {
        const int code = read_plain_key();
        if (code == 'Q' || code == 'q') dos_exit(0);
        if (code == key::Enter || code == key::LineFeed) break;
    }
    identify_done = 1;
}

void io_base_dialog() {
    uint16_t d = static_cast<uint16_t>((io_base - 0x200) / 16);
    text_attr(kAttrDialog);
    window_open(10, 40, 23, 79);
    for (int i = 0; i < 8; ++i) {
        goto_xy(43, 12 + i);
        cprintf("%X. %3X", i, 0x200 + 16 * i);
        goto_xy(61, 12 + i);
        cprintf("%X. %3X", i + 8, 0x280 + 16 * i);
    }
    print_at(43, 20, "<CR> back to main menu.");
    text_attr(kAttrPanel);
    print_at(44, 11, " CHANGE I/O BASE ADDRESS ");
    for (;;) {
        text_attr(kAttrDialog);
        window_clear(20, 41, 22, 78);
        goto_xy(42, 21);
        cprintf("Current I/O base-addr.: %hX", io_base);
        if (card_present == 1) {
            text_attr(kAttrDialog);
            print_at(43, 22, "   --- Programmer   exists ---   ");
        } else {
            text_attr(kAttrError);
            print_at(43, 22, "--- Programmer does not exist ---");
        }
        text_attr(kAttrDialog);
        print_at(42, 23, "Select number ? ");
        int code;
        while ((code = read_plain_key()) == 0) {
        }
        if (code == key::Enter || code == key::LineFeed || code == key::Esc) {
            window_clear(10, 40, 23, 79);
            return;
        }
        if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
        if (code >= '0' && code <= '9') d = static_cast<uint16_t>(code - '0');
        if (code >= 'A' && code <= 'F') d = static_cast<uint16_t>(code - 'A' + 10);
        io_base = static_cast<uint16_t>(0x200 + 16 * d);
        card_present = card_probe();
    }
}

}  // namespace lw
