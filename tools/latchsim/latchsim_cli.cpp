#include "tools/latchsim/latchsim_cli.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/lpt.h"
#include "sim/part.h"
#include "sim/store.h"

namespace lw {

namespace {

using namespace sim;

using Args = std::vector<std::string>;

struct Context {
    std::string dir;
    std::ostream& out;
    std::ostream& err;
    StoreChange* change = nullptr;  // set while a command changes the socket
    bool lpt = false;  // --lpt: the printer-port programmer's socket, without the card
};

// The socket's size: 40 pins on the card, 18 on the printer-port programmer.
int socket_pins(const Context& ctx) { return ctx.lpt ? kLptSocketPins : kSocketPins; }
int part_offset(const Context& ctx, int pin_count) {
    return ctx.lpt ? 0 : socket_offset(pin_count);
}

struct Command {
    const char* name;
    const char* synopsis;  // arguments after the name
    const char* help;      // what the command does, shown by --help
    int (*run)(Context& ctx, const Args& args);
};

std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

int usage_error(Context& ctx, const std::string& command, const std::string& message) {
    ctx.err << "latchsim: " << message << "\n"
            << "Try \"latchsim " << (ctx.lpt && !command.empty() ? "--lpt " : "") << command
            << (command.empty() ? "" : " ") << "--help\".\n";
    return kLatchsimUsage;
}

int state_error(Context& ctx, const std::string& message) {
    ctx.err << "latchsim: " << message << "\n";
    return kLatchsimStateError;
}

// A command that changes the socket keeps the store locked from its load to its save,
// and changes nothing while a program holds the socket: that program would save over
// the change when it saves the socket again.
int begin_change(Context& ctx, StoreChange& change) {
    SocketHolder holder;
    std::string why;
    const int begun = change.begin(ctx.dir, holder, why);
    if (begun < 0) return state_error(ctx, "the socket was not changed: " + why);
    if (begun == 0)
        return state_error(ctx, holder_text(holder) +
                                    " holds the simulated socket: the socket was not changed "
                                    "(quit that program first)");
    ctx.change = &change;
    return kLatchsimOk;
}

// The card keeps its latches as the last program left them: a part taken out of, or
// put into, a socket with a supply still switched on is logged in that run's record.
void note_powered_socket(Context& ctx, const char* command) {
    LastRun run;
    std::string why;
    if (store_load_last_run(ctx.dir, run, why) != 1) return;
    std::vector<HeldPin> pins;
    std::vector<int> supplied;
    for (size_t i = 0; i < run.pins.size(); ++i) {
        const int pin = static_cast<int>(i) + 1;
        pins.push_back({pin, run.pins[i].held_by, run.pins[i].volts});
        if (held_by_supply(run.pins[i].held_by)) supplied.push_back(pin);
    }
    if (supplied.empty()) return;
    const std::string what = powered_while_waiting(
        std::string("latchsim ") + command, supplied_pins_text(pins) + ", as " + run.program + " left it");
    ctx.err << "latchsim: " << what << "\n";
    if (run.faults.size() < kKeptFaults)
        run.faults.push_back({.time_us = run.time_us, .pins = supplied, .what = what});
    ++run.fault_count;
    if (!store_save_last_run_in_turn(ctx.dir, run, why)) ctx.err << "latchsim: " << why << "\n";
}

// Reports a state that does not load and leaves the empty socket in state.
bool load_state(Context& ctx, SocketState& state) {
    std::string why;
    if (ctx.change ? ctx.change->load(state, why) : store_load(ctx.dir, state, why)) return true;
    ctx.err << "latchsim: " << why << "\n";
    return false;
}

int save_state(Context& ctx, SocketContents contents, const CardSettings& card, Part* part) {
    std::string why;
    CardSettings kept = card;
    kept.present = !ctx.lpt;
    if (ctx.change->save(contents, kept, part, why)) return kLatchsimOk;
    return state_error(ctx, "the socket was not saved: " + why);
}

// The part in the socket, for commands that need one.
Part* inserted_part(Context& ctx, SocketState& state, int& status) {
    if (!load_state(ctx, state)) {
        status = kLatchsimStateError;
        return nullptr;
    }
    if (state.contents != SocketContents::Inserted) {
        status = state_error(ctx, state.contents == SocketContents::Empty
                                      ? "the socket is empty"
                                      : "no part has been inserted yet (latchsim insert PART)");
        return nullptr;
    }
    status = kLatchsimOk;
    return state.part.get();
}

Memory* find_memory(Part& part, const std::string& name) {
    for (Memory& memory : part.memories())
        if (::strcasecmp(memory.name.c_str(), name.c_str()) == 0) return &memory;
    return nullptr;
}

std::string memory_names(Part& part) {
    std::string names;
    for (const Memory& memory : part.memories()) names += (names.empty() ? "" : ", ") + memory.name;
    return names;
}

std::string size_text(size_t bytes) {
    if (bytes >= 1024 && bytes % 1024 == 0) return format("%zu KiB", bytes / 1024);
    return format("%zu bytes", bytes);
}

uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// "pins 5-36": where an n-pin part sits, at the bottom of the socket.
std::string placement(const Context& ctx, int pin_count) {
    int first = 1 + part_offset(ctx, pin_count);
    return format("socket pins %d-%d", first, first + pin_count - 1);
}

bool read_image(Context& ctx, const std::string& file, Memory& memory, int& status) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> data;
    if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        status = state_error(ctx, "cannot read " + file);
        return false;
    }
    if (data.size() > memory.bytes.size()) {
        status = state_error(ctx, format("%s has %zu bytes, %s holds %zu", file.c_str(),
                                         data.size(), memory.name.c_str(), memory.bytes.size()));
        return false;
    }
    std::copy(data.begin(), data.end(), memory.bytes.begin());
    ctx.out << memory.name << ": " << data.size() << " bytes from " << file;
    if (data.size() < memory.bytes.size())
        ctx.out << ", the other " << memory.bytes.size() - data.size() << " erased";
    ctx.out << "\n";
    return true;
}

