// The sector erase screen and the auto sequence (blank check, erase when needed,
// program, verify).
#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/commands.h"
#include "flashsec/detail/zone_passes.h"
#include "flashsec/flashsec.h"
#include "flashsec/ops.h"
#include "frontend/buffer.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

using namespace detail;

constexpr int kSectorCount = 8;
constexpr int kAllRow = kSectorCount;  // the cursor row of the ALL line
constexpr uint8_t kAllSectors = 0xFF;
constexpr int kListColumn = 46;
constexpr int kListTopRow = 13;

const char* erase_mark(bool selected) { return selected ? "erase" : "     "; }

void draw_sector_list(uint8_t sector_mask, int cursor) {
    const uint32_t sector_size = buffer_size / kSectorCount;
    for (int i = 0; i <= kAllRow; ++i) {
        const uint8_t attr = i == cursor ? kAttrError : kAttrDialog;
        show_at(kListColumn, kListTopRow + i, attr, i == cursor ? "> " : "  ");
        if (i < kSectorCount) {
            const unsigned long first = static_cast<unsigned long>(sector_size) * i;
            cprintf("[ %d ] %05lX - %05lX  %s", i + 1, first, first + sector_size - 1,
                    erase_mark(sector_mask & (1u << i)));
        } else {
            cprintf("[ 9 ] ALL            %s", erase_mark(sector_mask == kAllSectors));
        }
    }
    show_at(kTextColumn, 22, kAttrDialog, "press space to select erase status");
    show_at(kTextColumn, 23, kAttrDialog, "press <CR> to go to main menu");
}

uint8_t toggle_all(uint8_t sector_mask) { return sector_mask == kAllSectors ? 0 : kAllSectors; }

// The selection keys of the erase screen; true when the user asked to erase, false to
// leave for the main menu.
bool select_sectors(uint8_t& sector_mask, int& cursor) {
    for (;;) {
        draw_sector_list(sector_mask, cursor);
        const int code = get_key();
        if (code == 0) {
            const int scan = get_key();
            if (scan == key::Up && cursor > 0)
                --cursor;
            else if (scan == key::Down && cursor < kAllRow)
                ++cursor;
        } else if (code == key::Enter || code == key::LineFeed || code == key::Esc) {
            return false;
        } else if (code == ' ') {
            if (cursor == kAllRow)
                sector_mask = toggle_all(sector_mask);
            else
                sector_mask ^= static_cast<uint8_t>(1u << cursor);
        } else if (code >= '1' && code <= '8') {
            sector_mask ^= static_cast<uint8_t>(1u << (code - '1'));
        } else if (code == '9') {
            sector_mask = toggle_all(sector_mask);
        } else if (code == 'Y' || code == 'y') {
            return true;
        }
    }
}

bool erase_selected(uint8_t sector_mask) {
    if (sector_mask == kAllSectors)
        return flash_chip_erase() != 0;
    text_attr(kAttrDialog);
    for (int n = 0; n < kSectorCount; ++n) {
        if (!(sector_mask & (1u << n)))
            continue;
        goto_xy(kTextColumn, 21);
        cprintf("Block : %d", n + 1);
        if (!flash_sector_erase(static_cast<uint16_t>(n)))
            return false;
    }
    return true;
}

void wait_any_key() {
    if (get_key() == 0)
        get_key();
}

// Blank check of the auto sequence, erasing a part that is not blank; false when the
// erase failed.
bool auto_blank_or_erase() {
    show_at(kTextColumn, 14, kAttrBusy, "Blank checking now... ");
    uint32_t stopped_at = 0;
    uint8_t found = 0;
    const bool blank = blank_check_pass(stopped_at, found);
    show_at(kTextColumn, 14, kAttrDialog, "Blank checking now... ");
    goto_xy(kTextColumn, 15);
    if (blank) {
        show_counter(buffer_end);
        put_text(" OK !");
        return true;
    }
    error_beep();
    text_attr(kAttrError);
    cprintf("Blank check error at %05lX", static_cast<unsigned long>(stopped_at));
    text_attr(kAttrDialog);
    window_clear(13, 41, 14, 78);
    show_at(kTextColumn, 14, kAttrBusy, "Erase now... ");
    const bool erased = flash_chip_erase() != 0;
    show_at(kTextColumn, 14, kAttrDialog, "Erase now... ");
    goto_xy(kTextColumn, 15);
    if (erased) {
        put_text(" OK !");
        return true;
    }
    error_beep();
    text_attr(kAttrError);
    put_text(" ERROR");
    text_attr(kAttrDialog);
    return false;
}

