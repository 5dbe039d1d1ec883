#include "frontend/screen_editor.h"

namespace lw {

// Early entry point so the command editor links; the editor follows.
void screen_editor() {}

}  // namespace lw
