#include "frontend/device_ops.h"

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr int kFirstRow = kDeviceDialog.first_line_row();

void success_lamp() { card_write(USER, 0, 8); }

void show_no_erase(int row) {
    error_beep();
    text_attr(kAttrError);
    print_at(kDialogTextColumn, row, "No ERASE function");
    text_attr(kAttrDialog);
}

// The erase of a type without one: the dialog with the notice, until a key.
void no_erase_function() {
    const OperationText& text = operation_text(DeviceOp::Erase);
    dialog_open(kDeviceDialog, text.title, text.title_column);
    show_no_erase(kDeviceDialog.question_row());
    print_at(kDialogTextColumn, 22, "press any key to continue");
    read_plain_key();
}

unsigned long failed_at(const DeviceSteps& steps) { return steps.failed_at(); }

// One step: its line blinking at (42, row) while the socket is powered at the step's
// supply for the loop, then steady, with the cursor on the row below for the result.
template <typename Loop>
auto run_step(const DeviceSteps& steps, int row, const char* text, StepSupply supply, Loop loop) {
    step_start(row, text);
    steps.power(steps.supply(supply));
    const auto result = loop();
    steps.power(0);
    step_end(row, text);
    return result;
}

void blank_check(const DeviceSteps& steps) {
    if (run_step(steps, kFirstRow, "Blank checking now... ", StepSupply::Nominal, steps.blank)) {
        steps.show_counter(buffer_end);
        report_ok();
        success_lamp();
    } else {
        report_error("Blank check error at %04lX", failed_at(steps));
    }
}

// Program and the protection bits report alike.
void program(const DeviceSteps& steps, bool (*loop)()) {
    if (run_step(steps, kFirstRow, "Programming now... ", StepSupply::Nominal, loop)) {
        steps.show_counter(buffer_end);
        ring_bell();
        success_lamp();
        put_ok();
    } else {
        report_error("Program error ! at %04lX", failed_at(steps));
    }
}

void read(const DeviceSteps& steps) {
    checksum = 0;
    run_step(steps, kFirstRow, "Reading now... ", StepSupply::Nominal, [&] {
        steps.read();
        return true;
    });
    // A read has no failure; it leaves the success lamp off.
    report_ok();
    text_attr(kAttrPanel);
    print_at(kDialogTextColumn, 5, "       Check Sum  : %04X", checksum);
    if (steps.show_read) steps.show_read();
}

void verify(const DeviceSteps& steps) {
    if (!run_step(steps, kFirstRow, "Verifying now @ VDDmin... ", StepSupply::Min, steps.verify)) {
        report_error(" VERIFY ERROR ! at %04lX", failed_at(steps));
        return;
    }
    steps.show_counter(buffer_end);
    report_ok();
    success_lamp();
    if (!run_step(steps, kFirstRow + 2, "Verifying now @ VDDmax... ", StepSupply::Max, steps.verify)) {
        report_error(" VERIFY ERROR ! at %04lX", failed_at(steps));
        return;
    }
    steps.show_counter(buffer_end);
    report_ok();
    success_lamp();
}

void erase(const DeviceSteps& steps) {
    if (run_step(steps, kFirstRow, "Erase now... ", StepSupply::Nominal, steps.erase)) {
        report_ok();
        success_lamp();
    } else {
        report_error(" ERROR ! ");
        print_at(kDialogTextColumn, 22, "press any key to continue");
        read_plain_key();
    }
    // The result does not stay: the question comes back on an empty dialog.
    dialog_clear_from_question(kDeviceDialog);
}

// Blank check, an erase only for a part that is not blank, program, verify at VDDmax
// and then at VDDmin; each step on the next pair of rows, stopping at the first failure.
void auto_sequence(const DeviceSteps& steps) {
    int row = kFirstRow;
    if (run_step(steps, row, "Blank checking now... ", StepSupply::Nominal, steps.blank)) {
        steps.show_counter(buffer_end);
        put_ok();
    } else {
        report_error("Blank check error at %04lX", failed_at(steps));
        // The erase takes the blank check's two rows.
        window_clear(static_cast<int16_t>(row - 1), 41, static_cast<int16_t>(row), 78);
        if (!steps.erase) {
            show_no_erase(row);
            return;
        }
        if (!run_step(steps, row, "Erase now... ", StepSupply::Nominal, steps.erase)) {
            report_error(" ERROR");
            return;
        }
        put_ok();
    }
    row += 2;

    if (!run_step(steps, row, "Programming now... ", StepSupply::Nominal, steps.program)) {
        report_error("Program error ! at %04lX", failed_at(steps));
        return;
    }
    steps.show_counter(buffer_end);
    put_ok();
    row += 2;

    if (!run_step(steps, row, "VDD max verifying now...", StepSupply::Max, steps.verify)) {
        report_error(" VERIFY ERROR ! at %04lX", failed_at(steps));
        return;
    }
    steps.show_counter(buffer_end);
    report_ok();
    success_lamp();
    row += 2;

    if (!run_step(steps, row, "VDD min verifying now...", StepSupply::Min, steps.verify)) {
        show_error(" VERIFY ERROR ! at %04lX", failed_at(steps));
        error_beep();
        return;
    }
    steps.show_counter(buffer_end);
    put_ok();
    success_lamp();
    ring_bell();
}

// One run after the question was answered: the lines of the last run cleared, the
// success lamp off, then the operation's steps.
void run_once(DeviceOp op, const DeviceSteps& steps) {
    dialog_clear_lines(kDeviceDialog);
    card_write(USER, 0, 0);
    switch (op) {
    case DeviceOp::BlankCheck: blank_check(steps); break;
    case DeviceOp::Program: program(steps, steps.program); break;
    case DeviceOp::Protect: program(steps, steps.protect); break;
    case DeviceOp::Read: read(steps); break;
    case DeviceOp::Verify: verify(steps); break;
    case DeviceOp::Erase: erase(steps); break;
    case DeviceOp::Auto: auto_sequence(steps); break;
    }
}

}  // namespace

void device_operation(DeviceOp op, const DeviceSteps& steps) {
    if (op == DeviceOp::Erase && !steps.erase) {
        no_erase_function();
        return;
    }
    operation_loop(kDeviceDialog, operation_text(op), [&] {
        run_once(op, steps);
        return true;
    });
}

}  // namespace lw
