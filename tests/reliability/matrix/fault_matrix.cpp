// The fault matrix's table, the programs' setups, and the document rendered from them.
#include "tests/reliability/matrix/fault_matrix.h"

#include <cstdio>
#include <iterator>

namespace lw::test {

namespace {

// The order of the names is the order of the cells in FLASHSEC's twelve rows of kMatrix. Only the
// index ties the two together, so swapping two names here without swapping the cells compiles and
// puts results under the wrong heading.
constexpr const char* kFlashsecOps[] = {"Blank check", "Program", "Read", "Verify", "Erase", "Auto"};
// Seven operations against FLASHSEC's six: "ID & config" comes third, so Read, Verify, Erase and
// Auto sit one index further on than in a FLASHSEC row. Cells copied from one program's rows to
// the other's need shifting.
constexpr const char* kPicsecOps[] = {"Blank check", "Program", "ID & config", "Read",
                                      "Verify",      "Erase",   "Auto"};
// The third operation writes lock and fuse bits in one pass. It has its own column because its
// error address differs from Program's: a dead part gives 0000 here and 0040 there.
constexpr const char* kS8253secOps[] = {"Blank check", "Program", "Lock & fuse bits", "Read",
                                        "Verify",      "Erase",   "Auto"};
// Same positions as S8253SEC's list, but the rows are not interchangeable: this program's Program
// step fails at 0000 where S8253SEC's fails at 0040, and its erase has no error text in the
// matrix.
constexpr const char* kC051secOps[] = {"Blank check", "Program", "Lock bits", "Read",
                                       "Verify",      "Erase",   "Auto"};
// These are command-line arguments, not menu entries, and become the column headings as they
// stand. Index 2 is the write, index 3 the compare and index 6 the automatic run, so their cells
// often share one error text.
constexpr const char* kParburnOps[] = {"E", "B", "P in.hex", "V in.hex", "R out.hex", "L", "A in.hex"};
// Three ways to start the program: write, erase and write, erase alone. With "-e in.bin" an erase
// that passes unnoticed on a dead part is followed by a page write that does fail, which is why
// only the last column reports success there.
constexpr const char* kCardburnOps[] = {"in.bin", "-e in.bin", "-e"};

// One entry per program, in the order of the Program enumerators: program_setup() indexes this
// array with the enumerator's value, and fault_matrix_markdown() turns a position back into a
// Program. A nullptr name or a pin of 0 means that the program has no such case; fault_setup()
// then gives an empty text. The stuck and open pins come with the signal they carry, so a changed
// part needs both changed together.
constexpr ProgramSetup kSetups[] = {
    {.name = "FLASHSEC", .part = "Am29F010", .ops = kFlashsecOps, .protection = "sector 0 protected",
     .wrong_family = "AT89C2051", .out_of_range_part = "Am29LV010B", .stuck_pin = 17,
     .stuck_signal = "D0", .open_switch_pin = 36, .open_switch_signal = "VCC"},
    {.name = "PICSEC", .part = "PARBURNF84A", .ops = kPicsecOps,
     .protection = "configuration word 000F: code protected", .wrong_family = "AT89C2051",
     .out_of_range_part = "PARBURNF628", .stuck_pin = 24, .stuck_signal = "RB7, the data line",
     .open_switch_pin = 15, .open_switch_signal = "MCLR/VPP"},
    {.name = "S8253SEC", .part = "AT89S8253", .ops = kS8253secOps,
     .protection = "lock bits 000 (mode 4)", .wrong_family = "Am29F010", .out_of_range_part = nullptr,
     .stuck_pin = 39, .stuck_signal = "P0.0", .open_switch_pin = 31, .open_switch_signal = "EA/VPP"},
    {.name = "C051SEC", .part = "AT89C2051", .ops = kC051secOps,
     .protection = "both lock bits programmed", .wrong_family = "PARBURNF84A",
     .out_of_range_part = nullptr, .stuck_pin = 22, .stuck_signal = "P1.0", .open_switch_pin = 11,
     .open_switch_signal = "RST/VPP"},
    {.name = "PARBURN", .part = "PARBURNF628", .ops = kParburnOps,
     .protection = "configuration word 0000: code and data protected", .wrong_family = nullptr,
     .out_of_range_part = nullptr, .stuck_pin = 0, .stuck_signal = "", .open_switch_pin = 0,
     .open_switch_signal = ""},
    {.name = "CARDBURN", .part = "AT89S8253", .ops = kCardburnOps,
     .protection = "lock bits 000 (mode 4)", .wrong_family = "Am29F010", .out_of_range_part = nullptr,
     .stuck_pin = 39, .stuck_signal = "P0.0", .open_switch_pin = 31, .open_switch_signal = "EA/VPP"},
};

// Indexed by the value of Fault, so the order must follow the enumerators. One name too many does
// not compile, but one too few leaves a null pointer at the end, and the document code would
// append it to a string.
constexpr const char* kFaultNames[kFaultCount] = {
    "none",         "dead part",          "stuck busy",  "cells that do not program",
    "bit flips",    "protected / locked", "VCC out of range", "empty socket",
    "wrong family", "missing card",       "stuck pin driver", "supply switch open",
};

// Has neither text nor note: the operation did its job, and the document shows a plain OK.
constexpr Cell works{.verdict = Verdict::Works};
// The cell keeps the pointer and not a copy, so the text has to be a literal or one of the
// constants below, which live as long as the table.
constexpr Cell fails(const char* text) { return {.verdict = Verdict::Fails, .text = text}; }
// For an operation that shows success although the fault is there. The note says why it cannot
// tell; Note::None would print as (0), a number the list under the tables does not have.
constexpr Cell reported_ok(Note note) { return {.verdict = Verdict::ReportedOk, .note = note}; }
// For a fault that the program or its programmer cannot meet. The note gives the reason, and
// fault_matrix_markdown() reads this verdict in a row's first cell to leave out how the fault is
// put in.
constexpr Cell not_applicable(Note note) { return {.verdict = Verdict::NotApplicable, .note = note}; }
// A cell that runs over the whole 128 KB flash part, or polls to a limit of seconds.
constexpr Cell slow(Cell cell) {
    // The parameter is a copy, so slow(works) marks one table entry and leaves the shared constant
    // as it is. The mark does not show in the document. A pass over the flash part that stops
    // early needs none, such as the blank check that ends at 00061.
    cell.slow = true;
    return cell;
}
// Fills all kMaxOps cells and not just the program's own number, so one helper serves CARDBURN
// with three operations and C051SEC with seven. The surplus cells are not printed, because the
// document stops at the program's operation count.
constexpr std::array<Cell, kMaxOps> none_apply(Note note) {
    std::array<Cell, kMaxOps> cells{};
    // The whole cell is replaced, so text and the slow mark fall back to their defaults.
    for (Cell& cell : cells) cell = not_applicable(note);
    return cells;
}

using enum Note;

// FLASHSEC's texts carry five hex digits, and its blank check the byte it found.
constexpr const char* kFlashProgram0 = "Program error ! at 00000";
// Five digits, as the part's 128 KB end at 1FFFF. The four-digit constants below do not match
// FLASHSEC's texts, even for address 0.
constexpr const char* kFlashVerify0 = "VERIFY ERROR ! at 00000";
// Shared by PICSEC, S8253SEC and C051SEC. In S8253SEC's rows it stands in the lock and fuse column
// only, since its Program step reports the address after a page.
constexpr const char* kProgram0 = "Program error ! at 0000";
// The page at 0000-003F is 64 bytes, and the address has already moved on by 0x40 when the error
// is shown. Only S8253SEC's Program and Auto cells use it.
constexpr const char* kProgram40 = "Program error ! at 0040";  // one past the page that failed
// Used only in PICSEC's "ID & config" column, whose addresses do not start at 0: a part that takes
// nothing fails at 4000 there and at 0000 in the Program column.
constexpr const char* kIds = "Program error ! at 4000";
// The first address compared already differs. A later address in a verify cell means that the data
// before it happened to match, as with C051SEC's stuck line at 0002, where the bytes at 0 and 1
// agree in spite of it.
constexpr const char* kVerify0 = "VERIFY ERROR ! at 0000";
// Carries no address because an erase takes the whole part. It occurs for FLASHSEC and S8253SEC;
// the erases of the other programs in the table either have their own wording or report success.
constexpr const char* kEraseError = "ERROR !";
// PARBURN prints the same words whether a write or a compare fails, so this stands under P, V and
// A alike. Its blank check says "Not empty!" instead and needs its own text.
constexpr const char* kLptProgram0 = "0000 PROGRAM memory - ERROR! Aborting...";
// Stands under L only. The address is that of the PIC's configuration word, which is why it is
// 2007 and not 0000.
constexpr const char* kLptConfig = "2007 CONFIG WORD - ERROR! Aborting...";
// RDY/BSY going low is the sign that a write cycle began. CARDBURN gives this text when the line
// stays high, and a different one when it goes low and does not come back, as in the stuck busy
// row.
constexpr const char* kPageNotTaken = "PGM 0000: the part did not take the page (RDY/BSY never went low)";

// One row for each pair of program and fault, 6 x 12 = 72, with the cells in the order of that
// program's operation list. Within a program the rows print in the order they stand here, while
// the order of the programs comes from kSetups. A cell left out compiles and takes Cell's
// defaults, so count them against the heading comment of the group. The log text is given only
// where the socket log has something to show, such as "contention" for a stuck driver that works
// against the part's output.
constexpr MatrixRow kMatrix[] = {
    // ---- FLASHSEC: Blank check, Program, Read, Verify, Erase, Auto ----
    {.program = Program::Flashsec, .fault = Fault::None,
     .cells = {slow(works), slow(works), slow(works), slow(works), slow(works), slow(works)}},
    {.program = Program::Flashsec, .fault = Fault::Dead,
     .cells = {slow(reported_ok(ReadsErased)), fails(kFlashProgram0), slow(reported_ok(ReadHasNoFailure)),
               fails(kFlashVerify0), reported_ok(FlashEraseSettles), slow(fails(kFlashProgram0))}},
    {.program = Program::Flashsec, .fault = Fault::BusyStuck,
     .cells = {slow(works), fails(kFlashProgram0), slow(works), slow(works), slow(fails(kEraseError)),
               slow(fails(kFlashProgram0))}},
    {.program = Program::Flashsec, .fault = Fault::WeakCells,
     .cells = {slow(works), fails("Program error ! at 00010"), slow(works), slow(works),
               slow(fails(kEraseError)), slow(fails("Program error ! at 00010"))}},
    {.program = Program::Flashsec, .fault = Fault::BitFlips,
     .cells = {fails("Blank check error at 00061 (EF)"), fails("Program error ! at 001F1"),
               slow(reported_ok(ReadHasNoFailure)), fails("VERIFY ERROR ! at 00061"), slow(works),
               slow(fails("Program error ! at 0077D"))}},
    {.program = Program::Flashsec, .fault = Fault::Protected,
     .cells = {slow(works), fails(kFlashProgram0), slow(works), slow(works),
               slow(reported_ok(FlashEraseSettles)), slow(fails(kFlashProgram0))}},
    {.program = Program::Flashsec, .fault = Fault::VccOutOfRange,
     .cells = {slow(reported_ok(ReadsErased)), fails(kFlashProgram0), slow(reported_ok(ReadHasNoFailure)),
               fails(kFlashVerify0), reported_ok(FlashEraseSettles), slow(fails(kFlashProgram0))},
     .log = "damaged over-voltage"},
    {.program = Program::Flashsec, .fault = Fault::EmptySocket,
     .cells = {slow(reported_ok(ReadsErased)), fails(kFlashProgram0), slow(reported_ok(ReadHasNoFailure)),
               fails(kFlashVerify0), reported_ok(FlashEraseSettles), slow(fails(kFlashProgram0))}},
    {.program = Program::Flashsec, .fault = Fault::WrongFamily,
     .cells = {slow(reported_ok(ReadsErased)), fails(kFlashProgram0), slow(reported_ok(ReadHasNoFailure)),
               fails(kFlashVerify0), reported_ok(FlashEraseSettles), slow(fails(kFlashProgram0))}},
    {.program = Program::Flashsec, .fault = Fault::MissingCard,
     .cells = {slow(reported_ok(ReadsErased)), fails(kFlashProgram0), slow(reported_ok(ReadHasNoFailure)),
               fails(kFlashVerify0), reported_ok(FlashEraseSettles), slow(fails(kFlashProgram0))}},
    {.program = Program::Flashsec, .fault = Fault::StuckPin,
     .cells = {fails("Blank check error at 00000 (FE)"), fails(kFlashProgram0),
               slow(reported_ok(ReadHasNoFailure)), fails("VERIFY ERROR ! at 00004"),
               reported_ok(FlashEraseSettles), fails(kFlashProgram0)},
     .log = "contention"},
    {.program = Program::Flashsec, .fault = Fault::SwitchOpen,
     .cells = {slow(reported_ok(ReadsErased)), fails(kFlashProgram0), slow(reported_ok(ReadHasNoFailure)),
               fails(kFlashVerify0), reported_ok(FlashEraseSettles), slow(fails(kFlashProgram0))}},

    // ---- PICSEC: Blank check, Program, ID & config, Read, Verify, Erase, Auto ----
    {.program = Program::Picsec, .fault = Fault::None,
     .cells = {works, works, works, works, works, works, works}},
    {.program = Program::Picsec, .fault = Fault::Dead,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kIds), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(EraseNotChecked), fails(kProgram0)}},
    {.program = Program::Picsec, .fault = Fault::BusyStuck,
     .cells = {works, fails(kProgram0), fails(kIds), works, works, reported_ok(EraseNotChecked),
               fails(kProgram0)}},
    {.program = Program::Picsec, .fault = Fault::WeakCells,
     .cells = {works, fails("Program error ! at 0010"), works, works, works, reported_ok(EraseNotChecked),
               fails("Program error ! at 0010")}},
    {.program = Program::Picsec, .fault = Fault::BitFlips,
     .cells = {fails("Blank check error at 00C2"), fails("Program error ! at 00C2"), works,
               reported_ok(ReadHasNoFailure), fails("VERIFY ERROR ! at 00C2"), works,
               fails("Program error ! at 01B6")}},
    {.program = Program::Picsec, .fault = Fault::Protected,
     .cells = {fails("Blank check error at 0000"), fails(kProgram0), works, reported_ok(ReadHasNoFailure),
               fails(kVerify0), works, works}},
    // At 5.0 V the PARBURNF628 takes what PICSEC sends a PARBURNF84A; the verify at
    // VDDmin (2.0 V) and Auto's at VDDmax (6.0 V) are outside its 3.0-5.5 V.
    {.program = Program::Picsec, .fault = Fault::VccOutOfRange,
     .cells = {works, works, works, works, fails(kVerify0), works, fails(kVerify0)}},
    {.program = Program::Picsec, .fault = Fault::EmptySocket,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kIds), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(EraseNotChecked), fails(kProgram0)}},
    {.program = Program::Picsec, .fault = Fault::WrongFamily,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kIds), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(EraseNotChecked), fails(kProgram0)},
     .log = "damaged over-voltage"},
    {.program = Program::Picsec, .fault = Fault::MissingCard,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kIds), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(EraseNotChecked), fails(kProgram0)}},
    {.program = Program::Picsec, .fault = Fault::StuckPin,
     .cells = {fails("Blank check error at 0000"), fails(kProgram0), fails(kIds),
               reported_ok(ReadHasNoFailure), fails(kVerify0), reported_ok(EraseNotChecked),
               fails(kProgram0)}},
    {.program = Program::Picsec, .fault = Fault::SwitchOpen,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kIds), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(EraseNotChecked), fails(kProgram0)}},

    // ---- S8253SEC: Blank check, Program, Lock & fuse bits, Read, Verify, Erase, Auto ----
    {.program = Program::S8253sec, .fault = Fault::None,
     .cells = {works, works, works, works, works, works, works}},
    {.program = Program::S8253sec, .fault = Fault::Dead,
     .cells = {reported_ok(ReadsErased), fails(kProgram40), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), fails(kEraseError), fails(kProgram40)}},
    {.program = Program::S8253sec, .fault = Fault::BusyStuck,
     .cells = {works, fails(kProgram40), fails(kProgram0), works, works, fails(kEraseError), fails(kProgram40)}},
    {.program = Program::S8253sec, .fault = Fault::WeakCells,
     .cells = {works, reported_ok(ProgramNotReadBack), works, works, works, reported_ok(EraseNotChecked),
               fails("VERIFY ERROR ! at 0010")}},
    {.program = Program::S8253sec, .fault = Fault::BitFlips,
     .cells = {fails("Blank check error at 00D2"), works, works, reported_ok(ReadHasNoFailure),
               fails("VERIFY ERROR ! at 00D2"), works, fails("VERIFY ERROR ! at 0004")}},
    {.program = Program::S8253sec, .fault = Fault::Protected,
     .cells = {reported_ok(VerifyLocked), fails(kProgram40), works, reported_ok(VerifyLocked),
               fails(kVerify0), works, fails(kProgram40)}},
    {.program = Program::S8253sec, .fault = Fault::VccOutOfRange, .cells = none_apply(OneSupply)},
    {.program = Program::S8253sec, .fault = Fault::EmptySocket,
     .cells = {reported_ok(ReadsErased), fails(kProgram40), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), fails(kEraseError), fails(kProgram40)}},
    {.program = Program::S8253sec, .fault = Fault::WrongFamily,
     .cells = {reported_ok(ReadsErased), fails(kProgram40), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), fails(kEraseError), fails(kProgram40)},
     .log = "damaged over-voltage"},
    {.program = Program::S8253sec, .fault = Fault::MissingCard,
     .cells = {reported_ok(ReadsErased), fails(kProgram40), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), fails(kEraseError), fails(kProgram40)}},
    {.program = Program::S8253sec, .fault = Fault::StuckPin,
     .cells = {fails("Blank check error at 0000"), reported_ok(ProgramNotReadBack), works,
               reported_ok(ReadHasNoFailure), fails(kVerify0), works, fails(kVerify0)},
     .log = "contention"},
    {.program = Program::S8253sec, .fault = Fault::SwitchOpen,
     .cells = {works, fails(kProgram40), fails(kProgram0), works, works, fails(kEraseError), fails(kProgram40)}},

    // ---- C051SEC: Blank check, Program, Lock bits, Read, Verify, Erase, Auto ----
    {.program = Program::C051sec, .fault = Fault::None,
     .cells = {works, works, works, works, works, works, works}},
    {.program = Program::C051sec, .fault = Fault::Dead,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(C051EraseCannotFail), fails(kProgram0)}},
    // Its erase is a timed PROG pulse, not a self-timed operation.
    {.program = Program::C051sec, .fault = Fault::BusyStuck,
     .cells = {works, fails(kProgram0), fails(kProgram0), works, works, works, fails(kProgram0)}},
    {.program = Program::C051sec, .fault = Fault::WeakCells,
     .cells = {works, reported_ok(ProgramNotReadBack), works, works, works,
               reported_ok(C051EraseCannotFail), fails("VERIFY ERROR ! at 0010")}},
    {.program = Program::C051sec, .fault = Fault::BitFlips,
     .cells = {fails("Blank check error at 0030"), works, works, reported_ok(ReadHasNoFailure),
               fails("VERIFY ERROR ! at 0030"), works, fails("VERIFY ERROR ! at 00A3")}},
    // Lock bit 1 keeps the cells through a write cycle the part still runs.
    {.program = Program::C051sec, .fault = Fault::Protected,
     .cells = {reported_ok(VerifyLocked), reported_ok(ProgramNotReadBack), works, reported_ok(VerifyLocked),
               fails(kVerify0), works, fails(kVerify0)}},
    {.program = Program::C051sec, .fault = Fault::VccOutOfRange, .cells = none_apply(OneSupply)},
    {.program = Program::C051sec, .fault = Fault::EmptySocket,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(C051EraseCannotFail), fails(kProgram0)}},
    {.program = Program::C051sec, .fault = Fault::WrongFamily,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(C051EraseCannotFail), fails(kProgram0)}},
    {.program = Program::C051sec, .fault = Fault::MissingCard,
     .cells = {reported_ok(ReadsErased), fails(kProgram0), fails(kProgram0), reported_ok(ReadHasNoFailure),
               fails(kVerify0), reported_ok(C051EraseCannotFail), fails(kProgram0)}},
    {.program = Program::C051sec, .fault = Fault::StuckPin,
     .cells = {fails("Blank check error at 0000"), reported_ok(ProgramNotReadBack), works,
               reported_ok(ReadHasNoFailure), fails("VERIFY ERROR ! at 0002"), works,
               fails("VERIFY ERROR ! at 0002")},
     .log = "contention"},
    {.program = Program::C051sec, .fault = Fault::SwitchOpen,
     .cells = {works, fails(kProgram0), fails(kProgram0), works, works, reported_ok(C051EraseCannotFail),
               fails(kProgram0)}},

    // ---- PARBURN: E, B, P in.hex, V in.hex, R out.hex, L, A in.hex ----
    {.program = Program::Parburn, .fault = Fault::None,
     .cells = {works, works, works, works, works, works, works}},
    {.program = Program::Parburn, .fault = Fault::Dead,
     .cells = {reported_ok(EraseNotChecked), reported_ok(ReadsErased), fails(kLptProgram0),
               fails(kLptProgram0), reported_ok(ReadHasNoFailure), fails(kLptConfig), fails(kLptProgram0)}},
    {.program = Program::Parburn, .fault = Fault::BusyStuck,
     .cells = {reported_ok(EraseNotChecked), works, fails(kLptProgram0), works, works, fails(kLptConfig),
               fails(kLptProgram0)}},
    {.program = Program::Parburn, .fault = Fault::WeakCells,
     .cells = {reported_ok(EraseNotChecked), works, fails("0008 PROGRAM memory - ERROR! Aborting..."), works,
               works, works, fails("0008 PROGRAM memory - ERROR! Aborting...")}},
    // Each word is compared right after it is written and tried again: a flipped read
    // costs an attempt, not the run.
    {.program = Program::Parburn, .fault = Fault::BitFlips,
     .cells = {works, fails("0060 PROGRAM memory - Not empty!"), works,
               fails("0060 PROGRAM memory - ERROR! Aborting..."), reported_ok(ReadHasNoFailure), works,
               fails("0060 PROGRAM memory - Not empty!")}},
    // P erases a protected part first ("Chip is protected! Erasing...").
    {.program = Program::Parburn, .fault = Fault::Protected,
     .cells = {works, fails("0000 PROGRAM memory - Not empty!"), works, fails(kLptProgram0),
               reported_ok(ReadHasNoFailure), works, works}},
    {.program = Program::Parburn, .fault = Fault::VccOutOfRange, .cells = none_apply(LptFixedSupply)},
    {.program = Program::Parburn, .fault = Fault::EmptySocket,
     .cells = {reported_ok(EraseNotChecked), reported_ok(ReadsErased), fails(kLptProgram0),
               fails(kLptProgram0), reported_ok(ReadHasNoFailure), fails(kLptConfig), fails(kLptProgram0)}},
    {.program = Program::Parburn, .fault = Fault::WrongFamily, .cells = none_apply(LptTakesPics)},
    {.program = Program::Parburn, .fault = Fault::MissingCard, .cells = none_apply(NoCard)},
    {.program = Program::Parburn, .fault = Fault::StuckPin, .cells = none_apply(NoCard)},
    {.program = Program::Parburn, .fault = Fault::SwitchOpen, .cells = none_apply(NoCard)},

    // ---- CARDBURN: in.bin, -e in.bin, -e ----
    {.program = Program::Cardburn, .fault = Fault::None, .cells = {works, works, works}},
    {.program = Program::Cardburn, .fault = Fault::Dead,
     .cells = {fails(kPageNotTaken), fails(kPageNotTaken), reported_ok(FixedEraseWait)}},
    {.program = Program::Cardburn, .fault = Fault::BusyStuck,
     .cells = {fails("PGM 0000: the part did not get ready (RDY/BSY stays low)"),
               fails("Erase: the part did not get ready (RDY/BSY stays low)"),
               fails("Erase: the part did not get ready (RDY/BSY stays low)")}},
    {.program = Program::Cardburn, .fault = Fault::WeakCells,
     .cells = {reported_ok(ProgramNotReadBack), reported_ok(ProgramNotReadBack),
               reported_ok(EraseNotChecked)}},
    {.program = Program::Cardburn, .fault = Fault::BitFlips, .cells = none_apply(NoReads)},
    {.program = Program::Cardburn, .fault = Fault::Protected, .cells = {fails(kPageNotTaken), works, works}},
    {.program = Program::Cardburn, .fault = Fault::VccOutOfRange, .cells = none_apply(OneSupply)},
    {.program = Program::Cardburn, .fault = Fault::EmptySocket,
     .cells = {fails(kPageNotTaken), fails(kPageNotTaken), reported_ok(FixedEraseWait)}},
    {.program = Program::Cardburn, .fault = Fault::WrongFamily,
     .cells = {fails(kPageNotTaken), fails(kPageNotTaken), reported_ok(FixedEraseWait)},
     .log = "damaged over-voltage"},
    {.program = Program::Cardburn, .fault = Fault::MissingCard,
     .cells = {fails(kPageNotTaken), fails(kPageNotTaken), reported_ok(FixedEraseWait)}},
    {.program = Program::Cardburn, .fault = Fault::StuckPin,
     .cells = {reported_ok(ProgramNotReadBack), reported_ok(ProgramNotReadBack), works}},
    {.program = Program::Cardburn, .fault = Fault::SwitchOpen,
     .cells = {fails(kPageNotTaken), fails(kPageNotTaken), reported_ok(FixedEraseWait)}},
};

}  // namespace

