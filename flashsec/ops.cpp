#include "flashsec/ops.h"

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/commands.h"
#include "flashsec/detail/zone_passes.h"
#include "flashsec/flashsec.h"
#include "frontend/buffer.h"
#include "frontend/window.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace lw {

namespace detail {

namespace {

constexpr uint64_t kOpenErrorPauseMs = 1000;

// Runs work(a) for every address of the zone until it returns false; the COUNTER
// follows every 256 addresses.
template <typename Work>
bool zone_pass(Work work, uint32_t& stopped_at) {
    show_counter(buffer_start);
    for (uint64_t a = buffer_start; a <= buffer_end; ++a) {
        const uint32_t address = static_cast<uint32_t>(a);
        if ((address & 0xFF) == 0)
            show_counter(address);
        if (!work(address)) {
            stopped_at = address;
            return false;
        }
    }
    return true;
}

}  // namespace

void show_at(int column, int row, uint8_t attr, const char* text) {
    text_attr(attr);
    goto_xy(column, row);
    put_text(text);
}

void open_dialog(const char* title) {
    text_attr(kAttrDialog);
    window_open(11, 40, 23, 79);
    show_at(46, 12, kAttrTitle, title);
}

bool ask_to_start(const char* question, bool even_odd) {
    show_at(kTextColumn, 13, kAttrDialog, question);
    for (;;) {
        const int code = get_key();
        switch (code) {
        case 0:
            get_key();
            break;
        case key::Enter:
        case key::LineFeed:
        case key::Esc:
            return false;
        case 'Y':
        case 'y':
            return true;
        case 'E':
        case 'e':
        case 'O':
        case 'o':
            if (even_odd)
                return true;
            break;
        default:
            break;
        }
    }
}

void ring_once() { put_char('\a'); }

void report_open_error() {
    error_beep();
    show_at(kTextColumn, 14, kAttrError, "File open error !");
    text_attr(kAttrDialog);
    delay_ms(kOpenErrorPauseMs);
    flash_power(0);
}

bool blank_check_pass(uint32_t& stopped_at, uint8_t& found) {
    return zone_pass(
        [&](uint32_t a) {
            flash_set_address(a);
            found = flash_read_cycle();
            return found == 0xFF;
        },
        stopped_at);
}

bool program_pass(BufferStream* data, uint32_t& stopped_at) {
    return zone_pass(
        [&](uint32_t a) { return flash_program_byte(a, buffer_stream_get(data, a)) != 0; },
        stopped_at);
}

bool verify_pass(BufferStream* data, uint32_t& stopped_at) {
    return zone_pass(
        [&](uint32_t a) {
            flash_set_address(a);
            const uint8_t expected = buffer_stream_get(data, a);
            return flash_read_cycle() == expected;
        },
        stopped_at);
}

}  // namespace detail

