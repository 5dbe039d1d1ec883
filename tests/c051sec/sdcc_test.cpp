// A program built with sdcc for the AT89C2051 goes through C051SEC as a user would take
// it: loaded from its Intel HEX file, programmed, verified and the lock bits written;
// latchsim then dumps the part's code memory and shows its lock bits.
#include <sstream>

#include "sim/store/session.h"
#include "tests/c051sec/c051_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tools/latchsim/latchsim_cli.h"

namespace lw::test {
namespace {

bool have_tool(const std::string& name) { return shell_command("command -v " + name + " >/dev/null") == 0; }

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts on P1 for ever: a few dozen bytes of code with the start-up of sdcc's library.
constexpr const char* kCounter =
    "#include <8051.h>\n"
    "void main(void) {\n"
    "    unsigned char i = 0;\n"
    "    for (;;) P1 = i++;\n"
    "}\n";

int latchsim(std::initializer_list<std::string> args, std::string& out) {
    std::vector<const char*> argv{"latchsim"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream text, err;
    const int status = latchsim_main(static_cast<int>(argv.size()), argv.data(), text, err);
    out = text.str() + err.str();
    return status;
}

TEST(C051Sdcc, AProgramBuiltWithSdccIsLoadedProgrammedVerifiedAndDumped) {
    for (const char* tool : {"sdcc", "packihx", "objcopy"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed (Debian sdcc, binutils)";
    ProgramRun run;
    TempDir build, store;
    EnvGuard env;
    env.set("LATCHWORK_SIM_DIR", store.path().c_str());

    std::ofstream(build.file("counter.c")) << kCounter;
    const std::string hex = run.work.file("COUNTER.HEX");
    // The buffer is cleared to 00 before a load: the image has 00 where the file has nothing.
    const std::string expected = build.file("expected.bin");
    ASSERT_EQ(shell_command("cd " + shell_quoted(build.path()) +
                            " && sdcc -mmcs51 --code-size 2048 counter.c >/dev/null"
                            " && packihx counter.ihx > " + shell_quoted(hex) + " 2>/dev/null"
                            " && objcopy -I ihex -O binary --gap-fill 0x00 --pad-to 0x800 " +
                            shell_quoted(hex) + " " + shell_quoted(expected)),
              0);
    ASSERT_EQ(file_text(expected).size(), 0x800u);

    std::string out;
    ASSERT_EQ(latchsim({"insert", "AT89C2051"}, out), kLatchsimOk) << out;
    {
        sim::SocketSession session(store.path(), "c051sec");
        std::string why;
        ASSERT_TRUE(session.load("AT89C1051", why)) << why;
        session.insert_into(run.sim);
        std::ofstream(run.work.file("C051SEC.DAT"), std::ios::binary) << "E\r\n0\r\n1\r\n0\r\n0\r\n";
        // Load at the default address, back to the menu, program, verify.
        run.keys.type("2COUNTER.HEX\ri\r\rPY\rVY");
        EXPECT_EQ(run.run(c051sec_main, "c051sec"), kScriptEnded);
        EXPECT_EQ(run.text(42, 16, 5), " OK !");
        EXPECT_EQ(run.text(42, 18, 5), " OK !");
        run.keys.type("\rLY\rQ");
        EXPECT_EQ(run.run(c051sec_main, "c051sec"), 0);
        EXPECT_TRUE(run.sim.fault_log().empty()) << run.sim.fault_log().front().what;
        ASSERT_TRUE(session.save(run.sim, why)) << why;
    }

    const std::string dump = build.file("dump.bin");
    ASSERT_EQ(latchsim({"dump", "code", dump}, out), kLatchsimOk) << out;
    EXPECT_TRUE(file_text(dump) == file_text(expected)) << "the part does not hold the program";
    ASSERT_EQ(latchsim({"show"}, out), kLatchsimOk) << out;
    EXPECT_NE(out.find("state:   lock_bit_1 = 1"), std::string::npos) << out;
    EXPECT_NE(out.find("state:   lock_bit_2 = 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace lw::test
