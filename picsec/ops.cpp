#include "picsec/ops.h"

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/operation.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "picsec/device.h"
#include "picsec/picsec.h"
#include "picsec/serial.h"
#include "picsec/wiring.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr Dialog kDialog = kPicDialog;
constexpr int kFirstRow = kDialog.first_line_row();  // 15
constexpr int kPromptLine = 22;                     // "press any key to continue"

// One step: its line blinking while the part is in the programming mode at vdd and the
// walk runs, steady again afterwards with the cursor below it for the report.
template <typename Walk>
uint16_t step(int row, const char* text, uint16_t vdd, Walk walk) {
    step_start(row, text);
    prog_mode(vdd, vpp_level);
    const uint16_t result = walk();
    prog_mode(0, 0);
    step_end(row, text);
    return result;
}

void start_run() {
    dialog_clear_lines(kDialog);
    card_write(USER, 0, 0);
}

void report_success_lamp() {
    show_counter(buffer_end);
    report_ok();
    card_write(USER, 0, 8);
}

unsigned long failing_address() { return pic_address; }

// The operations with one step and the success lamp.
struct SingleStep {
    OperationText text;
    const char* step_text;
    uint16_t (*walk)();
    const char* failure;  // with pic_address
};

void single_step_operation(const SingleStep& op) {
    operation_loop(kDialog, op.text, [&op] {
        start_run();
        if (step(kFirstRow, op.step_text, vdd_nominal, op.walk))
            report_success_lamp();
        else
            report_error(op.failure, failing_address());
        return true;
    });
}

uint16_t verify_walk() { return read_walk(1); }

bool auto_run() {
    start_run();
    const PicDevice& d = selected_device();
    int row = kFirstRow;
    if (step(row, "Blank checking now... ", vdd_nominal, blank_walk)) {
        show_counter(buffer_end);
        put_ok();
        row += 2;
    } else {
        error_beep();
        window_clear(row - 1, 41, row, 78);
        if (d.erase_class == EraseClass::none) {
            error_beep();
            text_attr(kAttrError);
            print_at(kDialogTextColumn, row, "No ERASE function");
            text_attr(kAttrDialog);
            return true;
        }
        if (!step(row, "Erase now... ", vdd_nominal, erase_device)) {
            report_error(" ERROR");
            return true;
        }
        put_ok();
        row += 2;
    }
    if (!step(row, "Programming now... ", vdd_nominal, program_walk)) {
        report_error("Program error ! at %04lX", failing_address());
        return true;
    }
    show_counter(buffer_end);
    put_ok();
    row += 2;
    if (!step(row, "VDD max verifying now...", d.vdd_max, verify_walk)) {
        report_error(" VERIFY ERROR ! at %04lX", failing_address());
        return true;
    }
    report_success_lamp();
    row += 2;
    if (!step(row, "VDD min verifying now...", d.vdd_min, verify_walk)) {
        show_error(" VERIFY ERROR ! at %04lX", failing_address());
        error_beep();
        return true;
    }
    show_counter(buffer_end);
    put_ok();
    card_write(USER, 0, 8);
    ring_bell();
    return true;
}

void wait_for_key() {
    text_attr(kAttrDialog);
    print_at(kDialogTextColumn, kPromptLine, "press any key to continue");
    read_plain_key();
}

}  // namespace

void op_blank_check() {
    single_step_operation({.text = {.title = "   BLANK CHECK device:",
                                    .question = "Ready to check (Y/<CR>)? ",
                                    .start_keys = StartKeys::Yes},
                           .step_text = "Blank checking now... ",
                           .walk = blank_walk,
                           .failure = "Blank check error at %04lX"});
}

void op_program() {
    single_step_operation({.text = {.title = "   PROGRAM :",
                                    .question = "Ready to program (Y/<CR>)? ",
                                    .start_keys = StartKeys::Yes},
                           .step_text = "Programming now... ",
                           .walk = program_walk,
                           .failure = "Program error ! at %04lX"});
}

void op_id_config() {
    single_step_operation({.text = {.title = " Program ID & CFG & protect bits: ",
                                    .question = "Ready to program (Y/<CR>)? ",
                                    .start_keys = StartKeys::Yes,
                                    .title_column = 43},
                           .step_text = "Programming now... ",
                           .walk = id_config_walk,
                           .failure = "Program error ! at %04lX"});
}

void op_read() {
    constexpr OperationText kRead = {.title = "   READ to buffer :",
                                     .question = "Ready to start (Y/Even/Odd/<CR>)? ",
                                     .start_keys = StartKeys::YesEvenOdd};
    operation_loop(kDialog, kRead, [] {
        start_run();
        checksum = 0;
        step(kFirstRow, "Reading now... ", vdd_nominal, [] { return read_walk(0); });
        // A read always succeeds; the success lamp stays off and COUNTER where it ended.
        report_ok();
        text_attr(kAttrPanel);
        print_at(kDialogTextColumn, 5, "       Check Sum  : %04X", static_cast<unsigned>(checksum));
        show_config();
        return true;
    });
}

void op_verify() {
    constexpr OperationText kVerify = {.title = "   VERIFY with buffer :",
                                       .question = "Ready to verify (Y/Even/Odd/<CR>)? ",
                                       .start_keys = StartKeys::YesEvenOdd};
    operation_loop(kDialog, kVerify, [] {
        start_run();
        const PicDevice& d = selected_device();
        if (!step(kFirstRow, "Verifying now @ VDDmin... ", d.vdd_min, verify_walk)) {
            report_error(" VERIFY ERROR ! at %04lX", failing_address());
            return true;
        }
        report_success_lamp();
        if (!step(kFirstRow + 2, "Verifying now @ VDDmax... ", d.vdd_max, verify_walk)) {
            report_error(" VERIFY ERROR ! at %04lX", failing_address());
            return true;
        }
        report_success_lamp();
        return true;
    });
}

void op_erase() {
    constexpr OperationText kErase = {.title = "  EEPROM Erase:",
                                      .question = "Ready to erase (Y/<CR>)? ",
                                      .start_keys = StartKeys::Yes};
    if (selected_device().erase_class == EraseClass::none) {
        dialog_open(kDialog, kErase.title);
        error_beep();
        text_attr(kAttrError);
        print_at(kDialogTextColumn, kDialog.question_row(), "No ERASE function");
        wait_for_key();
        return;
    }
    operation_loop(kDialog, kErase, [] {
        start_run();
        if (step(kFirstRow, "Erase now... ", vdd_nominal, erase_device)) {
            report_ok();
            card_write(USER, 0, 8);
        } else {
            report_error(" ERROR ! ");
            wait_for_key();
        }
        dialog_clear_from_question(kDialog);
        return true;
    });
}

void op_auto() {
    constexpr OperationText kAuto = {.title = "   AUTO :",
                                     .question = "Ready to start (Y/Even/Odd/<CR>)? ",
                                     .start_keys = StartKeys::YesEvenOdd};
    operation_loop(kDialog, kAuto, auto_run);
}

}  // namespace lw
