// A disk that fills up, for tests of write errors: while one of these lives, no file of
// the process may grow past max_bytes (RLIMIT_FSIZE), and a write beyond fails with
// EFBIG instead of raising SIGXFSZ. The limit and the signal's handling are put back.
#pragma once
#include <sys/resource.h>

#include <csignal>

namespace lw::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t max_bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_limit_);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_limit_;
        limit.rlim_cur = max_bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_limit_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_limit_{};
    void (*saved_handler_)(int) = SIG_DFL;
};

}  // namespace lw::test
