// Value Change Dump output.
#include "sim/vcd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lw::sim {

namespace {

// Identifier codes from the printable characters '!'..'~', as many as needed.
std::string vcd_id(size_t n) {
    // Base-94 digits of n, lowest first, so each index gets its own code: 0 gives "!", 93 gives
    // "~" and 94 gives "!" followed by a double quote. The test comes after the first pass so that
    // 0 still yields one character.
    std::string id;
    do {
        id += static_cast<char>('!' + n % 94);
        n /= 94;
    } while (n > 0);
    return id;
}

}  // namespace

VcdWriter::~VcdWriter() {
    if (file_) std::fclose(file_);
}

bool VcdWriter::open(const std::string& path, std::string& why) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int VcdWriter::add_wire(const std::string& name) {
    // The size before the push is both the source of the identifier and the handle returned, so
    // entries must stay in order. The empty written text differs from "x", which marks a wire not
    // set yet.
    signals_.push_back({name, false, vcd_id(signals_.size()), "x", ""});
    return static_cast<int>(signals_.size() - 1);
}

int VcdWriter::add_real(const std::string& name) {
    signals_.push_back({name, true, vcd_id(signals_.size()), "0", ""});
    return static_cast<int>(signals_.size() - 1);
}

void VcdWriter::set_wire(int signal, char state) { signals_[signal].value = std::string(1, state); }

void VcdWriter::set_real(int signal, double value) {
    char text[32];
    // Four significant digits are kept, so 5.00001 after 5 is the same text and sample() sees no
    // change.
    std::snprintf(text, sizeof text, "%.4g", value);
    signals_[signal].value = text;
}

void VcdWriter::header() {
    std::fprintf(file_, "$version latchwork simulated programmer $end\n$timescale 1 us $end\n");
    std::fprintf(file_, "$scope module socket $end\n");
    for (const Signal& s : signals_)
        std::fprintf(file_, "$var %s 1 %s %s $end\n", s.real ? "real" : "wire", s.id.c_str(),
                     s.name.c_str());
    std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n");
}

void VcdWriter::sample(uint64_t time_us) {
    if (!file_) return;
    if (!started_) header();
    bool stamped = false;
    for (Signal& s : signals_) {
        // The first sample writes each signal, changed or not, because $dumpvars lists the initial
        // values.
        if (started_ && s.value == s.written) continue;
        if (!stamped) {
            // Time never runs backwards in a dump, even if the caller's clock was reset.
            last_time_ = started_ ? std::max(last_time_, time_us) : time_us;
            // The stamp waits for the first changed signal, so a sample without changes writes
            // nothing. After #500, a change at time 20 is stamped #500 again.
            std::fprintf(file_, started_ ? "#%llu\n" : "#%llu\n$dumpvars\n",
                         static_cast<unsigned long long>(last_time_));
            stamped = true;
        }
        if (s.real)
            std::fprintf(file_, "r%s %s\n", s.value.c_str(), s.id.c_str());
        else
            std::fprintf(file_, "%s%s\n", s.value.c_str(), s.id.c_str());
        s.written = s.value;
    }
    if (!started_) std::fprintf(file_, "$end\n");
    started_ = true;
}

void VcdWriter::flush() {
    if (file_) std::fflush(file_);
}

}  // namespace lw::sim
