// The last-run record.
#include "sim/store/last_run.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "sim/part.h"
#include "sim/store/ini.h"
#include "sim/store/state_dir.h"

namespace lw::sim {

namespace {

constexpr const char* kLastRunFile = "lastrun.ini";
constexpr const char* kNoPart = "none";

// A text as the rest of an INI line: line breaks become blanks.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return trim(text);
}

// A number with the given decimals, whole however many digits it has: the record must
// read back as it was written.
std::string fixed(double value, int decimals) {
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

std::string last_run_ini(const LastRun& run) {
    std::string text = "; The socket as the last program run left it (latchsim probe, latchsim faults).\n";
    text += "[run]\nprogram = " + run.program + "\n";
    text += "time_us = " + std::to_string(run.time_us) + "\n";
    text += "part = " + (run.part.empty() ? std::string(kNoPart) : run.part) + "\n";
    text += "part_pins = " + std::to_string(run.part_pin_count) + "\n";
    text += "faults = " + std::to_string(run.fault_count) + "\n\n[supplies]\n";
    text += "vcc = " + fixed(run.supplies.vcc, 3) + "\nvhh = " + fixed(run.supplies.vhh, 3) +
            "\nvop = " + fixed(run.supplies.vop, 3) + "\n";
    text += "\n; pin = volts, level, oscillator Hz, what holds it\n[pins]\n";
    for (size_t i = 0; i < run.pins.size(); ++i) {
        const PinReading& pin = run.pins[i];
        text += std::to_string(i + 1) + " = " + fixed(pin.volts, 3) +
                (pin.level ? " high " : " low ") + fixed(pin.clock_hz, 0) + " " +
                one_line(pin.held_by) + "\n";
    }
    text += "\n[faults]\n";
    size_t kept = std::min(run.faults.size(), kKeptFaults);
    for (size_t i = 0; i < kept; ++i) {
        const FaultRecord& fault = run.faults[i];
        std::string pins;
        for (size_t p = 0; p < fault.pins.size(); ++p)
            pins += (p ? "," : "") + std::to_string(fault.pins[p]);
        text += std::to_string(i + 1) + " = " + std::to_string(fault.time_us) + " " +
                (pins.empty() ? "-" : pins) + " " + one_line(fault.what) + "\n";
    }
    return text;
}

// "5,16": socket pins.
bool parse_pin_list(const std::string& text, std::vector<int>& pins) {
    std::istringstream list(text);
    std::string pin;
    unsigned long number = 0;
    while (std::getline(list, pin, ',')) {
        if (!parse_unsigned(pin, kSocketPins, number)) return false;
        pins.push_back(static_cast<int>(number));
    }
    return true;
}

bool parse_last_run(const std::vector<IniSection>& sections, LastRun& run, std::string& why) {
    unsigned long number = 0;
    for (const IniSection& section : sections) {
        for (const IniEntry& entry : section.entries) {
            bool ok = true;
            if (section.name == "run") {
                if (entry.key == "program") {
                    run.program = entry.value;
                } else if (entry.key == "part") {
                    run.part = entry.value == kNoPart ? "" : entry.value;
                } else if (entry.key == "time_us") {
                    ok = parse_unsigned(entry.value, ~0ul, number);
                    run.time_us = number;
                } else if (entry.key == "part_pins") {
                    ok = parse_unsigned(entry.value, kSocketPins, number);
                    run.part_pin_count = static_cast<int>(number);
                } else if (entry.key == "faults") {
                    ok = parse_unsigned(entry.value, ~0ul, number);
                    run.fault_count = number;
                }
            } else if (section.name == "supplies") {
                double* supply = entry.key == "vcc"   ? &run.supplies.vcc
                                 : entry.key == "vhh" ? &run.supplies.vhh
                                 : entry.key == "vop" ? &run.supplies.vop
                                                      : nullptr;
                ok = supply && std::sscanf(entry.value.c_str(), "%lf", supply) == 1;
            } else if (section.name == "pins") {
                // volts and level; the oscillator and the holder where recorded.
                PinReading pin;
                std::string level;
                std::istringstream fields(entry.value);
                ok = parse_unsigned(entry.key, kSocketPins, number) && number >= 1 &&
                     (fields >> pin.volts >> level) && (level == "high" || level == "low");
                if (ok && !(fields >> pin.clock_hz)) pin.clock_hz = 0.0;
                if (ok) {
                    std::getline(fields, pin.held_by);
                    pin.held_by = trim(pin.held_by);
                    pin.level = level == "high";
                    run.pins.resize(std::max(run.pins.size(), static_cast<size_t>(number)));
                    run.pins[number - 1] = pin;
                }
            } else if (section.name == "faults") {
                FaultRecord fault{};
                std::istringstream fields(entry.value);
                std::string pins;
                ok = static_cast<bool>(fields >> fault.time_us >> pins);
                if (ok && pins != "-") ok = parse_pin_list(pins, fault.pins);
                std::getline(fields, fault.what);
                fault.what = trim(fault.what);
                if (ok) run.faults.push_back(fault);
            }
            if (!ok) {
                why = std::string(kLastRunFile) + " " + at_line(entry) + "bad entry " + entry.key;
                return false;
            }
        }
    }
    if (run.fault_count < run.faults.size()) run.fault_count = run.faults.size();
    return true;
}

}  // namespace

bool store_save_last_run(const std::string& dir, const LastRun& run, std::string& why) {
    if (!make_dirs(dir, why)) return false;
    StoreLock lock;
    if (lock.take_turn(dir, true, why) != StoreLock::Result::taken) return false;
    return store_save_last_run_in_turn(dir, run, why);
}

bool store_save_last_run_in_turn(const std::string& dir, const LastRun& run, std::string& why) {
    std::string text = last_run_ini(run);
    return write_atomic(dir, kLastRunFile, text.data(), text.size(), why);
}

int store_load_last_run(const std::string& dir, LastRun& run, std::string& why) {
    run = LastRun{};
    std::string text;
    int read = read_file(path_in(dir, kLastRunFile), text, why);
    if (read <= 0) return read;
    std::vector<IniSection> sections;
    if (!ini_parse(text, sections, why)) {
        why = std::string(kLastRunFile) + " " + why;
        return -1;
    }
    return parse_last_run(sections, run, why) ? 1 : -1;
}

}  // namespace lw::sim
