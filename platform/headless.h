// Scripted console backend for tests: keys come from a script, the bell is counted.
// When the script is used up the run ends through dos_exit (status kScriptEnded).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

namespace lw {

constexpr int kScriptEnded = -1000;

struct ScriptedKey {
    int code;                 // PC code; extended keys are two entries: 0 then the scan code
    uint64_t after_us = 0;    // released only when the virtual clock has advanced this much
};

class HeadlessConsole : public ConsoleBackend {
public:
    HeadlessConsole() = default;
    // Appends keys: plain text types its characters; helpers for the rest.
    HeadlessConsole& type(const std::string& text);
    HeadlessConsole& press(int code, uint64_t after_us = 0);
    HeadlessConsole& press_extended(int scan_code, uint64_t after_us = 0);

    int read_key() override;
    bool key_ready() override;
    void bell() override { ++bells_; }

    int bells() const { return bells_; }
    size_t keys_left() const { return script_.size() - next_; }

private:
    std::vector<ScriptedKey> script_;
    size_t next_ = 0;
    uint64_t released_at_us_ = 0;  // virtual time when the previous key was read
    int bells_ = 0;
};

}  // namespace lw