// The span points into the constant table, so it stays valid for the whole run and the caller
// frees nothing.
std::span<const MatrixRow> fault_matrix() { return kMatrix; }

// The index is not checked: a Program added without an entry at the same place in kSetups reads
// past the end or gets another program's setup.
const ProgramSetup& program_setup(Program program) { return kSetups[static_cast<int>(program)]; }

// Same rule as program_setup(): the enumerator's value is the index, so Fault and kFaultNames have
// to grow together.
const char* fault_name(Fault fault) { return kFaultNames[static_cast<int>(fault)]; }

// Tells in Markdown how the fault is put in for this program. An empty result means that it cannot
// be, and the document shows a dash for it. A text that is not empty does not prove that the row
// applies: for CARDBURN the bit flips give a command, yet its row is marked as not applicable.
std::string fault_setup(Program program, Fault fault) {
    const ProgramSetup& setup = program_setup(program);
    // Starts empty, so a case that leaves the switch without writing returns "". snprintf cuts a
    // text longer than 199 characters instead of overrunning.
    char text[200] = "";
    switch (fault) {
    case Fault::None: std::snprintf(text, sizeof text, "a healthy part"); break;
    case Fault::Dead: return "`latchsim fault --dead`";
    case Fault::BusyStuck: return "`latchsim fault --busy-stuck`";
    // Cells at 0x10 keep their value, which is where the weak cell rows fail: 00010 for FLASHSEC
    // and 0010 for PICSEC. PARBURN shows 0008, half of that, because its addresses count PIC words
    // and a word takes two bytes.
    case Fault::WeakCells: return "`latchsim fault --weak 0x10`";
    // The addresses in the bit flip rows, such as 00061 and 0077D for FLASHSEC, hold for this rate
    // and seed. Another value of either moves the flips and makes those texts stale.
    case Fault::BitFlips: return "`latchsim fault --flip-rate 0.01` (seed 1)";
    // The state differs by part: a protected sector, a configuration word or lock bits, so the
    // text comes from the setup.
    case Fault::Protected: return setup.protection;
    case Fault::VccOutOfRange:
        // Needs a second part that fits the program but not the supply of the selected type.
        // FLASHSEC and PICSEC have one; for PICSEC the text is "PARBURNF628 in the socket,
        // PARBURNF84A selected". The others leave the text empty.
        if (setup.out_of_range_part)
            std::snprintf(text, sizeof text, "%s in the socket, %s selected", setup.out_of_range_part,
                          setup.part);
        break;
    case Fault::EmptySocket: return "no part in the socket";
    case Fault::WrongFamily:
        // Null for PARBURN alone, whose socket takes only its PIC parts.
        if (setup.wrong_family) std::snprintf(text, sizeof text, "%s in the socket", setup.wrong_family);
        break;
    case Fault::MissingCard:
        // The two sides are set apart so that no card answers at the program's address. CARDBURN
        // keeps its 2E0 and the card is moved; the section programs are moved by their settings
        // file and the card stays. PARBURN has no card, so the text stays empty.
        if (program == Program::Cardburn) return "the card's DIP switches at 300, the program at 2E0";
        if (program != Program::Parburn) return "I/O base 200 in the settings file, the card at 2E0";
        break;
    case Fault::StuckPin:
        // Pin 0 means none, as socket pins count from 1. "=0" holds the line low: with D0 stuck,
        // FLASHSEC's blank check reads FF as FE at its very first address, which is the text in
        // its row.
        if (setup.stuck_pin)
            std::snprintf(text, sizeof text, "`latchsim card --stuck %d=0` (%s)", setup.stuck_pin,
                          setup.stuck_signal);
        break;
    case Fault::SwitchOpen:
        // Again 0 for none. The pin is the one whose supply the open switch cuts: VCC for
        // FLASHSEC, the programming voltage for PICSEC, S8253SEC, C051SEC and CARDBURN. That is
        // why S8253SEC and C051SEC still read and verify in this row, while FLASHSEC sees an
        // unpowered part.
        if (setup.open_switch_pin)
            std::snprintf(text, sizeof text, "`latchsim card --switch-open %d` (%s)",
                          setup.open_switch_pin, setup.open_switch_signal);
        break;
    }
    // The buffer is copied into the returned string here, before it goes out of scope.
    return text;
}

