// HWTEST's main loop: the main screen with its menu and PARAMETERS panel, the dispatch
// that returns the card to idle with every supply at 0 V after each key, and the two
// ways a test's screen is put away (the work area cleared, or the whole screen drawn).
#include "hwtest/hwtest.h"

#include <cctype>
#include <iterator>

#include "cardio/card.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "hwtest/frame.h"
#include "platform/console.h"

namespace lw {

int16_t board_model = kKavro7;

namespace {

constexpr const char* kMainMenu[] = {
    "------------  Main Menu  -------------",
    "A. Change I/O base address            ",
    "T. Change prgrammer type              ",
    "                                      ",
    "   Bottom board test program :        ",
    "                                      ",
    "P. Power supply    V. Voltage adjust  ",
    "                                      ",
    "   Test-socket test program :         ",
    "                                      ",
    "G. GND pin test    C. VCC pin test    ",
    "H. VHH pin test    O. VOP pin test    ",
    "I. I/O pin test    X. Extra pin test  ",
    "                                      ",
    "D. Demuxer test    B. OTHER Bit Test  ",
    "                                      ",
    "Q. Quit                               ",
    "--------------------------------------",
    "WARNING : Don't place any device      ",
    "          into the test-socket !      ",
};

void draw_main_screen() {
    text_attr(kAttrBackground);
    window_clear(0, 0, 24, 79);
    print_at(1, 1, "Universal    Programmer");
    print_at(1, 2, "%s", board_model == kKavro7 ? "MODEL: KAVRO-7 " : "MODEL: PC Based");
    print_at(1, 3, "TEST PROGRAM  V1.00");
    show_parameters();
    text_attr(kAttrDialog);
    window_clear(3, 0, 23, 38);
    for (int i = 0; i < static_cast<int>(std::size(kMainMenu)); ++i) print_at(1, 4 + i, "%s", kMainMenu[i]);
}

void prompt() {
    text_attr(kAttrPanel);
    window_clear(24, 0, 24, 38);
    print_at(1, 25, "Select function ?");
}

// What a key leaves behind once the card is idle again.
enum class Afterwards { WorkAreaCleared, ScreenRedrawn, Quit };

Afterwards dispatch(int key) {
    switch (key) {
    case 'A': io_base_dialog(); return Afterwards::ScreenRedrawn;
    case 'T':
        board_model = board_model == kKavro7 ? kPcBased : kKavro7;
        return Afterwards::ScreenRedrawn;
    case 'P': power_supply_test(); return Afterwards::WorkAreaCleared;
    case 'V': voltage_adjust(); return Afterwards::WorkAreaCleared;
    case 'G': gnd_pin_test(); return Afterwards::WorkAreaCleared;
    case 'C': vcc_pin_test(); return Afterwards::WorkAreaCleared;
    case 'H': vhh_pin_test(); return Afterwards::WorkAreaCleared;
    case 'O': vop_pin_test(); return Afterwards::WorkAreaCleared;
    case 'I': io_pin_test(); return Afterwards::ScreenRedrawn;
    case 'X': extra_pin_test(); return Afterwards::ScreenRedrawn;
    // D and B cover the whole screen, as I and X do: clearing only the work area would
    // leave their steps where the menu belongs.
    case 'D': demuxer_test(); return Afterwards::ScreenRedrawn;
    case 'B': other_bit_test(); return Afterwards::ScreenRedrawn;
    case 'Q': return Afterwards::Quit;
    default: return Afterwards::WorkAreaCleared;
    }
}

}  // namespace

int hwtest_main(int, char**) {
    card_reset();
    board_model = kKavro7;
    for (;;) {
        card_identify();
        supplies_off();
        draw_main_screen();
        Afterwards afterwards = Afterwards::WorkAreaCleared;
        while (afterwards == Afterwards::WorkAreaCleared) {
            prompt();
            afterwards = dispatch(std::toupper(read_plain_key()));
            // Every test ends with all pins at TTL level 1, no supply switched on and
            // every supply at 0 V.
            card_idle();
            supplies_off();
            if (afterwards == Afterwards::Quit) return 0;
            if (afterwards == Afterwards::WorkAreaCleared) {
                text_attr(kAttrBackground);
                window_clear(10, 40, 24, 79);
            }
        }
    }
}

void show_parameters() {
    const ConsoleState saved = console_save();
    text_attr(kAttrPanel);
    window_clear(0, 40, 9, 79);
    window_open(3, 40, 9, 79);
    window_open(6, 69, 9, 79);
    print_at(72, 8, "COUNTER");
    print_at(72, 9, " 00000 ");
    print_at(55, 5, "PARAMETERS");
    print_at(51, 6, "I/O addr.:  %04X", io_base);
    print_at(41, 1, "*VCC :%4.1fV", card_shadow.vcc_level / 10.0);
    print_at(41, 2, "*VHH :%4.1fV", card_shadow.vhh_level / 10.0);
    print_at(41, 3, "*VOP :%4.1fV", card_shadow.vop_level / 10.0);
    print_at(63, 1, "*GND PIN:%s", (card_read(OTHER, 0) & 0x01) ? "P11&30" : "P20");
    console_restore(saved);
}

}  // namespace lw
