// A program-free bench for the front end's file and buffer tools: the scripted console
// on a virtual clock, a scratch drive C: and current directory, and the data buffer in
// either form. A routine runs until it returns or the key script is used up.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/buffer.h"
#include "frontend/command_editor.h"
#include "frontend/loader.h"
#include "frontend/window.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/headless.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

namespace lw::test {

// The two forms of the data buffer, for tests that run in both.
enum class Form { Memory, File };

inline const char* form_name(Form form) { return form == Form::Memory ? "Memory" : "File"; }
// How the test listing shows a form parameter, and the instance names "Memory" and "File".
inline void PrintTo(Form form, std::ostream* out) { *out << form_name(form); }
inline std::string form_test_name(const ::testing::TestParamInfo<Form>& info) {
    return form_name(info.param);
}

class ToolTest : public ::testing::Test {
protected:
    ToolTest() {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) saved_cwd_ = cwd;
        for (char letter = 'A'; letter <= 'Z'; ++letter) set_env(drive_var(letter), nullptr);
        set_env("LATCHWORK_DRIVE_C", drive_c.path().c_str());
        set_env("LATCHWORK_FAR_HEAP", nullptr);
        drives_reset();
        far_reset();
        if (chdir(drive_c.path().c_str()) != 0) ADD_FAILURE() << "no scratch directory";
        clock_set(&virtual_clock);
        console_set_backend(&keys);
        console_reset();
        set_scripted_run(true);
        frame_double = 0;
        buffer_reset();
        loader_reset();
        command_editor_reset();
        browser_directory = "C:\\";
    }
    ~ToolTest() override {
        for (int fd : fifo_ends_) close(fd);
        buffer_file_close();
        buffer_reset();
        far_reset();
        console_set_backend(nullptr);
        clock_set(nullptr);
        set_scripted_run(false);
        if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0)
            ADD_FAILURE() << "cwd not restored";
        env_.restore();
        drives_reset();
    }

    static std::string drive_var(char letter) { return std::string("LATCHWORK_DRIVE_") + letter; }

    void set_env(const std::string& name, const char* value) { env_.set(name, value); }

    void map_drive(char letter, const std::string& host) {
        set_env(drive_var(letter), host.c_str());
        drives_reset();
    }

    // Memory form: a far block of size bytes, every byte fill.
    void use_memory(uint32_t size, uint8_t fill = 0xFF) {
        buffer_size = size;
        buffer_end = size - 1;
        buffer_base = far_alloc(size);
        ASSERT_NE(buffer_base, nullptr);
        std::fill(buffer_base, buffer_base + size, fill);
    }
    // File form: C:\BUFF.TMP of size bytes (none when size is 0 and create is false).
    void use_file(uint32_t size, std::vector<uint8_t> content = {}, bool create = true) {
        buffer_size = size;
        buffer_end = size - 1;
        buffer_base = nullptr;
        if (create) write_host(buffer_file_host(), content);
    }
    std::string buffer_file_host() const { return drive_c.file("BUFF.TMP"); }

    uint8_t byte_at(uint32_t address) {
        if (buffer_base) return buffer_base[address];
        std::vector<uint8_t> file = read_host(buffer_file_host());
        return address < file.size() ? file[address] : 0xFF;
    }

    // Runs a routine to its end; false when the key script ran out first.
    bool run(const std::function<void()>& routine) {
        try {
            routine();
            return true;
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, kScriptEnded);
            return false;
        }
    }

    // Something at path that is not a regular file: kind "fifo" makes a FIFO, held open
    // for reading and writing here so that an open that is not refused succeeds instead
    // of blocking the test; any other kind is a device that path becomes a link to.
    void make_not_a_file(const std::string& path, const std::string& kind) {
        if (kind != "fifo") {
            ASSERT_EQ(symlink(kind.c_str(), path.c_str()), 0) << path;
            return;
        }
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
        int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0) << path;
        fifo_ends_.push_back(fd);
    }

    static std::vector<uint8_t> read_host(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void write_host(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static std::string read_text(const std::string& path) {
        std::vector<uint8_t> bytes = read_host(path);
        return std::string(bytes.begin(), bytes.end());
    }
    static void write_text(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    static std::string text(int col, int row, int width) { return screen_text(row, col, width); }
    static int attr(int col, int row) { return screen_cell(col, row).attr; }
    // The screen row from col to the last non-blank character.
    static std::string line(int row, int col = 1) {
        std::string text = screen_text(row, col, kScreenCols - col + 1);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // True when some row shows text.
    static bool on_screen(const std::string& wanted) {
        for (int row = 1; row <= kScreenRows; ++row)
            if (screen_text(row).find(wanted) != std::string::npos) return true;
        return false;
    }

    TempDir drive_c;
    VirtualClock virtual_clock;
    HeadlessConsole keys;

private:
    std::string saved_cwd_;
    EnvGuard env_;
    std::vector<int> fifo_ends_;
};

// The things that are not regular files, as make_not_a_file makes them, for tests that
// run over each: ::testing::ValuesIn(kNotAFile), named with not_a_file_name.
struct NotAFile {
    const char* name;
    const char* kind;
};
inline void PrintTo(const NotAFile& thing, std::ostream* out) { *out << thing.name; }
inline std::string not_a_file_name(const ::testing::TestParamInfo<NotAFile>& info) {
    return info.param.name;
}
inline const NotAFile kNotAFile[] = {
    {.name = "Fifo", .kind = "fifo"},
    {.name = "EndlessDevice", .kind = "/dev/zero"},
    {.name = "EmptyDevice", .kind = "/dev/null"},
};

// A shell command for the tools that make test files; false when it failed.
inline bool shell_ok(const std::string& command) { return std::system(command.c_str()) == 0; }
inline bool have_tool(const char* name) {
    return shell_ok(std::string("command -v ") + name + " >/dev/null 2>&1");
}

// Bytes of a deterministic pattern, unlike at every offset a test looks at.
inline std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

inline uint16_t sum16(const std::vector<uint8_t>& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    uint16_t sum = 0;
    for (size_t k = from; k < bytes.size() && k < to; ++k) sum += bytes[k];
    return sum;
}

}  // namespace lw::test
