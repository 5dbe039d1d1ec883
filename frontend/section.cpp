#include "frontend/section.h"

#include <cctype>
#include <string>

#include "cardio/card.h"
#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "frontend/loader.h"
#include "frontend/screen.h"
#include "frontend/settings.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace lw {

namespace {

constexpr int kMenuFirstRow = 4;

void reset_program_state(const SectionProgram& section) {
    card_reset();
    buffer_reset();
    loader_reset();
    command_editor_reset();
    frame_double = 0;
    section.reset();
}

// Card check (its error screen only on the first call of a run), socket supplies off,
// success lamp off, then the section's own part.
void startup_block(const SectionProgram& section) {
    card_identify();
    supplies_off();
    card_write(USER, 0, 0);
    section.startup();
}

void draw_main_screen(const SectionProgram& section) {
    text_attr(kAttrBackground);
    window_clear(0, 0, 24, 79);
    print_at(1, 1, "Universal   Programmer");
    print_at(1, 2, "MODEL: PC Based");
    print_at(1, 3, "%s", section.title);
    section.draw_screen();
}

void show_prompt() {
    text_attr(kAttrPanel);
    window_clear(24, 0, 24, 38);
    print_at(1, 25, "Select function ? ");
}

// One menu key, upper case; extended keys are passed over.
int read_menu_key() {
    for (;;) {
        const int code = read_plain_key();
        if (code != 0) return std::toupper(code);
    }
}

void quit(const SectionProgram& section, const std::string& remembered_dir) {
    settings_write();
    text_attr(kAttrExit);
    window_clear(0, 0, 24, 79);
    goto_xy(1, 1);
    dos_chdir(remembered_dir);
    if (section.buffer == BufferPolicy::FixedBlock) buffer_free();
}

// Runs tool with buffer_size widened to the whole block.
void over_whole_block(void (*tool)()) {
    const uint32_t type_size = buffer_size;
    buffer_size = kSectionBlockSize;
    tool();
    buffer_size = type_size;
}

}  // namespace

int section_main(const SectionProgram& section, int argc, char** argv) {
    reset_program_state(section);
    settings_set_program(argc > 0 && argv[0] ? argv[0] : section.name);

    const std::string remembered_dir = dos_getcwd();
    browser_directory = remembered_dir;
    if (section.buffer == BufferPolicy::FixedBlock && !buffer_allocate_fixed(kSectionBlockSize))
        return kNoBufferStatus;
    settings_read();

    bool identify = true;
    for (;;) {
        if (identify) {
            identify = false;
            startup_block(section);
        }
        draw_main_screen(section);
        KeyResult result;
        do {
            show_prompt();
            const int menu_key = read_menu_key();
            if (menu_key != 'Q') result = section.dispatch(menu_key);
            card_write(USER, 0, 0);
            buffer_file_close();
            if (menu_key == 'Q') {
                quit(section, remembered_dir);
                return 0;
            }
            identify = identify || result.identify;
            text_attr(kAttrBackground);
            window_clear(section.work_area_top, 40, 23, 79);
        } while (!result.redraw);
    }
}

void draw_menu(std::span<const char* const> lines) {
    text_attr(kAttrDialog);
    window_clear(3, 0, 23, 38);
    int row = kMenuFirstRow;
    for (const char* line : lines) print_at(1, row++, "%s", line);
}

void buffer_load_whole_block() {
    over_whole_block([] {
        buffer_fill(0x00);
        buffer_load();
    });
}

void command_editor_whole_block() { over_whole_block(command_editor); }

}  // namespace lw
