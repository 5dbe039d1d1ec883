// Keys from a script, each released a given virtual time after the previous key was
// read; reading a key that is not yet released advances the clock to its release.
#include "platform/headless.h"

#include "platform/clock.h"
#include "platform/exit.h"

namespace lw {

HeadlessConsole& HeadlessConsole::type(const std::string& text) {
    for (unsigned char ch : text) script_.push_back(ScriptedKey{ch});
    return *this;
}

HeadlessConsole& HeadlessConsole::press(int code, uint64_t after_us) {
    script_.push_back(ScriptedKey{code, after_us});
    return *this;
}

HeadlessConsole& HeadlessConsole::press_extended(int scan_code, uint64_t after_us) {
    script_.push_back(ScriptedKey{0, after_us});
    script_.push_back(ScriptedKey{scan_code});
    return *this;
}

bool HeadlessConsole::key_ready() {
    if (next_ >= script_.size()) return false;
    return now_us() >= released_at_us_ + script_[next_].after_us;
}

int HeadlessConsole::read_key() {
    if (next_ >= script_.size()) dos_exit(kScriptEnded);
    const ScriptedKey& key = script_[next_++];
    uint64_t release_us = released_at_us_ + key.after_us;
    uint64_t now = now_us();
    if (now < release_us) delay_us(release_us - now);
    released_at_us_ = now_us();
    return key.code;
}

}  // namespace lw
