// PARBURN in the matrix: a PARBURNF628 on the simulated printer-port programmer, the
// image as the Intel HEX file in.hex (the 1024 program words, the 128 EEPROM bytes,
// the user IDs and a configuration word that protects nothing).
#include <cstdio>
#include <string>
#include <vector>

#include "parburn/parburn.h"
#include "sim/lpt.h"
#include "tests/reliability/matrix/rig_detail.h"
#include "tests/reliability/matrix/rigs.h"

namespace lw::test {

namespace {

using namespace rig;

constexpr size_t kWords = 0x400, kEeprom = 0x80, kIds = 4;
// 3FE1 & 3D00 is 3D00, so protected_part takes this word as unprotected.
constexpr uint16_t kConfig = 0x3FE1;       // protects nothing, and reads back as written
constexpr uint16_t kProtected = 0x0000;    // code and data protected
constexpr uint16_t kProtectBits = 0x3D00;  // any of them 0: the part is protected
constexpr int kConfigIndex = 7;            // 0x2007 in the part's configuration memory

// Selects the check at the end of run_cell; Nothing leaves part_state untouched.
enum class After : uint8_t { Nothing, HoldsImage, Erased, Protected, ImageAndProtected };

struct ParburnOp {
    std::vector<std::string> args;
    // True loads the image straight into the part's memories before the run; false leaves the part
    // as make_part created it.
    bool part_programmed;
    After after;
    // changed_files leaves this name out, so the output of a read does not count as an unwanted
    // change.
    const char* writes = "";  // the file the run makes
};

// run_cell picks a row by op_index, so moving a row changes which operation an index means.
const ParburnOp kOps[] = {
    {.args = {"E"}, .part_programmed = true, .after = After::Erased},
    {.args = {"B"}, .part_programmed = false, .after = After::Nothing},
    {.args = {"P", "in.hex"}, .part_programmed = false, .after = After::HoldsImage},
    {.args = {"V", "in.hex"}, .part_programmed = true, .after = After::Nothing},
    {.args = {"R", "out.hex"}, .part_programmed = true, .after = After::Nothing, .writes = "out.hex"},
    {.args = {"L"}, .part_programmed = false, .after = After::Protected},
    {.args = {"A", "in.hex"}, .part_programmed = false, .after = After::ImageAndProtected},
};

struct Image {
    std::vector<uint16_t> words, ids;
    std::vector<uint8_t> eeprom;
};

// The same fixed seed gives the same image on each call, so the file, the prepared part and the
// final comparison agree.
Image image_words() {
    const std::vector<uint8_t> bytes = image(2 * kWords + kEeprom + 2 * kIds, 5);
    Image image;
    // Low byte first, cut to the 14 bits of a program word: 12 F4 becomes F412, then 3412. image()
    // gives no FF byte, so no word here equals the erased value 3FFF.
    for (size_t w = 0; w < kWords; ++w)
        image.words.push_back(static_cast<uint16_t>((bytes[2 * w] | bytes[2 * w + 1] << 8) & 0x3FFF));
    image.eeprom.assign(bytes.begin() + 2 * kWords, bytes.begin() + 2 * kWords + kEeprom);
    for (size_t i = 0; i < kIds; ++i) image.ids.push_back(static_cast<uint16_t>(0x1230 + i));
    return image;
}

// Intel HEX: byte address 2w for word w, low byte first; EEPROM bytes from 4200, the IDs
// from 4000, the configuration word at 400E.
std::string hex_file(const Image& image) {
    std::string text;
    // Writes one data record. The checksum makes all its bytes add up to 0 modulo 256. For the
    // configuration word, 02 + 40 + 0E + 00 + E1 + 3F is 170, so the last byte is 90 and the
    // record reads :02400E00E13F90.
    auto record = [&text](uint32_t address, const std::vector<uint8_t>& data) {
        char line[80];
        // The cast keeps only the low 8 bits, so adding the whole address counts its low byte. The
        // record type 00 adds nothing.
        uint8_t sum = static_cast<uint8_t>(data.size() + (address >> 8) + address);
        int n = std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(data.size()),
                              static_cast<unsigned>(address));
        for (uint8_t b : data) {
            n += std::snprintf(line + n, sizeof line - n, "%02X", b);
            sum = static_cast<uint8_t>(sum + b);
        }
        std::snprintf(line + n, sizeof line - n, "%02X\n", static_cast<uint8_t>(-sum) & 0xFF);
        text += line;
    };
    // Splits the words into records of at most 8 words, or 16 bytes. The index counts words, so
    // the byte address grows by 2 * i. The four IDs give one short record of 8 bytes.
    auto words = [&record](uint32_t address, const std::vector<uint16_t>& values) {
        for (size_t i = 0; i < values.size(); i += 8) {
            std::vector<uint8_t> data;
            for (size_t j = i; j < i + 8 && j < values.size(); ++j) {
                data.push_back(static_cast<uint8_t>(values[j]));
                data.push_back(static_cast<uint8_t>(values[j] >> 8));
            }
            record(static_cast<uint32_t>(address + 2 * i), data);
        }
    };
    words(0, image.words);
    // One file byte for each EEPROM cell. The slice takes 16 bytes without a check, so the EEPROM
    // size must stay a multiple of 16.
    for (size_t i = 0; i < image.eeprom.size(); i += 16)
        record(static_cast<uint32_t>(0x4200 + i),
               {image.eeprom.begin() + static_cast<long>(i), image.eeprom.begin() + static_cast<long>(i + 16)});
    words(0x4000, image.ids);
    words(0x400E, {kConfig});
    // The end-of-file record has to come last.
    return text + ":00000001FF\n";
}

// Returns a reference into the part, so set_word and fill change the part itself. A name that
// matches nothing gives the first memory, and the part must have at least one.
sim::Memory& memory(sim::Part& part, const char* name) {
    for (sim::Memory& m : part.memories())
        if (m.name == name) return m;
    return part.memories().front();
}
uint16_t word_of(const sim::Memory& m, size_t i) {
    return static_cast<uint16_t>(m.bytes[2 * i] | m.bytes[2 * i + 1] << 8);
}
void set_word(sim::Memory& m, size_t i, uint16_t w) {
    m.bytes[2 * i] = static_cast<uint8_t>(w);
    m.bytes[2 * i + 1] = static_cast<uint8_t>(w >> 8);
}

// Writes the cells directly, without the programmer, so a read or verify starts from known
// contents. The IDs are words 0 to 3 of the configuration memory, and the configuration word is at
// bytes 14 and 15.
void fill(sim::Part& part, const Image& image) {
    for (size_t w = 0; w < kWords; ++w) set_word(memory(part, "program"), w, image.words[w]);
    for (size_t i = 0; i < kEeprom; ++i) memory(part, "eeprom").bytes[i] = image.eeprom[i];
    for (size_t i = 0; i < kIds; ++i) set_word(memory(part, "config"), i, image.ids[i]);
    set_word(memory(part, "config"), kConfigIndex, kConfig);
}

// Compares program words and EEPROM only. The configuration word is left out, so this check also
// works for ImageAndProtected, where that word must differ from the file's.
bool holds(sim::Part& part, const Image& image) {
    for (size_t w = 0; w < kWords; ++w)
        if ((word_of(memory(part, "program"), w) & 0x3FFF) != image.words[w]) return false;
    for (size_t i = 0; i < kEeprom; ++i)
        if (memory(part, "eeprom").bytes[i] != image.eeprom[i]) return false;
    return true;
}

// Looks at the program words only; the EEPROM has no part in the result.
bool erased(sim::Part& part) {
    for (size_t w = 0; w < kWords; ++w)
        if ((word_of(memory(part, "program"), w) & 0x3FFF) != 0x3FFF) return false;
    return true;
}

// One cleared protection bit is enough: kProtected gives 0 under the mask, which differs from
// 3D00.
bool protected_part(sim::Part& part) {
    return (word_of(memory(part, "config"), kConfigIndex) & kProtectBits) != kProtectBits;
}

// What holds the printer-port programmer's socket powered: its supply switches.
std::string lpt_power(sim::LptProgrammer& lpt) {
    std::string what;
    for (int pin = 1; pin <= sim::kLptSocketPins; ++pin) {
        const std::string holder = lpt.holder(pin);
        // A pin counts only when the simulator's name for its holder contains "switch"; other
        // holders are not reported.
        if (holder.find("switch") != std::string::npos)
            what += (what.empty() ? "" : ", ") + std::string("pin ") + std::to_string(pin) + " held by " + holder;
    }
    return what;
}

// The line that names the failure (" - Not empty!", " - ERROR! Aborting..."), as the
// terminal shows it: from the carriage return or line feed before it.
std::string failure_line(const std::string& out) {
    // Searches from the end, so the last " - " in the output decides. With "a\rb - Not empty!\n"
    // the result is "b - Not empty!". Output without " - " gives an empty string.
    const size_t dash = out.rfind(" - ");
    if (dash == std::string::npos) return "";
    const size_t from = out.find_last_of("\r\n", dash);
    const size_t to = out.find('\n', dash);
    const size_t first = from == std::string::npos ? 0 : from + 1;
    return out.substr(first, (to == std::string::npos ? out.size() : to) - first);
}

}  // namespace

