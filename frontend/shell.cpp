#include "frontend/shell.h"

#include <string>

#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "frontend/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace lw {

// The interactive interpreter runs on the normal screen, not on the program's: the hint
// is written there, where the user sees it. A command's output comes back into the
// program's screen, below the hint. With no interpreter named nothing runs and
// nothing is reported.
void run_shell(const char* command) {
    constexpr const char* kHint = "Type EXIT to return to Programmer menu";
    text_attr(kAttrExit);
    text_window(1, 1, kScreenCols, kScreenRows);
    clear_window();
    if (!*command) {
        dos_shell((std::string(kHint) + "\n").c_str());
        return;
    }
    put_text(kHint);
    put_text("\r\n");
    dos_system(command);
}

void dump_line(uint32_t address) {
    uint8_t bytes[16];
    for (uint32_t k = 0; k < 16; ++k) bytes[k] = buffer_get(address + k);
    cprintf("%05lX  ", static_cast<unsigned long>(address));
    for (int k = 0; k < 8; ++k) cprintf("%02X ", bytes[k]);
    put_text("--");
    for (int k = 8; k < 16; ++k) cprintf("%02X ", bytes[k]);
    for (uint8_t byte : bytes) put_char(byte >= 0x20 && byte <= 0x7E ? byte : '.');
    put_text("\r\n");
}

void dump_range() {
    put_text("Press <ESC> to terminate display\n\r\n");
    delay_ms(500);
    while (edit_start <= edit_end) {
        if (key_waiting()) {
            if (read_plain_key() == key::Esc) return;
        }
        dump_line(static_cast<uint32_t>(edit_start));
        edit_start += 16;
    }
}

void buffer_display() {
    text_attr(kAttrDialog);
    text_window(1, 1, kScreenCols, kScreenRows);
    clear_window();
    edit_start = 0;
    edit_end = static_cast<int32_t>(buffer_size - 1);
    dump_range();
    buffer_file_close();
    put_text("Press any key to continue");
    read_plain_key();
}

}  // namespace lw