// ---- Commands --------------------------------------------------------------------------

int cmd_list(Context& ctx, const Args& args) {
    if (!args.empty()) return usage_error(ctx, "list", "list takes no arguments");
    ctx.out << format("%-14s %-8s %s\n", "PART", "PACKAGE", "MEMORIES");
    for (const PartModel& model : part_models()) {
        std::unique_ptr<Part> part = model.create();
        std::string memories;
        for (const Memory& memory : part->memories())
            memories += (memories.empty() ? "" : ", ") +
                        format("%s %s (erased 0x%02X)", memory.name.c_str(),
                               size_text(memory.bytes.size()).c_str(), memory.erased);
        ctx.out << format("%-14s %-8s %s\n", model.name, model.package, memories.c_str());
    }
    return kLatchsimOk;
}

int cmd_insert(Context& ctx, const Args& args) {
    std::string type;
    std::vector<std::pair<std::string, std::string>> images;  // memory ("" first), file
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--image" || arg == "--memory") {
            if (i + 1 >= args.size()) return usage_error(ctx, "insert", arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--image") {
                images.emplace_back("", value);
                continue;
            }
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
                return usage_error(ctx, "insert", "--memory takes NAME=FILE");
            images.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (!arg.empty() && arg[0] == '-') {
            return usage_error(ctx, "insert", "unknown option " + arg);
        } else if (type.empty()) {
            type = arg;
        } else {
            return usage_error(ctx, "insert", "one part at a time");
        }
    }
    if (type.empty()) return usage_error(ctx, "insert", "which part? (latchsim list)");
    const PartModel* model = find_part_model(type);
    if (!model)
        return usage_error(ctx, "insert", "unknown part " + type + " (latchsim list shows the known parts)");
    if (ctx.lpt && !lpt_fits(model->name))
        return usage_error(ctx, "insert",
                           std::string("the printer-port programmer takes the 18-pin PIC parts, "
                                       "not ") + model->name + " (" + lpt_fitting_types() + ")");

    std::unique_ptr<Part> part = model->create();
    std::vector<Memory*> memories;
    for (const auto& [name, file] : images) {
        Memory* memory = !name.empty()               ? find_memory(*part, name)
                         : part->memories().empty() ? nullptr
                                                    : &part->memories().front();
        if (!memory)
            return usage_error(ctx, "insert", model->name + std::string(" has no memory ") + name +
                                                  " (it has " + memory_names(*part) + ")");
        memories.push_back(memory);
    }

    StoreChange change;
    int status = begin_change(ctx, change);
    if (status != kLatchsimOk) return status;
    SocketState state;
    load_state(ctx, state);  // a state that does not load is replaced here
    for (size_t i = 0; i < images.size(); ++i)
        if (!read_image(ctx, images[i].second, *memories[i], status)) return status;
    part->clear_dirty();
    status = save_state(ctx, SocketContents::Inserted, state.card, part.get());
    if (status != kLatchsimOk) return status;
    ctx.out << "inserted " << model->name << " (" << model->package << ") at "
            << placement(ctx, model->pin_count) << "\n";
    note_powered_socket(ctx, "insert");
    return status;
}

