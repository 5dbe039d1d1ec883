#include "frontend/save.h"

#include "frontend/buffer.h"
#include "frontend/hex_input.h"
#include "frontend/operation.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace lw {
namespace {

// Edits a field at the cursor; false unless it was accepted with Enter.
bool edit_field(InputField& field, uint8_t max_length) {
    field.max_length = max_length;
    return field_edit(field) == 1;
}

// An address prompt: an empty entry keeps address, typed text replaces it.
bool ask_address(int row, const char* prompt, uint32_t shown, uint32_t& address) {
    print_at(42, row, prompt, static_cast<unsigned long>(shown));
    InputField field{};
    if (!edit_field(field, 6)) return false;
    if (field.length > 0) {
        address = 0;
        parse_hex(field.text, address);
    }
    return true;
}

// "FILE EXISTS!" question; false when the user declines.
bool confirm_overwrite() {
    text_attr(kAttrError);
    print_at(42, 16, "FILE EXISTS! OVERWRITE(Y/N)? ");
    text_attr(kAttrDialog);
    const int code = read_plain_key();
    if (code == 'Y' || code == 'y') {
        window_clear(15, 41, 15, 78);
        return true;
    }
    return code == 0;  // an extended key counts as yes
}

// Writes start..end (clipped at the buffer's last byte) from the buffer to the open file.
bool write_range(DosFile* file, BufferStream* source, uint32_t start, uint32_t end) {
    if (end >= buffer_size) end = buffer_size - 1;
    uint8_t chunk[4096];
    size_t used = 0;
    for (uint64_t a = start; a <= end; ++a) {
        chunk[used++] = buffer_stream_get(source, static_cast<uint32_t>(a));
        if (used == sizeof chunk || a == end) {
            if (dos_write(chunk, used, file) != used) return false;
            used = 0;
        }
    }
    return true;
}

}  // namespace

void buffer_save() {
    uint32_t start = buffer_start;
    uint32_t end = buffer_end;
    text_window(1, 1, kScreenCols, kScreenRows);
    text_attr(kAttrDialog);
    window_open(11, 40, 23, 79);
    text_attr(kAttrPanel);
    print_at(42, 12, "  SAVE :");

    for (;;) {
        text_attr(kAttrDialog);
        window_clear(12, 41, 22, 78);
        print_at(42, 13, "File name: ");
        InputField name{};
        if (!edit_field(name, 30) || name.length == 0) return;
        if (!ask_address(14, "Start address[%05lX]:", buffer_start, start)) return;
        if (!ask_address(15, "End address[%05lX]:", buffer_end, end)) return;

        if (DosFile* existing = dos_open(name.text, "rb")) {
            dos_close(existing);
            if (!confirm_overwrite()) continue;
        }
        print_at(42, 16, "Saving now...");
        goto_xy(42, 17);
        DosFile* file = dos_open(name.text, "wb");
        if (file == nullptr) {
            report_error("File open error !");
            return;
        }
        // The file form only reads C:\BUFF.TMP here, so a read-only one will do.
        BufferStream* source = buffer_stream_open(false);
        if (source == nullptr) {
            dos_close(file);
            report_error("File open error !");
            return;
        }
        // A failed flush at close is a failed write as well.
        bool written = write_range(file, source, start, end);
        bool closed = dos_close(file) == 0;
        buffer_stream_close(source);
        if (!written || !closed) {
            report_error("File write error !");
            return;
        }
        report_ok();
        print_at(42, 21, "Press any key to continue");
        print_at(42, 22, "Or press CR to back to menu ");

        const int code = read_plain_key();
        if (code == key::Esc || code == key::Enter) return;
    }
}

}  // namespace lw
