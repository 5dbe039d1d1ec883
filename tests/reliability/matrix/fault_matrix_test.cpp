// Every cell of the fault matrix for this test program's program: the operation run
// afresh against its fault must end as the table says, and in every cell the socket is
// left unpowered, the program goes on, nothing outside the operation changes and the
// socket's fault log holds nothing the fault does not bring with it.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/matrix/fault_matrix.h"
#include "tests/reliability/matrix/rigs.h"

namespace lw::test {
namespace {

struct MatrixCell {
    const MatrixRow* row;
    int op;
};

void PrintTo(const MatrixCell& c, std::ostream* out) {
    *out << fault_name(c.row->fault) << " / " << program_setup(c.row->program).ops[c.op];
}

std::vector<MatrixCell> cells(bool slow) {
    std::vector<MatrixCell> cells;
    const Program program = matrix_program();
    for (const MatrixRow& row : fault_matrix()) {
        if (row.program != program) continue;
        for (int op = 0; op < static_cast<int>(program_setup(program).ops.size()); ++op) {
            const Cell& cell = row.cells[op];
            if (cell.verdict != Verdict::NotApplicable && cell.slow == slow) cells.push_back({&row, op});
        }
    }
    return cells;
}

// "DeadPart_BlankCheck": the fault and the operation, letters and digits only.
std::string cell_name(const testing::TestParamInfo<MatrixCell>& info) {
    std::string name;
    auto add = [&name](const char* text) {
        bool word_start = true;
        for (const char* c = text; *c; ++c) {
            if (!std::isalnum(static_cast<unsigned char>(*c))) {
                word_start = true;
                continue;
            }
            name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            word_start = false;
        }
    };
    add(fault_name(info.param.row->fault));
    name += "_";
    add(program_setup(info.param.row->program).ops[info.param.op]);
    return name;
}

std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> set;
    for (std::string word; in >> word;) set.insert(word);
    return set;
}

class FaultMatrix : public testing::TestWithParam<MatrixCell> {};

TEST_P(FaultMatrix, EndsAsTheTableSaysWithTheSocketOffAndNothingElseChanged) {
    const MatrixRow& row = *GetParam().row;
    const Cell& cell = row.cells[GetParam().op];
    const Observed seen = run_cell(row.fault, GetParam().op);

    switch (cell.verdict) {
    case Verdict::Fails:
        EXPECT_EQ(seen.reported, cell.text);
        EXPECT_FALSE(seen.lamp) << "the success lamp lit for a failure";
        break;
    case Verdict::Works:
        EXPECT_EQ(seen.reported, "OK");
        if (seen.part_state >= 0) {
            EXPECT_EQ(seen.part_state, 1) << "the part is not as reported";
        }
        break;
    case Verdict::ReportedOk:
        EXPECT_EQ(seen.reported, "OK");
        // The part as the operation would leave it: then the cell works.
        if (seen.part_state >= 0) {
            EXPECT_EQ(seen.part_state, 0) << "the part is as reported";
        }
        break;
    case Verdict::NotApplicable:
        break;
    }
    EXPECT_EQ(seen.powered, "") << "the socket is left powered";
    EXPECT_TRUE(seen.usable) << "the program did not go on";
    EXPECT_EQ(seen.changed, "") << "changed outside the operation";
    const std::set<std::string> allowed = words(row.log);
    for (const std::string& kind : words(seen.log))
        EXPECT_TRUE(allowed.contains(kind)) << "socket fault log: " << kind;
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, testing::ValuesIn(cells(false)), cell_name);
INSTANTIATE_TEST_SUITE_P(SlowCells, FaultMatrix, testing::ValuesIn(cells(true)), cell_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FaultMatrix);

}  // namespace
}  // namespace lw::test