int cmd_remove(Context& ctx, const Args& args) {
    if (!args.empty()) return usage_error(ctx, "remove", "remove takes no arguments");
    StoreChange change;
    int status = begin_change(ctx, change);
    if (status != kLatchsimOk) return status;
    SocketState state;
    load_state(ctx, state);
    status = save_state(ctx, SocketContents::Empty, state.card, nullptr);
    if (status != kLatchsimOk) return status;
    if (state.part)
        ctx.out << "removed " << state.part->type_name() << "; the socket is empty\n";
    else
        ctx.out << "the socket is empty\n";
    note_powered_socket(ctx, "remove");
    return kLatchsimOk;
}

// "base 0x2E0, board kavro7; faults: pin 12 stuck at 0", as card and show say it.
std::string card_text(const CardSettings& card) {
    return format("base 0x%03X, board %s; faults: %s", card.base, board_name(card.board),
                  card_faults_text(card.faults).c_str());
}

int cmd_show(Context& ctx, const Args& args) {
    if (!args.empty()) return usage_error(ctx, "show", "show takes no arguments");
    SocketState state;
    bool loaded = load_state(ctx, state);
    Part* part = state.part.get();
    if (state.contents == SocketContents::Default && ctx.lpt) {
        ctx.out << "socket:  nothing inserted yet; parburn finds a fresh, erased "
                << kLptDefaultPart << "\n";
    } else if (state.contents == SocketContents::Default) {
        ctx.out << "socket:  nothing inserted yet; each program finds a fresh, erased part of "
                   "its own default type (hwtest an empty socket)\n";
    } else if (!part) {
        ctx.out << "socket:  empty\n";
    } else {
        const PartModel* model = find_part_model(part->type_name());
        ctx.out << "socket:  " << part->type_name() << " (" << (model ? model->package : "?")
                << ") at " << placement(ctx, part->pin_count()) << "\n";
        for (const Memory& memory : part->memories()) {
            unsigned sum = 0;
            size_t erased = 0;
            for (uint8_t byte : memory.bytes) {
                sum += byte;
                erased += byte == memory.erased;
            }
            size_t size = memory.bytes.size();
            ctx.out << format("memory:  %-8s %7zu bytes  checksum %04X  crc32 %08X  erased %zu of "
                              "%zu bytes (%zu%%)\n",
                              memory.name.c_str(), size, sum & 0xFFFFu, crc32(memory.bytes), erased,
                              size, size ? erased * 100 / size : 100);
        }
        std::map<std::string, std::string> nonvolatile = part->state();
        if (nonvolatile.empty()) ctx.out << "state:   -\n";
        for (const auto& [key, value] : nonvolatile) ctx.out << "state:   " << key << " = " << value << "\n";
        ctx.out << "damaged: " << (part->damaged() ? "yes" : "no") << "\n";
        ctx.out << "faults:  " << faults_text(part->faults()) << "\n";
    }
    if (!ctx.lpt) ctx.out << "card:    " << card_text(state.card) << "\n";
    SocketHolder holder;
    std::string why;
    const int held = store_holder(ctx.dir, holder, why);
    if (held > 0)
        ctx.out << "held by: " << holder_text(holder)
                << ", which runs on this socket: latchsim changes nothing until it ends\n";
    if (held < 0) ctx.err << "latchsim: " << why << "\n";
    ctx.out << "kept in: " << ctx.dir << "\n";
    return loaded && held >= 0 ? kLatchsimOk : kLatchsimStateError;
}

