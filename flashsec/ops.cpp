#include "flashsec/ops.h"

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/commands.h"
#include "flashsec/detail/zone_passes.h"
#include "flashsec/flashsec.h"
#include "frontend/buffer.h"
#include "frontend/operation.h"
#include "frontend/screen.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace lw {

namespace detail {

namespace {

constexpr uint64_t kOpenErrorPauseMs = 1000;

// Runs work(a) for every address of the target zone until it returns false.
template <typename Work>
bool target_zone_pass(Work work, uint32_t& stopped_at) {
    return zone_pass(buffer_start, buffer_end, show_counter, work, stopped_at);
}

}  // namespace

void report_open_error() {
    goto_xy(kDialogTextColumn, kFlashDialog.first_line_row());
    report_error("File open error !");
    delay_ms(kOpenErrorPauseMs);
    flash_power(0);
}

bool blank_check_pass(uint32_t& stopped_at, uint8_t& found) {
    return target_zone_pass(
        [&](uint32_t a) {
            flash_set_address(a);
            found = flash_read_cycle();
            return found == 0xFF;
        },
        stopped_at);
}

bool program_pass(BufferStream* data, uint32_t& stopped_at) {
    return target_zone_pass(
        [&](uint32_t a) { return flash_program_byte(a, buffer_stream_get(data, a)) != 0; },
        stopped_at);
}

bool verify_pass(BufferStream* data, uint32_t& stopped_at) {
    return target_zone_pass(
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
    DeviceOp op;
    const char* progress;
};

const ZoneOpScreen& screen_of(ZoneOp op) {
    static constexpr ZoneOpScreen kScreens[] = {
        {.op = DeviceOp::BlankCheck, .progress = "Blank checking now... "},
        {.op = DeviceOp::Program, .progress = "Programming now... "},
        {.op = DeviceOp::Read, .progress = "Reading now... "},
        {.op = DeviceOp::Verify, .progress = "Verifying now... "},
    };
    return kScreens[static_cast<int>(op)];
}

void read_pass(BufferStream* data) {
    uint32_t never_stops = 0;
    target_zone_pass(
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
    dialog_clear_lines(kFlashDialog);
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

    const int line = kFlashDialog.first_line_row();
    step_start(line, screen.progress);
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
        text_attr(kAttrPanel);
        print_at(kDialogTextColumn, 8, "       Check Sum  :  %04X", checksum);
        break;
    case ZoneOp::Verify:
        ok = verify_pass(data, stopped_at);
        break;
    }
    // A read whose bytes did not all reach C:\BUFF.TMP (a full disk) has failed.
    if (data && !buffer_stream_close(data) && op == ZoneOp::Read) ok = false;

    step_end(line, screen.progress);
    const unsigned long at = stopped_at;
    if (!ok) {
        switch (op) {
        case ZoneOp::BlankCheck:
            report_error("Blank check error at %05lX (%02X)", at, found);
            break;
        case ZoneOp::Program:
            report_error("Program error ! at %05lX", at);
            break;
        case ZoneOp::Verify:
            report_error(" VERIFY ERROR ! at %05lX", at);
            break;
        case ZoneOp::Read:
            report_error("File write error !");
            break;
        }
    } else {
        switch (op) {
        case ZoneOp::BlankCheck:
            show_counter(buffer_end);
            report_ok();
            card_write(USER, 0, 8);
            break;
        case ZoneOp::Program:
            show_counter(buffer_end);
            ring_bell();
            card_write(USER, 0, 8);
            put_ok();
            break;
        case ZoneOp::Verify:
            show_counter(buffer_end);
            report_ok();
            card_write(USER, 0, 8);
            break;
        case ZoneOp::Read:
            // A read leaves the success lamp off.
            report_ok();
            break;
        }
    }
    flash_power(0);
    return true;
}

void zone_operation(ZoneOp op) {
    operation_loop(kFlashDialog, operation_text(screen_of(op).op), [op] { return zone_run(op); });
}

}  // namespace

void op_blank_check() { zone_operation(ZoneOp::BlankCheck); }
void op_program() { zone_operation(ZoneOp::Program); }
void op_read() { zone_operation(ZoneOp::Read); }
void op_verify() { zone_operation(ZoneOp::Verify); }

}  // namespace lw