// The sentence printed for a note's number under the tables. The switch has no default, so a
// compiler that warns about unhandled enumerators can point out a new note without a text; without
// the warning it would print as an empty entry.
const char* note_text(Note note) {
    switch (note) {
    case Note::None: return "";
    // 3FFF is the same "all ones" as FF, for a PIC's 14-bit word. A blank part gives exactly these
    // values, so the check passes although nothing was read.
    case Note::ReadsErased:
        return "A part that does not answer (none, a dead one, one unpowered, one of another family) "
               "reads as erased: the released pins rise to their pull-ups (FF, 3FFF), which a blank "
               "check cannot tell from a blank part.";
    // Used for S8253SEC and C051SEC. PICSEC's protected part behaves the other way: its blank
    // check fails at 0000.
    case Note::VerifyLocked:
        return "A part locked against verify shows no data: its reads are the pull-ups' FF, which a "
               "blank check cannot tell from a blank part and a read stores.";
    case Note::ReadHasNoFailure:
        return "A read has no failure: it stores whatever the pins show (the pull-ups where nothing "
               "answers, a stuck or a flipped bit), and its \" OK !\" says only that the pass ran.";
    // Where a cell has this note, Auto may still fail, because its later steps do compare: with
    // weak cells S8253SEC's erase passes and Auto stops at 0010.
    case Note::EraseNotChecked:
        return "The erase is not read back: nothing in it shows that the part kept cells; a blank "
               "check or a verify after it does.";
    // The end of the erase is two reads in a row with the same DQ6, and a bus that nobody drives
    // gives that at once. Stuck busy is the opposite case: DQ6 goes on toggling, the poll runs to
    // its limit, and the cell is a slow "ERROR !".
    case Note::FlashEraseSettles:
        return "FLASHSEC's erase ends when DQ6 stops toggling: a part that does not answer, a command "
               "it did not take (a stuck data line) and protected sectors stop at once, and the erase "
               "reports success; Auto's verify finds what stayed.";
    case Note::C051EraseCannotFail:
        return "C051SEC's erase is by design one 10 ms PROG pulse at 12 V that reads no line: it "
               "cannot fail, so an empty socket or a dead part still shows \" OK !\" and lights the "
               "lamp; the Program after it reports the failure.";
    // A line that is still low after the wait is caught, as the stuck busy row shows. A line that
    // never went low looks the same as an erase that has finished.
    case Note::FixedEraseWait:
        return "CARDBURN's erase is one PROG pulse and a fixed 20 ms wait; RDY/BSY, read after it, "
               "shows the pull-up's high where no part erased.";
    // The line's low and high again proves a cycle, not its result. With weak cells S8253SEC's
    // Program reports success and Auto's verify stops at 0010.
    case Note::ProgramNotReadBack:
        return "The program step reads nothing back: the part ran its write cycles (RDY/BSY went low "
               "and rose) but kept its cells; Verify and Auto's verify find it (CARDBURN has no "
               "verify).";
    case Note::OneSupply:
        return "Every type of the program runs from supplies this part takes: no selection puts VCC "
               "outside its range.";
    case Note::LptFixedSupply:
        return "The printer-port programmer switches one fixed VDD: there is no type to select.";
    case Note::LptTakesPics:
        return "The printer-port socket takes only its 18-pin PIC parts: latchsim refuses another.";
    case Note::NoCard: return "PARBURN drives the printer-port programmer, not the interface card.";
    case Note::NoReads: return "CARDBURN reads back nothing but RDY/BSY.";
    }
    // Reached only with a value that is not a Note enumerator.
    return "";
}