Program matrix_program() { return Program::Parburn; }

// Prepares part and file, runs the program against the simulated printer port, then fills Observed
// from the output, the files, the fault log and the part's cells.
Observed run_cell(Fault fault, int op_index) {
    const ParburnOp& op = kOps[op_index];
    const ProgramSetup& setup = program_setup(Program::Parburn);
    ProgramRun run;
    MatrixConsole console;
    sim::LptProgrammer lpt;

    const Image image = image_words();
    std::unique_ptr<sim::Part> part = fault == Fault::EmptySocket ? nullptr : make_part(setup.part);
    if (part && op.part_programmed) fill(*part, image);
    if (part) inject_part_fault(*part, fault);
    // Must follow fill, which writes the unprotected word to the same place.
    if (part && fault == Fault::Protected) set_word(memory(*part, "config"), kConfigIndex, kProtected);
    // Taken before the move below empties part; later it tells whether the same part is still in
    // the socket.
    sim::Part* in_socket = part.get();
    std::string why;
    if (part) lpt.insert(std::move(part), why);
    const std::string hex = hex_file(image);
    write_file(run.work.file("in.hex"), {hex.begin(), hex.end()});

    // A key at the insert prompt, one more for "Press any key" after a failure.
    console.type("  ");
    Observed seen;
    console.before_key = [&] {
        // Runs at each key read but keeps the first non-empty finding, so a socket that is powered
        // at one prompt stays reported even if it is off at the next.
        if (seen.powered.empty()) seen.powered = lpt_power(lpt);
        lpt.note_program_pause("waits for a key");
    };
    // Taken after in.hex is written, so the input file does not show up as a change.
    const Files before = files_in(run.work.path());
    std::vector<std::string> args = {"parburn"};
    args.insert(args.end(), op.args.begin(), op.args.end());
    // The printer-port programmer and its clock replace the simulated card of the run.
    const int status = run_program(run, console, parburn_main, args, &lpt, &lpt.clock());
    lpt.note_program_pause("ends");
    // Catches power left on after the program has ended, when no key read found it.
    if (seen.powered.empty()) seen.powered = lpt_power(lpt);

    // Success needs both the closing message and status 0; either one alone goes to failure_line.
    const bool done = console.out.find("DONE - BYE!") != std::string::npos;
    seen.reported = status == 0 && done ? "OK" : failure_line(console.out);
    // Status 255 counts as usable too: the program ended with its own failure status.
    seen.usable = (status == 0 && done) || status == 255;
    seen.changed = changed_files(before, files_in(run.work.path()), op.writes);
    seen.log = log_kinds(lpt.fault_log());
    if (op.after != After::Nothing) {
        // A part that is no longer in the socket, or never was, makes the state checks below false
        // without touching its cells.
        const bool present = in_socket && lpt.part() == in_socket;
        switch (op.after) {
        case After::Nothing: break;
        case After::HoldsImage: seen.part_state = present && holds(*in_socket, image); break;
        case After::Erased: seen.part_state = present && erased(*in_socket); break;
        case After::Protected: seen.part_state = present && protected_part(*in_socket); break;
        case After::ImageAndProtected:
            seen.part_state = present && holds(*in_socket, image) && protected_part(*in_socket);
            break;
        }
    }
    return seen;
}

}  // namespace lw::test
