// CARDBURN in the matrix: the AT89S8253 on the card's simulated socket, the image as
// the raw file in.bin of 1 KB (16 pages).
#include <algorithm>
#include <string>
#include <vector>

#include "cardburn/cardburn.h"
#include "sim/card.h"
#include "tests/reliability/matrix/rig_detail.h"
#include "tests/reliability/matrix/rigs.h"

namespace lw::test {

namespace {

using namespace rig;

constexpr size_t kFileSize = 0x400;
constexpr uint16_t kOtherBase = 0x300;  // the DIP switches of a card the program misses

// What the part holds when the run starts: an erase must bring it back to a blank part,
// and an erase before programming from other data.
enum class Before : uint8_t { Blank, Image, Zeros };
enum class After : uint8_t { HoldsImage, Erased };

struct CardburnOp {
    std::vector<std::string> args;
    Before before;
    After after;
};

const CardburnOp kOps[] = {
    {.args = {"in.bin"}, .before = Before::Blank, .after = After::HoldsImage},
    {.args = {"-e", "in.bin"}, .before = Before::Zeros, .after = After::HoldsImage},
    {.args = {"-e"}, .before = Before::Image, .after = After::Erased},
};

std::vector<uint8_t>& code(sim::Part& part) { return part.memories().front().bytes; }

// The last line the program wrote, as the terminal shows it.
std::string last_line(const std::string& out) {
    const size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t from = out.find_last_of("\r\n", end);
    return out.substr(from == std::string::npos ? 0 : from + 1, end - (from == std::string::npos ? 0 : from + 1) + 1);
}

}  // namespace

Program matrix_program() { return Program::Cardburn; }

Observed run_cell(Fault fault, int op_index) {
    const CardburnOp& op = kOps[op_index];
    const ProgramSetup& setup = program_setup(Program::Cardburn);
    ProgramRun run;
    MatrixConsole console;
    // The card the program drives: the harness's at 2E0, or one at another base.
    sim::SimProgrammer elsewhere({.base = kOtherBase});
    sim::SimProgrammer& card = fault == Fault::MissingCard ? elsewhere : run.sim;

    const std::vector<uint8_t> file = image(kFileSize, 6);
    std::unique_ptr<sim::Part> part;
    if (fault == Fault::WrongFamily) part = make_part(setup.wrong_family);
    else if (fault != Fault::EmptySocket) part = make_part(setup.part);
    if (part && fault != Fault::WrongFamily) {
        if (op.before == Before::Image) std::copy(file.begin(), file.end(), code(*part).begin());
        if (op.before == Before::Zeros) std::fill(code(*part).begin(), code(*part).end(), 0x00);
    }
    if (part) inject_part_fault(*part, fault);
    if (part && fault == Fault::Protected) part->set_state("lock", "000");
    sim::Part* in_socket = fault == Fault::WrongFamily ? nullptr : part.get();
    if (part) card.insert(std::move(part));
    if (fault == Fault::StuckPin) card.card().set_faults({.stuck_low = sim::pin_bit(setup.stuck_pin)});
    if (fault == Fault::SwitchOpen) card.card().set_faults({.switches_open = sim::pin_bit(setup.open_switch_pin)});
    write_file(run.work.file("in.bin"), file);

    // Enter goes on past the identification error screen of a missing card.
    console.type("\r");
    Observed seen;
    console.before_key = [&] {
        if (seen.powered.empty()) seen.powered = card_power(card);
    };
    const Files before = files_in(run.work.path());
    std::vector<std::string> args = {"cardburn"};
    args.insert(args.end(), op.args.begin(), op.args.end());
    const int status = run_program(run, console, cardburn_main, args, &card, &card.clock());
    if (seen.powered.empty()) seen.powered = card_power(card);

    seen.reported = status == 0 ? "OK" : last_line(console.out);
    seen.usable = status == 0 || status == kCardburnFailure;
    seen.changed = changed_files(before, files_in(run.work.path()));
    seen.log = log_kinds(card.fault_log());
    const bool present = in_socket && card.part() == in_socket;
    switch (op.after) {
    case After::HoldsImage:
        seen.part_state = present && std::equal(file.begin(), file.end(), code(*in_socket).begin());
        break;
    case After::Erased:
        seen.part_state =
            present && std::count(code(*in_socket).begin(), code(*in_socket).end(), 0xFF) ==
                           static_cast<long>(code(*in_socket).size());
        break;
    }
    return seen;
}

}  // namespace lw::test