int cmd_dump(Context& ctx, const Args& args) {
    if (args.size() != 2 || args[0].empty() || args[0][0] == '-')
        return usage_error(ctx, "dump", "dump takes a memory and a file");
    SocketState state;
    int status = kLatchsimOk;
    Part* part = inserted_part(ctx, state, status);
    if (!part) return status;
    Memory* memory = find_memory(*part, args[0]);
    if (!memory)
        return usage_error(ctx, "dump", part->type_name() + " has no memory " + args[0] +
                                            " (it has " + memory_names(*part) + ")");
    std::ofstream file(args[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(memory->bytes.data()),
               static_cast<std::streamsize>(memory->bytes.size()));
    file.close();
    if (!file) return state_error(ctx, "cannot write " + args[1]);
    ctx.out << "wrote " << memory->name << " of " << part->type_name() << " (" << memory->bytes.size()
            << " bytes) to " << args[1] << "\n";
    return kLatchsimOk;
}

// One option of latchsim card applied to the card's settings; false with why for a
// value the card cannot take.
bool card_option(const std::string& option, const std::string& value, CardSettings& card,
                 std::string& why) {
    if (option == "--base") {
        std::string digits = value;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits = digits.substr(2);
        unsigned long base = 0;
        if (!parse_unsigned(digits, 0xFFFF, base, 16) || !card_base_valid(static_cast<long>(base))) {
            why = "base " + value + " is not 0x200..0x2F0 in steps of 0x10";
            return false;
        }
        card.base = static_cast<uint16_t>(base);
        return true;
    }
    if (option == "--board") {
        if (board_from_name(value, card.board)) return true;
        why = "board " + value + " is not kavro7 or pcbased";
        return false;
    }
    if (option == "--stuck") return card_fault_stuck_read(value, card.faults, why);
    if (option == "--switch-open") return card_fault_open_read(value, card.faults, why);
    card.faults = CardFaults{};  // --clear
    return true;
}

int cmd_card(Context& ctx, const Args& args) {
    // The options are checked on a scratch card before the store is touched, then
    // applied in their order to the card as stored.
    std::vector<std::pair<std::string, std::string>> options;
    CardSettings scratch;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool takes_value = option == "--base" || option == "--board" || option == "--stuck" ||
                                 option == "--switch-open";
        if ((!takes_value && option != "--clear") || (takes_value && i + 1 >= args.size()))
            return usage_error(ctx, "card",
                               "expected --base 0xNNN, --board kavro7|pcbased, --stuck PIN=0|1, "
                               "--switch-open PIN or --clear");
        const std::string value = takes_value ? args[++i] : "";
        std::string why;
        if (!card_option(option, value, scratch, why)) return usage_error(ctx, "card", why);
        options.emplace_back(option, value);
    }
    StoreChange change;
    if (!options.empty()) {
        int status = begin_change(ctx, change);
        if (status != kLatchsimOk) return status;
    }
    SocketState state;
    // A part that did not load would be lost by saving over it.
    if (!load_state(ctx, state) && !options.empty())
        return state_error(ctx, "the card was not changed (latchsim insert or remove replaces the state)");
    if (!options.empty()) {
        std::string why;
        for (const auto& [option, value] : options) card_option(option, value, state.card, why);
        int status = save_state(ctx, state.contents, state.card, state.part.get());
        if (status != kLatchsimOk) return status;
    }
    ctx.out << "card: " << card_text(state.card) << "\n";
    return kLatchsimOk;
}

// The rate options, as --seed's message names them: "--weak-rate or --flip-rate".
std::string rate_options() {
    std::string text;
    for (const FaultKind& kind : kFaultKinds)
        if (kind.value == FaultValue::rate) text += (text.empty() ? "" : " or ") + std::string(kind.option);
    return text;
}

