// Files opened by DOS path, in binary or DOS text mode (CR LF on disk, LF in the
// program), with C-stdio-like results and no exceptions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos.h"

namespace lw {

class DosFile {
public:
    enum class Direction { none, reading, writing };
    DosFile(FILE* stream, bool text) : stream(stream), text(text) {}
    FILE* stream;
    bool text;
    // One byte read from the stream but handed back (the look-ahead past a full line);
    // -1 when empty. It counts as not yet read for dos_tell.
    int pending = -1;
    // A stream open for update needs a seek between reading and writing.
    Direction last = Direction::none;
};

namespace {

// Mode letters as fopen takes them; 't' (DOS text) is accepted and meant by default.
bool parse_mode(const char* mode, bool& text, std::string& host_mode) {
    if (!mode || !std::strchr("rwa", mode[0]) || mode[0] == '\0') return false;
    host_mode = mode[0];
    text = true;
    for (const char* c = mode + 1; *c; ++c) {
        if (*c == 'b') text = false;
        else if (*c == '+') host_mode += '+';
        else if (*c != 't') return false;
    }
    return true;
}

void prepare_read(DosFile* file) {
    if (file->last == DosFile::Direction::writing) std::fflush(file->stream);
    file->last = DosFile::Direction::reading;
}

void prepare_write(DosFile* file) {
    if (file->pending >= 0) {
        std::fseek(file->stream, -1, SEEK_CUR);
        file->pending = -1;
    } else if (file->last == DosFile::Direction::reading) {
        std::fseek(file->stream, 0, SEEK_CUR);
    }
    file->last = DosFile::Direction::writing;
}

int raw_getc(DosFile* file) {
    prepare_read(file);
    if (file->pending >= 0) {
        int ch = file->pending;
        file->pending = -1;
        return ch;
    }
    return std::fgetc(file->stream);
}

// open(2) flags for an fopen mode ("r", "w" or "a", with or without "+").
int open_flags(const std::string& host_mode) {
    bool update = host_mode.size() > 1;
    switch (host_mode[0]) {
        case 'r': return update ? O_RDWR : O_RDONLY;
        case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        default: return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    }
}

}  // namespace

DosFile* dos_open(const std::string& dos_path, const char* mode) {
    bool text = false;
    std::string host_mode;
    std::string host;
    if (!parse_mode(mode, text, host_mode) || !dos_to_host(dos_path, host)) return nullptr;
    // Only a regular file is opened, as DOS has nothing else: a folder, a device or a
    // FIFO would give an endless stream or block. Opened without blocking so that a
    // FIFO is refused at once, and checked on the open descriptor so that nothing can
    // be swapped in between.
    int fd = ::open(host.c_str(), open_flags(host_mode) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0666);
    if (fd < 0) return nullptr;
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, host_mode.c_str());
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    return new DosFile(stream, text);
}

int dos_close(DosFile* file) {
    if (!file) return EOF;
    int result = std::fclose(file->stream);
    delete file;
    return result == 0 ? 0 : EOF;
}

int dos_getc(DosFile* file) {
    if (!file) return EOF;
    int ch = raw_getc(file);
    if (ch == '\r' && file->text) {
        int next = std::fgetc(file->stream);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, file->stream);
    }
    return ch;
}

int dos_putc(int ch, DosFile* file) {
    if (!file) return EOF;
    prepare_write(file);
    unsigned char byte = static_cast<unsigned char>(ch);
    if (byte == '\n' && file->text && std::fputc('\r', file->stream) == EOF) return EOF;
    return std::fputc(byte, file->stream);
}

size_t dos_read(void* data, size_t size, DosFile* file) {
    if (!file || size == 0) return 0;
    auto* bytes = static_cast<unsigned char*>(data);
    if (!file->text && file->pending < 0) {
        prepare_read(file);
        return std::fread(bytes, 1, size, file->stream);
    }
    size_t count = 0;
    while (count < size) {
        int ch = file->text ? dos_getc(file) : raw_getc(file);
        if (ch == EOF) break;
        bytes[count++] = static_cast<unsigned char>(ch);
    }
    return count;
}

size_t dos_write(const void* data, size_t size, DosFile* file) {
    if (!file) return 0;
    prepare_write(file);
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!file->text) return std::fwrite(bytes, 1, size, file->stream);
    size_t count = 0;
    while (count < size && dos_putc(bytes[count], file) != EOF) ++count;
    return count;
}

int dos_seek(DosFile* file, long offset, int whence) {
    if (!file) return -1;
    if (whence == SEEK_CUR && file->pending >= 0) --offset;
    file->pending = -1;
    file->last = DosFile::Direction::none;
    return std::fseek(file->stream, offset, whence) == 0 ? 0 : -1;
}

long dos_tell(DosFile* file) {
    if (!file) return -1;
    long position = std::ftell(file->stream);
    return position >= 0 && file->pending >= 0 ? position - 1 : position;
}

bool dos_eof(DosFile* file) { return !file || (file->pending < 0 && std::feof(file->stream)); }

bool dos_error(DosFile* file) { return !file || std::ferror(file->stream); }

bool dos_gets(std::string& line, size_t max_chars, DosFile* file) {
    line.clear();
    if (!file) return false;
    int ch = EOF;
    while (line.size() < max_chars) {
        ch = dos_getc(file);
        if (ch == EOF || ch == '\n') break;
        line += static_cast<char>(ch);
    }
    if (ch == '\n') return true;
    if (line.size() < max_chars) return !line.empty();
    // The line is full: take its line end along when it follows at once, so a line of
    // exactly max_chars is not followed by an empty one; anything else stays for the
    // next call.
    int next = raw_getc(file);
    if (next == '\r' && file->text) {
        int after = std::fgetc(file->stream);
        if (after == '\n') return true;
        if (after != EOF) std::ungetc(after, file->stream);
        file->pending = next;
    } else if (next != '\n' && next != EOF) {
        file->pending = next;
    }
    return true;
}

int dos_fprintf(DosFile* file, const char* format, ...) {
    if (!file) return -1;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return -1;
    }
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    size_t written = dos_write(text.data(), static_cast<size_t>(length), file);
    return written == static_cast<size_t>(length) ? length : -1;
}

bool dos_exists(const std::string& dos_path) {
    std::string host;
    struct stat info{};
    return dos_to_host(dos_path, host) && stat(host.c_str(), &info) == 0;
}

bool dos_remove(const std::string& dos_path) {
    std::string host;
    return dos_to_host(dos_path, host) && unlink(host.c_str()) == 0;
}

bool dos_rename(const std::string& from, const std::string& to) {
    std::string host_from, host_to;
    return dos_to_host(from, host_from) && dos_to_host(to, host_to) &&
           std::rename(host_from.c_str(), host_to.c_str()) == 0;
}

}  // namespace lw