// One run of the auto sequence; false when it leaves the operation (file open error).
bool auto_run() {
    window_clear(13, 41, 22, 78);
    card_write(USER, 0, 0);
    flash_power(1);
    if (!auto_blank_or_erase()) {
        flash_power(0);
        return true;
    }

    BufferStream* data = buffer_stream_open(false);
    if (!data) {
        report_open_error();
        return false;
    }

    show_at(kTextColumn, 16, kAttrBusy, "Programming now... ");
    uint32_t stopped_at = 0;
    const bool programmed = program_pass(data, stopped_at);
    show_at(kTextColumn, 16, kAttrDialog, "Programming now... ");
    goto_xy(kTextColumn, 17);
    if (!programmed) {
        buffer_stream_close(data);
        error_beep();
        text_attr(kAttrError);
        cprintf("Program error ! at %05lX", static_cast<unsigned long>(stopped_at));
        text_attr(kAttrDialog);
        flash_power(0);
        return true;
    }
    show_counter(buffer_end);
    put_text(" OK !");

    show_at(kTextColumn, 18, kAttrBusy, "Verifying now... ");
    // The stream goes back to the start of the file when asked for buffer_start again.
    const bool verified = verify_pass(data, stopped_at);
    buffer_stream_close(data);
    show_at(kTextColumn, 18, kAttrDialog, "Verifying now... ");
    goto_xy(kTextColumn, 19);
    if (!verified) {
        text_attr(kAttrError);
        cprintf(" VERIFY ERROR ! at %05lX", static_cast<unsigned long>(stopped_at));
        text_attr(kAttrDialog);
        error_beep();
    } else {
        show_counter(buffer_end);
        put_text(" OK !");
        card_write(USER, 0, 8);
        ring_once();
    }
    flash_power(0);
    return true;
}

}  // namespace

void op_erase() {
    uint8_t sector_mask = kAllSectors;
    int cursor = kAllRow;
    text_attr(kAttrDialog);
    window_open(10, 40, 23, 79);
    show_at(46, 11, kAttrTitle, "  EEPROM Erase:");
    for (;;) {
        show_at(kTextColumn, 12, kAttrDialog, "Ready to erase (Y/<CR>)? ");
        if (!select_sectors(sector_mask, cursor))
            return;
        if (sector_mask == 0)
            continue;

        window_clear(12, 41, 22, 78);
        card_write(USER, 0, 0);
        flash_power(1);
        show_at(kTextColumn, 13, kAttrBusy, "Erase now... ");
        const bool ok = erase_selected(sector_mask);
        // Off before the result is shown: a failed run waits for a key, and the part
        // must not sit powered in the socket meanwhile.
        flash_power(0);
        show_at(kTextColumn, 13, kAttrDialog, "Erase now... ");
        goto_xy(kTextColumn, 14);
        if (ok) {
            ring_once();
            put_text(" OK !");
            card_write(USER, 0, 8);
        } else {
            error_beep();
            text_attr(kAttrError);
            put_text(" ERROR ! ");
            show_at(kTextColumn, 22, kAttrDialog, "press any key to continue");
            wait_any_key();
        }
        window_clear(11, 41, 22, 78);
    }
}

void op_auto() {
    open_dialog("   AUTO :");
    while (ask_to_start("Ready to start (Y/Even/Odd/<CR>)? ", true)) {
        if (!auto_run())
            return;
    }
}

}  // namespace lw
