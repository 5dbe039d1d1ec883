// The fault matrix's table holds a row for every fault and a verdict for every operation
// of every program, and docs/reliability.md shows it as the table has it. Run with
// LATCHWORK_UPDATE_DOCS=1 to write the table's rendering into the document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/reliability/matrix/fault_matrix.h"

namespace lw::test {
namespace {

// Checks the fault table on its own and against the document, without running an operation on a
// rig. The first test takes each program listed here with each fault number below kFaultCount and
// looks for its one row, so a program must be in this list to be covered. The second cuts the
// marked section out of docs/reliability.md and compares it with the table's markdown, or writes
// the markdown in its place when asked to.
constexpr Program kPrograms[] = {Program::Flashsec, Program::Picsec,  Program::S8253sec,
                                 Program::C051sec,  Program::Parburn, Program::Cardburn};

TEST(FaultMatrixTable, EveryProgramHasARowForEveryFaultAndAVerdictWithItsTextOrNote) {
    for (Program program : kPrograms) {
        const ProgramSetup& setup = program_setup(program);
        for (int f = 0; f < kFaultCount; ++f) {
            const Fault fault = static_cast<Fault>(f);
            int rows = 0;
            for (const MatrixRow& row : fault_matrix()) {
                if (row.program != program || row.fault != fault) continue;
                ++rows;
                for (size_t op = 0; op < setup.ops.size(); ++op) {
                    const Cell& cell = row.cells[op];
                    const std::string where = std::string(setup.name) + " / " + fault_name(fault) + " / " +
                                              setup.ops[op];
                    // Text goes with Fails and with no other verdict: a Works cell with text fails
                    // here, as does a Fails cell with an empty one.
                    EXPECT_EQ(cell.verdict == Verdict::Fails, *cell.text != '\0') << where;
                    EXPECT_EQ(cell.verdict == Verdict::ReportedOk || cell.verdict == Verdict::NotApplicable,
                              cell.note != Note::None)
                        << where;
                }
                // The first operation's verdict decides for the whole row whether the fault needs
                // a setup text.
                if (row.cells[0].verdict != Verdict::NotApplicable) {
                    EXPECT_FALSE(fault_setup(program, fault).empty()) << setup.name << " / " << fault_name(fault);
                }
            }
            // Counting on after a match catches a duplicate row (2) as well as a missing one (0).
            EXPECT_EQ(rows, 1) << setup.name << " / " << fault_name(fault);
        }
    }
}

TEST(FaultMatrixDoc, ReliabilityDocumentShowsTheMatrixAsTheTableHasIt) {
    const std::string path = std::string(LATCHWORK_SOURCE_DIR) + "/docs/reliability.md";
    std::ifstream in(path, std::ios::binary);
    std::string doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t begin = doc.find(kMatrixBegin);
    const size_t end = doc.find(kMatrixEnd);
    // Stops before substr, which throws when begin is npos. A document that could not be opened
    // reads as empty and ends here too.
    ASSERT_NE(begin, std::string::npos) << path << " has no line " << kMatrixBegin;
    ASSERT_NE(end, std::string::npos) << path << " has no line " << kMatrixEnd;
    const size_t after = doc.find('\n', end);
    // The section runs through the newline after the end marker, or to the end of the document if
    // there is none. With begin at 100 and that newline at 499, it is 400 characters.
    const std::string shown = doc.substr(begin, (after == std::string::npos ? doc.size() : after + 1) - begin);
    const std::string rendered = fault_matrix_markdown();
    // Only the variable's presence counts, so a value of 0 also writes.
    if (shown != rendered && std::getenv("LATCHWORK_UPDATE_DOCS")) {
        doc.replace(begin, shown.size(), rendered);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << doc;
        return;
    }
    EXPECT_EQ(shown, rendered) << "run LATCHWORK_UPDATE_DOCS=1 test_fault_matrix to write it";
}

}  // namespace
}  // namespace lw::test
