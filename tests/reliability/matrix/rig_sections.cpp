// The section programs' rig (rig_sections.h).
#include "tests/reliability/matrix/rig_sections.h"

#include <fstream>
#include <string>

#include "frontend/buffer.h"
#include "platform/console.h"
#include "sim/card.h"
#include "tests/reliability/matrix/rig_detail.h"

namespace lw::test::rig {

sim::Memory* memory(sim::Part& part, const char* name) {
    for (sim::Memory& m : part.memories())
        if (m.name == name) return &m;
    return nullptr;
}

void add_bytes(std::vector<Location>& cells, sim::Part& part, const char* name, uint32_t address,
               size_t count) {
    sim::Memory* m = memory(part, name);
    if (!m) return;
    for (size_t i = 0; i < count && i < m->bytes.size(); ++i)
        cells.push_back({static_cast<uint32_t>(address + i), &m->bytes[i], 0xFF});
}

void add_words(std::vector<Location>& cells, sim::Part& part, const char* name, uint32_t address,
               size_t first_word, size_t count) {
    sim::Memory* m = memory(part, name);
    if (!m) return;
    for (size_t w = 0; w < count && 2 * (first_word + w) + 1 < m->bytes.size(); ++w) {
        uint8_t* low = &m->bytes[2 * (first_word + w)];
        cells.push_back({static_cast<uint32_t>(address + 2 * w), low, 0xFF});
        cells.push_back({static_cast<uint32_t>(address + 2 * w + 1), low + 1, 0x3F});
    }
}

namespace {
// The buffer as the operation sees it: the fixed block whole, or the sized buffer.
std::vector<uint8_t> buffer_now(const SectionRig& rig) {
    std::vector<uint8_t> bytes;
    if (rig.fixed_block) {
        for (uint32_t a = 0; a < 0x8000; ++a) bytes.push_back(block_get(a));
    } else {
        for (uint32_t a = 0; a < buffer_size; ++a) bytes.push_back(buffer_get(a));
    }
    return bytes;
}

bool part_holds(const std::vector<Location>& cells, const std::vector<uint8_t>& bytes) {
    if (cells.empty()) return false;
    for (const Location& cell : cells)
        if (cell.address >= bytes.size() || (*cell.cell & cell.mask) != (bytes[cell.address] & cell.mask))
            return false;
    return true;
}

bool part_erased(const std::vector<Location>& cells) {
    if (cells.empty()) return false;
    for (const Location& cell : cells)
        if ((*cell.cell & cell.mask) != cell.mask) return false;
    return true;
}

// The message in red among the dialog's lines, or empty. FLASHSEC's erase list shows
// its cursor row in red too: a red text that starts with its marker is not a message.
std::string red_text(int first_row) {
    for (int row = first_row; row <= 24; ++row) {
        std::string red;
        for (int col = 41; col <= kScreenCols; ++col)
            if (screen_cell(col, row).attr == 0x4F) red += static_cast<char>(screen_cell(col, row).ch);
        const size_t first = red.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        red = red.substr(first, red.find_last_not_of(' ') - first + 1);
        if (!red.starts_with("> ")) return red;
    }
    return "";
}

bool ok_shown(int first_row) {
    for (int row = first_row; row <= 24; ++row)
        if (screen_text(row, 41, 40).find(" OK !") != std::string::npos) return true;
    return false;
}

bool at_prompt() { return screen_text(25, 1, 18) == "Select function ? "; }

}  // namespace

Observed run_section_cell(const SectionRig& rig, Fault fault, int op_index) {
    const ProgramSetup& setup = program_setup(rig.program);
    const SectionOp& op = rig.ops[op_index];
    ProgramRun run;
    MatrixConsole console;

    // The part, prepared for the operation, with the fault.
    const std::vector<uint8_t> file = rig.file();
    std::unique_ptr<sim::Part> part;
    if (fault == Fault::WrongFamily) part = make_part(setup.wrong_family);
    else if (fault == Fault::VccOutOfRange) part = make_part(setup.out_of_range_part);
    else if (fault != Fault::EmptySocket) part = make_part(setup.part);
    if (part && op.part_programmed)
        for (const Location& cell : rig.layout(*part)) *cell.cell = file[cell.address] & cell.mask;
    if (part) inject_part_fault(*part, fault);
    if (part && fault == Fault::Protected) rig.protect(*part);
    sim::Part* in_socket = part.get();
    if (part) run.sim.insert(std::move(part));
    if (fault == Fault::StuckPin) run.sim.card().set_faults({.stuck_low = sim::pin_bit(setup.stuck_pin)});
    if (fault == Fault::SwitchOpen)
        run.sim.card().set_faults({.switches_open = sim::pin_bit(setup.open_switch_pin)});

    const char io_digit = fault == Fault::MissingCard ? '0' : 'E';
    std::ofstream(run.work.file(rig.settings_file), std::ios::binary)
        << io_digit << "\r\n0\r\n" << rig.type << "\r\n0\r\n0\r\n";
    write_file(run.work.file("IMAGE.BIN"), file);

    // Past the identification error screen when the card is missing, the image into
    // the buffer, the operation, then out of it and Q. A failed erase waits for a key:
    // one more Esc than the operation and the prompt need, which the prompt ignores.
    const std::string before_op = std::string(fault == Fault::MissingCard ? "\r" : "") + "2IMAGE.BIN\rB\r\r";
    const std::string script = before_op + op.keys + "\x1b\x1b\x1bQ";
    const size_t started = before_op.size() + std::string(op.keys).size();  // keys read when it runs
    console.type(script);

    Observed seen;
    std::vector<uint8_t> buffer_before;
    bool result_taken = false, prompt_taken = false;
    int bells_before = 0;
    const Files drive_before = files_in(run.drive_c.path()), work_before = files_in(run.work.path());
    console.before_key = [&] {
        const size_t read = script.size() - console.keys_left();
        if (read == before_op.size()) buffer_before = buffer_now(rig);
        // The key that starts the run is read now: the bells from here on are its own.
        if (read == started - 1) bells_before = console.bells();
        if (read < started) return;
        if (seen.powered.empty()) seen.powered = card_power(run.sim);
        if (!result_taken) {
            // A success is " OK !" after one BEL and the lamp lit, where shown: an erase
            // clears its result before it asks again, and a missing card lights nothing.
            result_taken = true;
            seen.lamp = run.sim.card().ok_lamp();
            seen.reported = red_text(rig.first_result_row);
            if (seen.reported.empty() && (seen.lamp || ok_shown(rig.first_result_row) ||
                                          console.bells() > bells_before))
                seen.reported = "OK";
        }
        if (prompt_taken || !at_prompt()) return;
        prompt_taken = true;
        const std::vector<uint8_t> buffer_after = buffer_now(rig);
        if (op.after != After::BufferHoldsPart && buffer_after != buffer_before) seen.changed = "buffer";
        std::vector<Location> cells;
        if (in_socket && run.sim.part() == in_socket) cells = rig.layout(*in_socket);
        switch (op.after) {
        case After::Nothing: break;
        case After::HoldsImage: seen.part_state = part_holds(cells, file); break;
        case After::Erased: seen.part_state = part_erased(cells); break;
        case After::ProtectionWritten:
            seen.part_state = !cells.empty() && rig.protection_written(*in_socket);
            break;
        case After::BufferHoldsPart: seen.part_state = part_holds(cells, buffer_after); break;
        }
    };
    const int status = run_program(run, console, rig.main, {rig.argv0});
    if (seen.powered.empty()) seen.powered = card_power(run.sim);
    seen.usable = prompt_taken && status == 0;
    const std::string files = changed_files(drive_before, files_in(run.drive_c.path())) + " " +
                              changed_files(work_before, files_in(run.work.path()));
    if (files.find_first_not_of(' ') != std::string::npos)
        seen.changed += (seen.changed.empty() ? "" : " ") + files.substr(files.find_first_not_of(' '));
    seen.log = log_kinds(run.sim.fault_log());
    return seen;
}

}  // namespace lw::test::rig
