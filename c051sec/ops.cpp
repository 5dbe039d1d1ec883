#include "c051sec/ops.h"

#include "c051sec/c051sec.h"
#include "c051sec/device.h"
#include "c051sec/interface.h"
#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/operation.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr int kFirstStepRow = 15;
constexpr int kLongTitleColumn = 43;

constexpr OperationText kBlankText = {.title = "   BLANK CHECK device:",
                                      .question = "Ready to check (Y/<CR>)? ",
                                      .start_keys = StartKeys::Yes};
constexpr OperationText kProgramText = {.title = "   PROGRAM :",
                                        .question = "Ready to program (Y/<CR>)? ",
                                        .start_keys = StartKeys::Yes};
constexpr OperationText kLockText = {.title = " Program ID & CFG & protect bits: ",
                                     .question = "Ready to program (Y/<CR>)? ",
                                     .start_keys = StartKeys::Yes,
                                     .title_column = kLongTitleColumn};
constexpr OperationText kReadText = {.title = "   READ to buffer :",
                                     .question = "Ready to start (Y/Even/Odd/<CR>)? ",
                                     .start_keys = StartKeys::YesEvenOdd};
constexpr OperationText kVerifyText = {.title = "   VERIFY with buffer :",
                                       .question = "Ready to verify (Y/Even/Odd/<CR>)? ",
                                       .start_keys = StartKeys::YesEvenOdd};
constexpr OperationText kEraseText = {.title = "  EEPROM Erase:",
                                      .question = "Ready to erase (Y/<CR>)? ",
                                      .start_keys = StartKeys::Yes};
constexpr OperationText kAutoText = {.title = "   AUTO :",
                                     .question = "Ready to start (Y/Even/Odd/<CR>)? ",
                                     .start_keys = StartKeys::YesEvenOdd};

constexpr const char* kBlankStep = "Blank checking now... ";
constexpr const char* kProgramStep = "Programming now... ";
constexpr const char* kReadStep = "Reading now... ";
constexpr const char* kEraseStep = "Erase now... ";

constexpr const char* kBlankError = "Blank check error at %04lX";
constexpr const char* kProgramError = "Program error ! at %04lX";
constexpr const char* kVerifyError = " VERIFY ERROR ! at %04lX";

void lamp(uint16_t value) { card_write(USER, 0, value); }
void lamp_ok() { lamp(8); }

unsigned long failed_at() { return current_address; }

// One step on its row: the text blinks while the part is powered at vcc for the loop,
// then stands still with the cursor below it for the result.
template <typename Loop>
int step(int row, const char* text, int16_t vcc, Loop loop) {
    step_start(row, text);
    socket_power(vcc);
    const int ok = loop();
    socket_power(kSocketOffVcc);
    step_end(row, text);
    return ok;
}

// The dialog and its question, again after every run; each run starts with the lines
// of the last one cleared and the lamp off.
template <typename Run>
void operation(const OperationText& text, Run run) {
    operation_loop(kC051Dialog, text, [&] {
        dialog_clear_lines(kC051Dialog);
        lamp(0);
        run();
        return true;
    });
}

int blank_scan() { return scan_device(ScanKind::Blank); }
int verify_scan() { return scan_device(ScanKind::Verify); }

}  // namespace

void op_blank() {
    operation(kBlankText, [] {
        if (!step(kFirstStepRow, kBlankStep, kOperatingVcc, blank_scan)) {
            report_error(kBlankError, failed_at());
            return;
        }
        show_counter(buffer_end);
        report_ok();
        lamp_ok();
    });
}

void op_program() {
    operation(kProgramText, [] {
        if (!step(kFirstStepRow, kProgramStep, kOperatingVcc, program_bytes)) {
            report_error(kProgramError, failed_at());
            return;
        }
        show_counter(buffer_end);
        ring_bell();
        lamp_ok();
        put_ok();
    });
}

// Both lock bits, always: the part is fully protected afterwards.
void op_lock_fuse() {
    operation(kLockText, [] {
        if (!step(kFirstStepRow, kProgramStep, kOperatingVcc, write_lock_bits)) {
            report_error(kProgramError, failed_at());
            return;
        }
        show_counter(buffer_end);
        ring_bell();
        lamp_ok();
        put_ok();
    });
}

void op_read() {
    operation(kReadText, [] {
        checksum = 0;
        step(kFirstStepRow, kReadStep, kOperatingVcc, [] { return scan_device(ScanKind::Read); });
        report_ok();
        // The TARGET ZONE check sum line; the lamp stays off after a read.
        text_attr(kAttrPanel);
        print_at(42, 5, "       Check Sum  : %04X", static_cast<unsigned>(checksum));
    });
}

void op_verify() {
    operation(kVerifyText, [] {
        const C051Type& type = selected_c051_type();
        if (!step(kFirstStepRow, "Verifying now @ VDDmin... ", type.vdd_min, verify_scan)) {
            report_error(kVerifyError, failed_at());
            return;
        }
        show_counter(buffer_end);
        report_ok();
        lamp_ok();
        if (!step(kFirstStepRow + 2, "Verifying now @ VDDmax... ", type.vdd_max, verify_scan)) {
            report_error(kVerifyError, failed_at());
            return;
        }
        show_counter(buffer_end);
        report_ok();
        lamp_ok();
    });
}

// Chip erase cannot fail; the result line is cleared with the question right away.
void op_erase() {
    operation(kEraseText, [] {
        step(kFirstStepRow, kEraseStep, kOperatingVcc, chip_erase);
        report_ok();
        lamp_ok();
        dialog_clear_from_question(kC051Dialog);
    });
}

// Blank check, erase only when that failed, program, verify at VDDmax, then at VDDmin.
void op_auto() {
    operation(kAutoText, [] {
        const C051Type& type = selected_c051_type();
        int row = kFirstStepRow;
        if (step(row, kBlankStep, kOperatingVcc, blank_scan)) {
            show_counter(buffer_end);
            put_ok();
        } else {
            report_error(kBlankError, failed_at());
            // The erase takes the place of the blank check's lines.
            window_clear(static_cast<int16_t>(row - 1), 41, static_cast<int16_t>(row), 78);
            step(row, kEraseStep, kOperatingVcc, chip_erase);
            put_ok();
        }
        row += 2;
        if (!step(row, kProgramStep, kOperatingVcc, program_bytes)) {
            report_error(kProgramError, failed_at());
            return;
        }
        show_counter(buffer_end);
        put_ok();
        row += 2;
        if (!step(row, "VDD max verifying now...", type.vdd_max, verify_scan)) {
            report_error(kVerifyError, failed_at());
            return;
        }
        show_counter(buffer_end);
        report_ok();
        lamp_ok();
        row += 2;
        if (!step(row, "VDD min verifying now...", type.vdd_min, verify_scan)) {
            show_error(kVerifyError, failed_at());
            error_beep();
            return;
        }
        show_counter(buffer_end);
        put_ok();
        lamp_ok();
        ring_bell();
    });
}

}  // namespace lw