namespace {

// Turns one cell into the text between two table bars. The texts are not escaped, so an error text
// must hold neither a backquote nor a vertical bar, or the row breaks into the wrong columns.
std::string cell_markdown(const Cell& cell) {
    // The number is the enumerator's own value, the same one the list at the end of the document
    // prints, so reordering Note renumbers both together.
    const std::string note = "(" + std::to_string(static_cast<int>(cell.note)) + ")";
    switch (cell.verdict) {
    case Verdict::Fails: return std::string("`") + cell.text + "`";
    case Verdict::Works: return "OK";
    // Bold sets a success that hides a fault apart from the plain OK of an operation that worked.
    case Verdict::ReportedOk: return "**OK** " + note;
    case Verdict::NotApplicable: return "— " + note;
    }
    return "";
}

}  // namespace

// Builds the whole block, from the kMatrixBegin line to the kMatrixEnd line: a table for each
// program, then the notes their cells refer to. It reads only constants, so the same build gives
// the same text each time.
std::string fault_matrix_markdown() {
    std::string text = std::string(kMatrixBegin) + "\n";
    for (const ProgramSetup& setup : kSetups) {
        // The distance from the start of the array is the Program value, 1 for PICSEC. This needs
        // the loop variable to be a reference; a copy would have an address outside kSetups.
        const Program program = static_cast<Program>(&setup - kSetups);
        text += "\n### " + std::string(setup.name) + " (" + setup.part + ")\n\n| fault | injected as |";
        for (const char* op : setup.ops) text += std::string(" ") + op + " |";
        text += " socket log |\n|---|---|";
        // The rule under the heading needs as many columns as the heading itself or Markdown does
        // not see a table. For FLASHSEC that is 2 + 6 + 1 = 9: fault and injection, the
        // operations, the socket log.
        for (size_t i = 0; i < setup.ops.size(); ++i) text += "---|";
        text += "---|\n";
        for (const MatrixRow& row : kMatrix) {
            if (row.program != program) continue;
            // The first cell speaks for the row, which holds because none_apply() marks all of
            // them. The test is needed beside the empty text: CARDBURN's bit flips would otherwise
            // show a command that its row says does not apply.
            const bool applies = row.cells[0].verdict != Verdict::NotApplicable;
            const std::string how = applies ? fault_setup(program, row.fault) : "";
            text += std::string("| ") + fault_name(row.fault) + " | " + (how.empty() ? "—" : how) + " |";
            // Stops at the program's own operations. Cells beyond them, up to kMaxOps, would add
            // columns that the heading lacks.
            for (size_t i = 0; i < setup.ops.size(); ++i) text += " " + cell_markdown(row.cells[i]) + " |";
            // The log is looked at through its first character, so a row without one must hold an
            // empty string; a null pointer would crash here.
            text += std::string(" ") + (*row.log ? row.log : "—") + " |\n";
        }
    }
    text += "\n";
    // Starts at 1 because Note::None has no text, and takes NoReads as the last enumerator. A note
    // added after it would be cited in the cells but missing from this list, so new ones go before
    // it or the bound moves.
    for (int note = 1; note <= static_cast<int>(Note::NoReads); ++note)
        text += "(" + std::to_string(note) + ") " + note_text(static_cast<Note>(note)) + "\n\n";
    return text + kMatrixEnd + "\n";
}

}  // namespace lw::test
