// The sector erase screen and the auto sequence (blank check, erase when needed,
// program, verify).
#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/commands.h"
#include "flashsec/detail/zone_passes.h"
#include "flashsec/flashsec.h"
#include "flashsec/ops.h"
#include "frontend/buffer.h"
#include "frontend/operation.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

using namespace detail;

constexpr int kSectorCount = 8;
constexpr int kAllRow = kSectorCount;  // the cursor row of the ALL line
constexpr uint8_t kAllSectors = 0xFF;
constexpr int kListColumn = 46;
constexpr int kListTopRow = kFlashEraseDialog.first_line_row();

const char* erase_mark(bool selected) { return selected ? "erase" : "     "; }

void draw_sector_list(uint8_t sector_mask, int cursor) {
    const uint32_t sector_size = buffer_size / kSectorCount;
    for (int i = 0; i <= kAllRow; ++i) {
        text_attr(i == cursor ? kAttrError : kAttrDialog);
        print_at(kListColumn, kListTopRow + i, "%s", i == cursor ? "> " : "  ");
        if (i < kSectorCount) {
            const unsigned long first = static_cast<unsigned long>(sector_size) * i;
            cprintf("[ %d ] %05lX - %05lX  %s", i + 1, first, first + sector_size - 1,
                    erase_mark(sector_mask & (1u << i)));
        } else {
            cprintf("[ 9 ] ALL            %s", erase_mark(sector_mask == kAllSectors));
        }
    }
    text_attr(kAttrDialog);
    print_at(kDialogTextColumn, 22, "press space to select erase status");
    print_at(kDialogTextColumn, 23, "press <CR> to go to main menu");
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
        print_at(kDialogTextColumn, 21, "Block : %d", n + 1);
        if (!flash_sector_erase(static_cast<uint16_t>(n)))
            return false;
    }
    return true;
}

// The steps of the auto sequence, each on a pair of lines.
constexpr int kAutoBlankRow = kFlashDialog.first_line_row();
constexpr int kAutoProgramRow = kAutoBlankRow + 2;
constexpr int kAutoVerifyRow = kAutoBlankRow + 4;

// Blank check of the auto sequence, erasing a part that is not blank; false when the
// erase failed.
bool auto_blank_or_erase() {
    step_start(kAutoBlankRow, "Blank checking now... ");
    uint32_t stopped_at = 0;
    uint8_t found = 0;
    const bool blank = blank_check_pass(stopped_at, found);
    step_end(kAutoBlankRow, "Blank checking now... ");
    if (blank) {
        show_counter(buffer_end);
        put_ok();
        return true;
    }
    report_error("Blank check error at %05lX", static_cast<unsigned long>(stopped_at));
    // The erase takes the blank check's two lines.
    window_clear(kAutoBlankRow - 1, 41, kAutoBlankRow, 78);
    step_start(kAutoBlankRow, "Erase now... ");
    const bool erased = flash_chip_erase() != 0;
    step_end(kAutoBlankRow, "Erase now... ");
    if (erased) {
        put_ok();
        return true;
    }
    report_error(" ERROR");
    return false;
}

// One run of the auto sequence; false when it leaves the operation (file open error).
bool auto_run() {
    dialog_clear_lines(kFlashDialog);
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

    step_start(kAutoProgramRow, "Programming now... ");
    uint32_t stopped_at = 0;
    const bool programmed = program_pass(data, stopped_at);
    step_end(kAutoProgramRow, "Programming now... ");
    if (!programmed) {
        buffer_stream_close(data);
        report_error("Program error ! at %05lX", static_cast<unsigned long>(stopped_at));
        flash_power(0);
        return true;
    }
    show_counter(buffer_end);
    put_ok();

    step_start(kAutoVerifyRow, "Verifying now... ");
    // The stream goes back to the start of the file when asked for buffer_start again.
    const bool verified = verify_pass(data, stopped_at);
    buffer_stream_close(data);
    step_end(kAutoVerifyRow, "Verifying now... ");
    if (!verified) {
        show_error(" VERIFY ERROR ! at %05lX", static_cast<unsigned long>(stopped_at));
        error_beep();
    } else {
        show_counter(buffer_end);
        put_ok();
        card_write(USER, 0, 8);
        ring_bell();
    }
    flash_power(0);
    return true;
}

}  // namespace

void op_erase() {
    uint8_t sector_mask = kAllSectors;
    int cursor = kAllRow;
    const OperationText& text = operation_text(DeviceOp::Erase);
    dialog_open(kFlashEraseDialog, text.title);
    for (;;) {
        text_attr(kAttrDialog);
        print_at(kDialogTextColumn, kFlashEraseDialog.question_row(), "%s", text.question);
        if (!select_sectors(sector_mask, cursor))
            return;
        if (sector_mask == 0)
            continue;

        dialog_clear_lines(kFlashEraseDialog);
        card_write(USER, 0, 0);
        flash_power(1);
        const int line = kFlashEraseDialog.first_line_row();
        step_start(line, "Erase now... ");
        const bool ok = erase_selected(sector_mask);
        // Off before the result is shown: a failed run waits for a key, and the part
        // must not sit powered in the socket meanwhile.
        flash_power(0);
        step_end(line, "Erase now... ");
        if (ok) {
            report_ok();
            card_write(USER, 0, 8);
        } else {
            report_error(" ERROR ! ");
            print_at(kDialogTextColumn, 22, "press any key to continue");
            read_plain_key();
        }
        dialog_clear_from_question(kFlashEraseDialog);
    }
}

void op_auto() {
    operation_loop(kFlashDialog, operation_text(DeviceOp::Auto), auto_run);
}

}  // namespace lw