int cmd_fault(Context& ctx, const Args& args) {
    StoreChange change;
    int status = args.empty() ? kLatchsimOk : begin_change(ctx, change);
    if (status != kLatchsimOk) return status;
    SocketState state;
    Part* part = inserted_part(ctx, state, status);
    if (!part) return status;
    PartFaults faults = part->faults();
    const FaultLimits limits = fault_limits(*part);
    const FaultKind* last_rate = nullptr;  // the option --seed gives the seed of
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const FaultKind* kind = find_fault_option(option);
        const FaultKind* seeded = find_seed_option(option);
        const bool takes_value =
            option == "--seed" || seeded || (kind && kind->value != FaultValue::flag);
        if (takes_value && i + 1 >= args.size()) return usage_error(ctx, "fault", option + " needs a value");
        const std::string value = takes_value ? args[++i] : "";
        std::string why;
        if (option == "--clear") {
            faults = PartFaults{};
            last_rate = nullptr;
        } else if (option == "--seed") {
            if (!last_rate) return usage_error(ctx, "fault", "--seed follows " + rate_options());
            if (!fault_read_seed(*last_rate, value, faults, why)) return usage_error(ctx, "fault", why);
        } else if (seeded) {
            if (!fault_read_seed(*seeded, value, faults, why)) return usage_error(ctx, "fault", why);
        } else if (!kind) {
            return usage_error(ctx, "fault", "unknown option " + option);
        } else {
            if (!fault_read(*kind, value, limits, true, faults, why)) return usage_error(ctx, "fault", why);
            if (kind->value == FaultValue::rate) last_rate = kind;
        }
    }
    if (!args.empty()) {
        part->faults() = faults;
        status = save_state(ctx, SocketContents::Inserted, state.card, part);
        if (status != kLatchsimOk) return status;
    }
    ctx.out << "faults of " << part->type_name() << ": " << faults_text(part->faults()) << "\n";
    return kLatchsimOk;
}

bool load_last_run(Context& ctx, LastRun& run, int& status) {
    std::string why;
    int loaded = store_load_last_run(ctx.dir, run, why);
    if (loaded == 1) return true;
    status = state_error(ctx, loaded == 0 ? "no program has run on the simulated socket yet" : why);
    return false;
}

int cmd_faults(Context& ctx, const Args& args) {
    if (!args.empty()) return usage_error(ctx, "faults", "faults takes no arguments");
    LastRun run;
    int status = kLatchsimOk;
    if (!load_last_run(ctx, run, status)) return status;
    if (run.fault_count == 0) {
        ctx.out << "the last run of " << run.program << " left no faults\n";
        return kLatchsimOk;
    }
    ctx.out << "fault log of the last run of " << run.program << " (" << run.fault_count
            << (run.fault_count == 1 ? " fault" : " faults") << "):\n";
    for (const FaultRecord& fault : run.faults) {
        std::string pins;
        for (int pin : fault.pins) pins += (pins.empty() ? "" : ", ") + std::to_string(pin);
        ctx.out << format("%12.6f s  ", fault.time_us / 1e6)
                << (pins.empty() ? std::string("") : (fault.pins.size() == 1 ? "pin " : "pins ") + pins + ": ")
                << fault.what << "\n";
    }
    if (run.fault_count > run.faults.size())
        ctx.out << "... and " << run.fault_count - run.faults.size() << " more\n";
    return kLatchsimOk;
}

// What holds a pin, with an oscillator's frequency: "VCC switch", "oscillator 2.00 MHz".
std::string held_text(const PinReading& reading) {
    if (reading.clock_hz > 0.0) return reading.held_by + format(" %.2f MHz", reading.clock_hz / 1e6);
    return reading.held_by;
}