namespace {

using namespace detail;

enum class ZoneOp { BlankCheck, Program, Read, Verify };

struct ZoneOpScreen {
    const char* title;
    const char* question;
    bool even_odd;  // E and O start the run as Y does
    const char* progress;
};

const ZoneOpScreen& screen_of(ZoneOp op) {
    static constexpr ZoneOpScreen kScreens[] = {
        {.title = "   BLANK CHECK device:",
         .question = "Ready to check (Y/<CR>)? ",
         .even_odd = false,
         .progress = "Blank checking now... "},
        {.title = "   PROGRAM :",
         .question = "Ready to program (Y/<CR>)? ",
         .even_odd = false,
         .progress = "Programming now... "},
        {.title = "   READ to buffer :",
         .question = "Ready to start (Y/Even/Odd/<CR>)? ",
         .even_odd = true,
         .progress = "Reading now... "},
        {.title = "   VERIFY with buffer :",
         .question = "Ready to verify (Y/Even/Odd/<CR>)? ",
         .even_odd = true,
         .progress = "Verifying now... "},
    };
    return kScreens[static_cast<int>(op)];
}

void read_pass(BufferStream* data) {
    uint32_t never_stops = 0;
    zone_pass(
        [&](uint32_t a) {
            flash_set_address(a);
            const uint8_t value = flash_read_cycle();
            checksum = static_cast<uint16_t>(checksum + value);
            buffer_stream_put(data, a, value);
            return true;
        },
        never_stops);
}

// One run of op after its question was answered; false ends the operation.
bool zone_run(ZoneOp op) {
    const ZoneOpScreen& screen = screen_of(op);
    window_clear(13, 41, 22, 78);
    if (op == ZoneOp::BlankCheck) {
        flash_power(1);
        card_write(USER, 0, 0);
    } else {
        card_write(USER, 0, 0);
        flash_power(1);
    }

    BufferStream* data = nullptr;
    if (op != ZoneOp::BlankCheck) {
        data = buffer_stream_open(op == ZoneOp::Read);
        if (!data) {
            report_open_error();
            return false;
        }
    }

    show_at(kTextColumn, 14, kAttrBusy, screen.progress);
    uint32_t stopped_at = 0;
    uint8_t found = 0;
    bool ok = false;
    switch (op) {
    case ZoneOp::BlankCheck:
        ok = blank_check_pass(stopped_at, found);
        break;
    case ZoneOp::Program:
        ok = program_pass(data, stopped_at);
        break;
    case ZoneOp::Read:
        checksum = 0;
        read_pass(data);
        ok = true;
        show_counter(buffer_end);
        text_attr(kAttrTitle);
        goto_xy(kTextColumn, 8);
        cprintf("       Check Sum  :  %04X", checksum);
        break;
    case ZoneOp::Verify:
        ok = verify_pass(data, stopped_at);
        break;
    }
    // A read whose bytes did not all reach C:\BUFF.TMP (a full disk) has failed.
    if (data && !buffer_stream_close(data) && op == ZoneOp::Read) ok = false;

    show_at(kTextColumn, 14, kAttrDialog, screen.progress);
    goto_xy(kTextColumn, 15);
    if (!ok) {
        error_beep();
        text_attr(kAttrError);
        switch (op) {
        case ZoneOp::BlankCheck:
            cprintf("Blank check error at %05lX (%02X)", static_cast<unsigned long>(stopped_at),
                    found);
            break;
        case ZoneOp::Program:
            cprintf("Program error ! at %05lX", static_cast<unsigned long>(stopped_at));
            break;
        case ZoneOp::Verify:
            cprintf(" VERIFY ERROR ! at %05lX", static_cast<unsigned long>(stopped_at));
            break;
        case ZoneOp::Read:
            put_text("File write error !");
            break;
        }
        text_attr(kAttrDialog);
    } else {
        switch (op) {
        case ZoneOp::BlankCheck:
            show_counter(buffer_end);
            ring_once();
            put_text(" OK !");
            card_write(USER, 0, 8);
            break;
        case ZoneOp::Program:
            show_counter(buffer_end);
            ring_once();
            card_write(USER, 0, 8);
            put_text(" OK !");
            break;
        case ZoneOp::Verify:
            show_counter(buffer_end);
            ring_once();
            put_text(" OK !");
            card_write(USER, 0, 8);
            break;
        case ZoneOp::Read:
            // A read leaves the success lamp off.
            ring_once();
            put_text(" OK !");
            break;
        }
    }
    flash_power(0);
    return true;
}

void zone_operation(ZoneOp op) {
    const ZoneOpScreen& screen = screen_of(op);
    open_dialog(screen.title);
    while (ask_to_start(screen.question, screen.even_odd)) {
        if (!zone_run(op))
            return;
    }
}

}  // namespace

void op_blank_check() { zone_operation(ZoneOp::BlankCheck); }
void op_program() { zone_operation(ZoneOp::Program); }
void op_read() { zone_operation(ZoneOp::Read); }
void op_verify() { zone_operation(ZoneOp::Verify); }

}  // namespace lw
