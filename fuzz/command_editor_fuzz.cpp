// The command-line buffer editor's command lines (parse_args and the commands on their
// ranges), one line per input line as the prompt's field takes it, in both forms of the
// buffer: no command reaches outside the buffer, the start stays aligned to 16 within
// 20 bits, and both forms end with the same bytes and the same arguments.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "platform/dos.h"

namespace {

// Small buffers: in the file form every byte a command moves is a seek on C:\BUFF.TMP.
constexpr uint32_t kBufferSizes[] = {0x100, 0x400, 0x1000, 0x2000};
constexpr size_t kFieldLength = 79;
constexpr size_t kMaxLines = 16;

// The lines the prompt's field could hold: at most 79 characters, none of the keys the
// field acts on. E (the full-screen editor) and "." (the command interpreter) wait for
// a person or run programs: they are left out.
std::vector<std::string> command_lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t k = 0; k < size && lines.size() <= kMaxLines; ++k) {
        const uint8_t byte = data[k];
        if (byte == '\n' || byte == '\r') {
            lines.emplace_back();
        } else if (byte != 0 && byte != 8 && byte != 9 && byte != 27 &&
                   lines.back().size() < kFieldLength) {
            lines.back().push_back(static_cast<char>(byte));
        }
    }
    std::erase_if(lines, [](const std::string& line) {
        return !line.empty() && (std::toupper(static_cast<unsigned char>(line[0])) == 'E' ||
                                 line[0] == '.');
    });
    return lines;
}

struct Outcome {
    std::vector<uint8_t> bytes;
    int32_t start, end, arg3;
};

Outcome run_lines(const std::vector<std::string>& lines) {
    lw::command_editor_reset();
    for (const std::string& line : lines) {
        if (!lw::command_line_run(line)) break;
        lw::fuzz::check((lw::edit_start & ~0xFFFF0) == 0,
                        "edit_start not aligned to 16 within 20 bits after " + line);
    }
    return {{}, lw::edit_start, lw::edit_end, lw::edit_arg3};
}

}  // namespace

LATCHWORK_FUZZ_TARGET(command_editor) {
    using namespace lw;
    if (size == 0) return;
    fuzz::scratch_enter();
    const uint32_t buffer_bytes = kBufferSizes[data[0] & 3];
    const std::vector<std::string> lines = command_lines(data + 1, size - 1);
    std::vector<uint8_t> start_bytes(buffer_bytes);
    for (uint32_t a = 0; a < buffer_bytes; ++a)
        start_bytes[a] = static_cast<uint8_t>(a * 7 + (a >> 8));

    buffer_reset();
    far_reset();
    buffer_size = buffer_bytes;
    buffer_end = buffer_bytes - 1;
    buffer_base = far_alloc(buffer_bytes);
    fuzz::check(buffer_base != nullptr, "no far block for the memory form");
    std::copy(start_bytes.begin(), start_bytes.end(), buffer_base);
    Outcome memory = run_lines(lines);
    memory.bytes.assign(buffer_base, buffer_base + buffer_bytes);

    buffer_reset();
    far_reset();
    buffer_size = buffer_bytes;
    buffer_end = buffer_bytes - 1;
    fuzz::write_host(fuzz::scratch_path("BUFF.TMP"), start_bytes.data(), start_bytes.size());
    Outcome file = run_lines(lines);
    buffer_file_close();
    file.bytes = fuzz::read_host(fuzz::scratch_path("BUFF.TMP"));

    fuzz::check(memory.start == file.start && memory.end == file.end && memory.arg3 == file.arg3,
                "the two forms end with different arguments");
    fuzz::check(file.bytes.size() == buffer_bytes, "C:\\BUFF.TMP grew past the buffer");
    fuzz::check(memory.bytes == file.bytes, "the two forms hold different bytes");
    buffer_reset();
    far_reset();
}
