#include "frontend/save.h"

namespace lw {

// Early entry point so the section programs link; the save screen follows.
void buffer_save() {}

}  // namespace lw
