#include "frontend/command_editor.h"

namespace lw {

int32_t edit_start = 0;
int32_t edit_end = -1;
int32_t edit_arg3 = -1;

void command_editor_reset() {
    edit_start = 0;
    edit_end = -1;
    edit_arg3 = -1;
}

// Early entry point so the section programs link; the editor follows.
void command_editor() {}

}  // namespace lw
