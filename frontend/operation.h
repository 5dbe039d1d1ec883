// The frame every device operation of a section program runs in: a framed dialog in
// the work area with its title, a question answered with a start key or left with
// Enter, line feed or Esc, step lines that blink while they run, one result line
// (" OK !" after one BEL, or a message in red after the error beep), and the question
// again after every run. zone_pass walks a buffer range with the COUNTER alongside.
#pragma once
#include <cstdint>

namespace lw {

// Column of the questions, step lines and results in every dialog.
constexpr int kDialogTextColumn = 42;
// Column of a dialog title; a long title starts further left.
constexpr int kDialogTitleColumn = 46;

// A dialog window_open(top, 40, 23, 79): the title on its frame, the question on the row
// below, the step lines and results from the row after that (rows counted from 1).
struct Dialog {
    int16_t top;  // 0-based, as window_open takes it
    constexpr int title_row() const { return top + 1; }
    constexpr int question_row() const { return top + 2; }
    constexpr int first_line_row() const { return top + 3; }
};

// Keys that start a run besides Enter, line feed and Esc, which leave the operation.
enum class StartKeys : uint8_t {
    Yes,         // Y or y
    YesEvenOdd,  // also E, e, O and o, which start the same run as Y
};

struct OperationText {
    const char* title;
    const char* question;
    StartKeys start_keys;
    int title_column = kDialogTitleColumn;
};

// The device operations of the section programs, and the title and question each shows
// in every section that has it.
enum class DeviceOp : uint8_t { BlankCheck, Program, Protect, Read, Verify, Erase, Auto };
const OperationText& operation_text(DeviceOp op);

// The window in the dialog attribute, the title in the panel attribute.
void dialog_open(Dialog dialog, const char* title, int title_column = kDialogTitleColumn);
// Shows question and reads keys: true for a start key, false for Enter, line feed or Esc;
// extended keys and other keys are passed over.
bool dialog_ask(Dialog dialog, const char* question, StartKeys start_keys);
// Clears everything below the question (the lines of the last run).
void dialog_clear_lines(Dialog dialog);
// Clears the question and everything below it.
void dialog_clear_from_question(Dialog dialog);

// The dialog, then its question again after every run until the user leaves; run()
// returns false to leave at once (a run that cannot start, such as a file open error).
template <typename Run>
void operation_loop(Dialog dialog, const OperationText& text, Run run) {
    dialog_open(dialog, text.title, text.title_column);
    while (dialog_ask(dialog, text.question, text.start_keys))
        if (!run()) return;
}

// A step's line at (42, row): blinking while the step runs, then steady again with the
// cursor on the row below, where its result goes.
void step_start(int row, const char* text);
void step_end(int row, const char* text);

void ring_bell();  // the success signal: one BEL
void put_ok();     // " OK !" at the cursor
void report_ok();  // both, in this order

// A failure message at the cursor in the error attribute, then the dialog attribute again.
void show_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same after the error beep.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Runs work(a) for a = first, first + 1, ... up to last until it returns false; counter
// shows first and every address whose low 8 bits are 0. True when the whole range was
// done; otherwise stopped_at holds the address where work returned false.
template <typename Work>
bool zone_pass(uint32_t first, uint32_t last, void (*counter)(uint32_t), Work&& work,
               uint32_t& stopped_at) {
    counter(first);
    for (uint64_t a = first; a <= last; ++a) {
        const uint32_t address = static_cast<uint32_t>(a);
        if ((address & 0xFF) == 0) counter(address);
        if (!work(address)) {
            stopped_at = address;
            return false;
        }
    }
    return true;
}

}  // namespace lw