int cmd_probe(Context& ctx, const Args& args) {
    unsigned long only = 0;
    const int pins = socket_pins(ctx);
    const unsigned long last_pin = static_cast<unsigned long>(pins);
    if (args.size() > 1 ||
        (args.size() == 1 && (!parse_unsigned(args[0], last_pin, only, 10) || only < 1)))
        return usage_error(ctx, "probe", "a socket pin is 1.." + std::to_string(pins));
    LastRun run;
    int status = kLatchsimOk;
    if (!load_last_run(ctx, run, status)) return status;
    if (run.pins.size() != static_cast<size_t>(pins))
        return state_error(ctx, "the last run recorded no socket pins");
    int first_part_pin = 1 + part_offset(ctx, run.part_pin_count);
    auto part_pin = [&](int pin) {
        int number = pin - first_part_pin + 1;
        return run.part_pin_count > 0 && number >= 1 && number <= run.part_pin_count ? number : 0;
    };
    if (only) {
        const PinReading& reading = run.pins[only - 1];
        int number = part_pin(static_cast<int>(only));
        ctx.out << format("pin %lu: %.2f V %s", only, reading.volts, reading.level ? "high" : "low");
        // An open pin is held by nothing.
        if (reading.held_by == "open")
            ctx.out << ", open";
        else if (!reading.held_by.empty())
            ctx.out << ", held by " << held_text(reading);
        if (number) ctx.out << format(" (%s pin %d)", run.part.c_str(), number);
        ctx.out << "\n";
        return kLatchsimOk;
    }
    ctx.out << format("socket pins as %s last left them, at %.6f s", run.program.c_str(), run.time_us / 1e6);
    if (!run.part.empty())
        ctx.out << "; " << run.part << " at " << placement(ctx, run.part_pin_count);
    // The printer-port programmer's supplies are its VDD and MCLR pins.
    if (!ctx.lpt)
        ctx.out << format("\nsupplies at the board connector: VCC %.2f V, VHH %.2f V, VOP %.2f V",
                          run.supplies.vcc, run.supplies.vhh, run.supplies.vop);
    ctx.out << "\n pin   volts  level  part pin  held by\n";
    for (int pin = 1; pin <= pins; ++pin) {
        const PinReading& reading = run.pins[pin - 1];
        const int number = part_pin(pin);
        std::string line = format("%4d  %6.2f  %-7s%-10s%s", pin, reading.volts,
                                  reading.level ? "high" : "low",
                                  number ? std::to_string(number).c_str() : "",
                                  held_text(reading).c_str());
        ctx.out << line.substr(0, line.find_last_not_of(' ') + 1) << "\n";
    }
    return kLatchsimOk;
}

