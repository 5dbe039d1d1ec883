#include "frontend/selection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"

namespace lw {

namespace {

constexpr size_t kNarrowListLimit = 14;  // more names than this take the whole width
constexpr int kNarrowColumnWidth = 15;
constexpr int kEntriesPerColumn = 7;
constexpr int kEntryLine = 23;
// The typed number is held in a field of 10 bytes: at most 9 digits.
constexpr size_t kMaxEntryDigits = 9;

}  // namespace

int select_number(Dialog dialog, const char* title, std::span<const char* const> names) {
    int left = 40;
    int column_width = kNarrowColumnWidth;
    if (names.size() > kNarrowListLimit) {
        left = 0;
        column_width = 0;
        for (const char* name : names)
            column_width = std::max(column_width, static_cast<int>(std::strlen(name)));
    }
    text_attr(kAttrDialog);
    window_open(dialog.top, static_cast<int16_t>(left), 23, 79);
    text_attr(kAttrPanel);
    print_at(left + 6, dialog.title_row(), "%s", title);
    text_attr(kAttrDialog);
    for (size_t i = 0; i < names.size(); ++i) {
        const int col = left + 2 + static_cast<int>(i / kEntriesPerColumn) * (column_width + 4);
        const int row = dialog.title_row() + 1 + static_cast<int>(i % kEntriesPerColumn);
        print_at(col, row, "%d.%s", static_cast<int>(i), names[i]);
    }
    print_at(left + 2, 22, "<CR> back to main menu.");
    print_at(left + 2, kEntryLine, "SELECT NUMBER ?");

    const int entry_column = left + 17;
    std::string entry;
    for (;;) {
        print_at(entry_column, kEntryLine, "%s ", entry.c_str());
        goto_xy(entry_column + static_cast<int>(entry.size()), kEntryLine);
        const int code = read_plain_key();
        if (code == key::Backspace) {
            if (!entry.empty()) entry.pop_back();
        } else if (code == key::Enter || code == key::LineFeed) {
            if (entry.empty()) continue;
            const long n = std::stol(entry);
            if (n >= 0 && n < static_cast<long>(names.size())) return static_cast<int>(n);
        } else if (code == key::Esc) {
            return -1;
        } else if (code >= '0' && code <= '9') {
            if (entry.size() < kMaxEntryDigits) entry.push_back(static_cast<char>(code));
        }
    }
}

}  // namespace lw
