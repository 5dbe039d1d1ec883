/*
 * Carries out the steps that the rigs share: it makes repeatable images and simulated parts, runs
 * a program's main function under a scripted console, and turns what the run leaves behind into
 * short texts. A rig prepares the part and the files, takes a listing with files_in, calls
 * run_program, and then compares listings and reads power state and fault log. The program starts
 * through one shared Launch record, because the function given to ProgramRun takes only argc and
 * argv. Only one run can therefore be under way at a time.
 */
#include "tests/reliability/matrix/rig_detail.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/ports.h"
#include "sim/card.h"
#include "sim/socket.h"

namespace lw::test::rig {

// A linear congruential generator modulo 2^32. The same seed gives the same bytes, and a longer
// image begins with the bytes of a shorter one.
std::vector<uint8_t> image(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat quickly: the lowest
        // one just alternates.
        b = static_cast<uint8_t>(x >> 24);
        // FF is what an erased cell reads. 7F still has a 0 bit, so this cell needs programming
        // too.
        if (b == 0xFF) b = 0x7F;
    }
    return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Replaces an existing file. The temporary stream closes at the end of the statement, so the
    // program under test finds the file complete.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<sim::Part> make_part(const char* type) {
    // A null type and an unknown name both end in nullptr, which the rigs treat as an empty
    // socket.
    const sim::PartModel* model = type ? sim::find_part_model(type) : nullptr;
    return model ? model->create() : nullptr;
}

// Handles the faults that live in the part. Other faults fall through to default, and the rigs set
// them on the card, the socket or the lock state.
void inject_part_fault(sim::Part& part, Fault fault) {
    sim::PartFaults& faults = part.faults();
    switch (fault) {
    case Fault::Dead: faults.dead = true; break;
    case Fault::BusyStuck: faults.busy_stuck = true; break;
    case Fault::WeakCells: faults.weak_cells = {kWeakCell}; break;
    case Fault::BitFlips: faults.flip_rate = kFlipRate; break;
    default: break;
    }
}

Files files_in(const std::string& dir) {
    Files files;
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives an empty map instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()};
    }
    return files;
}

// Works on the union of both listings, in sorted order. With a and b before, and a changed b and a
// new c after, the result is "a b c"; with c expected it is "a b".
std::string changed_files(const Files& before, const Files& after, const std::string& expected) {
    std::set<std::string> names;
    for (const auto& [name, text] : before) names.insert(name);
    for (const auto& [name, text] : after) names.insert(name);
    std::istringstream expected_names(expected);
    for (std::string name; expected_names >> name;) names.erase(name);
    std::string changed;
    for (const std::string& name : names) {
        const auto was = before.find(name);
        const auto is = after.find(name);
        // Only a name found on both sides with equal contents is unchanged.
        if (was != before.end() && is != after.end() && was->second == is->second) continue;
        changed += (changed.empty() ? "" : " ") + name;
    }
    return changed;
}

// Collects findings from the supplies, the socket pins and the switch latches, in that order,
// joined by commas.
std::string card_power(sim::SimProgrammer& sim) {
    std::string what;
    auto add = [&what](const std::string& item) { what += (what.empty() ? "" : ", ") + item; };
    const sim::Card& card = sim.card();
    const std::pair<sim::Supply, const char*> supplies[] = {
        {sim::Supply::Vcc, "VCC"}, {sim::Supply::Vop, "VOP"}, {sim::Supply::Vhh, "VHH"}};
    for (const auto& [supply, name] : supplies) {
        // Behind a switch: an idle supply's 0.6 V output is what the switch drops.
        char text[40];
        if (card.switched_volts(supply) <= 0.0) continue;
        std::snprintf(text, sizeof text, "%s at %.1f V", name, card.switched_volts(supply));
        add(text);
    }
    for (int pin = 1; pin <= sim::kSocketPins; ++pin) {
        const std::string holder = sim.socket().holder(pin);
        if (holder.find("switch") != std::string::npos || holder.find("level") != std::string::npos)
            add("pin " + std::to_string(pin) + " held by " + holder);
    }
    // Each pair is the first latch code and the number of consecutive codes to look at: a count of
    // 5 covers first to first + 4.
    const std::pair<uint8_t, int> switch_latches[] = {
        {sim::reg::VOP, 5}, {sim::reg::VCC, 2}, {sim::reg::VHH, 5}, {sim::reg::VHHC, 2}};
    for (const auto& [first, count] : switch_latches)
        for (int i = 0; i < count; ++i) {
            const uint8_t code = static_cast<uint8_t>(first + i);
            if (!card.latch(code)) continue;
            char text[40];
            std::snprintf(text, sizeof text, "latch %02X at %02X", code, card.latch(code));
            add(text);
        }
    return what;
}

std::string log_kinds(const std::vector<sim::FaultRecord>& log) {
    std::set<std::string> kinds;
    for (const sim::FaultRecord& record : log) {
        // Keeps the text before the first colon; without a colon, find returns npos and the whole
        // text stays.
        std::string kind = record.what.substr(0, record.what.find(':'));
        // "AT89C2051 damaged" and the like: the part's own record.
        if (kind.ends_with(" damaged")) kind = "damaged";
        // The set drops repeats and sorts, so the result does not depend on how often or in which
        // order faults occurred.
        kinds.insert(kind);
    }
    std::string text;
    for (const std::string& kind : kinds) text += (text.empty() ? "" : " ") + kind;
    return text;
}

namespace {

// The one run under way: what the program's main function is given.
struct Launch {
    // The pointers belong to the caller of run_program and are valid only during that call.
    MatrixConsole* console;
    ProgramMain main_fn;
    std::vector<std::string> args;
    PortBus* bus;
    Clock* clock;
};
Launch launch;

// Runs inside ProgramRun::run, so the console, bus and clock set here are in place before the
// program's own code starts.
int launched_main(int, char**) {
    console_set_backend(launch.console);
    if (launch.bus) ports_set(launch.bus);
    if (launch.clock) clock_set(launch.clock);
    // These pointers lead into the strings of launch.args, which must stay unchanged until main_fn
    // returns. The closing null pointer is not counted in argc.
    std::vector<char*> argv;
    for (std::string& arg : launch.args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return launch.main_fn(static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace

int run_program(ProgramRun& run, MatrixConsole& console, ProgramMain main_fn,
                const std::vector<std::string>& args, PortBus* bus, Clock* clock) {
    // Copies args, so the program may write to its argv. args must not be empty: its first entry
    // is the program name.
    launch = {.console = &console, .main_fn = main_fn, .args = args, .bus = bus, .clock = clock};
    const int status = run.run(launched_main, args.front().c_str());
    // As every way out of a real process does.
    run_safe_actions();
    // Drops the pointers to the caller's console, bus and clock before they can go stale.
    launch = {};
    return status;
}

}  // namespace lw::test::rig
