// Scratch directories for tests: created fresh, removed with everything in them.
#pragma once
#include <string>

namespace lw::test {

// A fresh temporary directory, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace lw::test
