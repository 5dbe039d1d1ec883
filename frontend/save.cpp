#include "frontend/save.h"

#include "frontend/buffer.h"
#include "frontend/hex_input.h"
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
    goto_xy(42, row);
    cprintf(prompt, static_cast<unsigned long>(shown));
    InputField field{};
    if (!edit_field(field, 6)) return false;
    if (field.length > 0) {
        address = 0;
        parse_hex(field.text, address);
    }
    return true;
}

void show_error(const char* message) {
    error_beep();
    text_attr(0x4F);
    put_text(message);
}

// "FILE EXISTS!" question; false when the user declines.
bool confirm_overwrite() {
    text_attr(0x4F);
    goto_xy(42, 16);
    put_text("FILE EXISTS! OVERWRITE(Y/N)? ");
    text_attr(0x3F);
    int code = get_key();
    if (code == 'Y' || code == 'y') {
        window_clear(15, 41, 15, 78);
        return true;
    }
    if (code == 0) {
        get_key();
        return true;
    }
    return false;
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
    text_attr(0x3F);
    window_open(11, 40, 23, 79);
    text_attr(0x1F);
    goto_xy(42, 12);
    put_text("  SAVE :");

    for (;;) {
        text_attr(0x3F);
        window_clear(12, 41, 22, 78);
        goto_xy(42, 13);
        put_text("File name: ");
        InputField name{};
        if (!edit_field(name, 30) || name.length == 0) return;
        if (!ask_address(14, "Start address[%05lX]:", buffer_start, start)) return;
        if (!ask_address(15, "End address[%05lX]:", buffer_end, end)) return;

        if (DosFile* existing = dos_open(name.text, "rb")) {
            dos_close(existing);
            if (!confirm_overwrite()) continue;
        }
        goto_xy(42, 16);
        put_text("Saving now...");
        goto_xy(42, 17);
        DosFile* file = dos_open(name.text, "wb");
        if (file == nullptr) {
            show_error("File open error !");
            return;
        }
        // The file form only reads C:\BUFF.TMP here, so a read-only one will do.
        BufferStream* source = buffer_stream_open(false);
        if (source == nullptr) {
            dos_close(file);
            show_error("File open error !");
            return;
        }
        // A failed flush at close is a failed write as well.
        bool written = write_range(file, source, start, end);
        bool closed = dos_close(file) == 0;
        buffer_stream_close(source);
        if (!written || !closed) {
            show_error("File write error !");
            return;
        }
        put_char(7);
        put_text(" OK !");
        goto_xy(42, 21);
        put_text("Press any key to continue");
        goto_xy(42, 22);
        put_text("Or press CR to back to menu ");

        int code = get_key();
        if (code == 0)
            get_key();
        else if (code == key::Esc || code == key::Enter)
            return;
    }
}

}  // namespace lw
