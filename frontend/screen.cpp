#include "frontend/screen.h"

#include <cstdarg>

#include "platform/console.h"

namespace lw {

int print_at(int col, int row, const char* format, ...) {
    goto_xy(col, row);
    va_list args;
    va_start(args, format);
    const int written = vcprintf(format, args);
    va_end(args);
    return written;
}

int read_plain_key() {
    const int code = get_key();
    if (code == 0) get_key();
    return code;
}

}  // namespace lw
