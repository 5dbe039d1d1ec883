// A Value Change Dump writer: one-bit wires and real-valued variables, time in
// microseconds. Only changed values are written at each sample.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lw::sim {

class VcdWriter {
public:
    VcdWriter() = default;
    ~VcdWriter();
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    bool open(const std::string& path, std::string& why);
    // Declarations come before the first sample; each returns the signal's handle.
    int add_wire(const std::string& name);
    int add_real(const std::string& name);

    void set_wire(int signal, char state);  // '0', '1' or 'z'
    void set_real(int signal, double value);
    // Writes the values changed since the previous sample, stamped with time_us.
    void sample(uint64_t time_us);
    void flush();

private:
    struct Signal {
        std::string name;
        bool real;
        std::string id;
        std::string value;
        std::string written;
    };
    void header();

    std::FILE* file_ = nullptr;
    std::vector<Signal> signals_;
    bool started_ = false;
    uint64_t last_time_ = 0;
};

}  // namespace lw::sim