// The fault command's synopsis and help, one option per fault kind.
std::string fault_synopsis() {
    std::vector<std::string> items = {"[--clear]"};
    for (const FaultKind& kind : kFaultKinds) {
        std::string item = std::string("[") + kind.option;
        if (*kind.argument) item += std::string(" ") + kind.argument;
        if (kind.seed_option) item += std::string(" [") + kind.seed_option + " N]";
        item += "]";
        if (kind.value == FaultValue::sectors) item += "...";
        items.push_back(item);
    }
    std::string text, line;
    for (const std::string& item : items) {
        if (!line.empty() && line.size() + 1 + item.size() > 72) {
            text += line + "\n              ";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    return text + line;
}

std::string fault_help() {
    std::string text = "Makes the inserted part misbehave, reproducibly:\n";
    for (const FaultKind& kind : kFaultKinds) {
        text += format("  %-18s %s\n",
                       (std::string(kind.option) + (*kind.argument ? " " : "") + kind.argument).c_str(),
                       kind.help);
        if (kind.seed_option)
            text += format("  %-18s %s\n", (std::string(kind.seed_option) + " N").c_str(),
                           "the seed of that choice (also --seed N right after the rate)");
    }
    return text + format("  %-18s %s\n", "--clear", "no faults (options after it add new ones)") +
           "Faults add to those already set; without options shows them.";
}

const std::string kFaultSynopsis = fault_synopsis();
const std::string kFaultHelp = fault_help();

const Command kCommands[] = {
    {"list", "", "Lists the part types the simulator knows, with package and memories.", cmd_list},
    {"insert", "PART [--image FILE] [--memory NAME=FILE]...",
     "Puts a fresh, erased PART into the socket, replacing what was there. --image loads FILE\n"
     "into the part's first memory, --memory into the memory NAME; a shorter file leaves\n"
     "the rest erased.",
     cmd_insert},
    {"remove", "", "Takes the part out: programs then find an empty socket.", cmd_remove},
    {"show", "",
     "Shows the part in the socket: its memories (size, checksum as the 16-bit sum of the\n"
     "bytes, CRC32, how much is erased), its protection, lock and fuse state, whether it\n"
     "is damaged, the injected faults, and the card's base, board model and broken drivers.",
     cmd_show},
    {"dump", "MEMORY FILE", "Writes a memory of the inserted part to FILE as raw binary.", cmd_dump},
    {"card",
     "[--base 0xNNN] [--board kavro7|pcbased] [--clear] [--stuck PIN=0|1]...\n"
     "              [--switch-open PIN]...",
     "Sets the card's DIP-switch base (0x200..0x2F0 in steps of 0x10) and the board model\n"
     "behind the socket, and breaks its drivers so that a bad board can be tried:\n"
     "  --stuck PIN=0|1    the TTL driver of socket pin PIN stuck at 0 or 1 (repeat for more)\n"
     "  --switch-open PIN  the supply switches of socket pin PIN never close (repeat for more)\n"
     "  --clear            no broken drivers (options after it break new ones)\n"
     "Broken drivers add to those already set; without options shows the card.",
     cmd_card},
    {"fault", kFaultSynopsis.c_str(), kFaultHelp.c_str(), cmd_fault},
    {"faults", "", "Shows the fault log (shorts, contention, over-voltage) of the last program run.",
     cmd_faults},
    {"probe", "[PIN]",
     "The technician's meter: shows the three supplies as the board connector has them, and\n"
     "for each socket pin (or PIN alone) its voltage, its logic level and what holds it (a\n"
     "VCC, VOP, VHH or VHHC switch, the 17.5 V level, the TTL driver low, the oscillator\n"
     "with its frequency, the part, the pull-up of a driver high, the ground, or nothing:\n"
     "open), as the running program last left them. They are recorded whenever it waits\n"
     "for a key, about ten times a second while it polls for one, and when it exits.",
     cmd_probe},
};

// The commands the printer-port programmer's socket takes: it has no card, and the
// parts it takes are named in insert's message.
constexpr const char* kLptCommands = "insert, remove, show, dump, fault, faults or probe";
bool lpt_command(const std::string& name) {
    for (const char* command : {"insert", "remove", "show", "dump", "fault", "faults", "probe"})
        if (name == command) return true;
    return false;
}

void print_help(Context& ctx, const Command& command) {
    ctx.out << "usage: latchsim " << (ctx.lpt ? "--lpt " : "") << command.name
            << (*command.synopsis ? " " : "") << command.synopsis
            << "\n\n" << command.help << "\n";
}

void print_overview(std::ostream& to, const std::string& dir) {
    to << "usage: latchsim COMMAND [ARGS]\n\n"
          "The simulated programmer's socket, kept in LATCHWORK_SIM_DIR (" << dir << ").\n\n";
    for (const Command& command : kCommands)
        to << "  " << command.name << (*command.synopsis ? " " : "") << command.synopsis << "\n";
    to << "\n  --lpt COMMAND [ARGS]   insert, remove, show, dump, fault, faults or probe on the\n"
          "                        printer-port programmer's socket (18 pins, " << kLptDefaultPart
       << " until\n"
          "                        a part is inserted), kept in the folder lpt\n"
          "\n\"latchsim COMMAND --help\" describes a command; \"latchsim --version\" prints the\n"
          "version. Exit status: 0 done, 1 usage error, 2 state error.\n";
}

}  // namespace

int latchsim_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Context ctx{store_dir(), out, err};
    if (argc < 2) {
        print_overview(err, ctx.dir);
        return kLatchsimUsage;
    }
    int first = 1;
    if (std::string(argv[1]) == "--lpt") {
        ctx.lpt = true;
        ctx.dir = lpt_store_dir();
        if (argc < 3) return usage_error(ctx, "", "--lpt needs a command");
        first = 2;
    }
    std::string name = argv[first];
    if (name == "--help" || name == "-h" || name == "help") {
        print_overview(out, store_dir());
        return kLatchsimOk;
    }
    if (name == "--version") {
        out << "latchsim (Latchwork) " << LATCHWORK_VERSION << "\n";
        return kLatchsimOk;
    }
    if (ctx.lpt && !lpt_command(name))
        return usage_error(ctx, "", "--lpt takes " + std::string(kLptCommands) + ", not " + name);
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        Args args(argv + first + 1, argv + argc);
        for (const std::string& arg : args) {
            if (arg == "--help" || arg == "-h") {
                print_help(ctx, command);
                return kLatchsimOk;
            }
        }
        return command.run(ctx, args);
    }
    return usage_error(ctx, "", "unknown command " + name);
}

}  // namespace lw
