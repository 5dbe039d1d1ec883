// The real-port backends started as root through sudo: once the ports are granted, the
// program is the invoking user for good (real, effective and saved user and group, the
// user's own groups, home and name), and a DOS shell started from the main menu runs as
// that user. The tests run as root in CI; each run happens in a child process, so that
// the drop never reaches the test itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "flashsec/flashsec.h"
#include "platform/ports.h"
#include "tests/reliability/child_process.h"
#include "tests/support/harness.h"
#include "tests/support/temp_dir.h"

namespace lw::test {
namespace {

// How the program comes by the ports: a real backend, which needs the kernel to grant
// them (skipped where it does not); ppdev claiming a fake printer port made under place;
// or the drop each backend makes once granted. The last two run wherever the tests run
// as root.
struct Backend {
    const char* name;
    bool (*grant)(const std::string& place, std::string& why);
    bool needs_ports;
};
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

// LPT1 as the kernel lists it, with a device node that answers every ppdev call.
bool claim_fake_lpt1(const std::string& place, std::string& why) {
    std::filesystem::create_directories(place + "/proc/parport0");
    std::filesystem::create_directories(place + "/dev");
    std::ofstream(place + "/proc/parport0/base-addr") << "888\t1912\n";
    std::ofstream(place + "/dev/parport0").flush();
    const auto answers = [](int, unsigned long, void*) { return 0; };
    std::unique_ptr<PortBus> bus = open_ppdev_ports(
        "LATCHWORK_LPT=ppdev", why, {.proc_dir = place + "/proc", .dev_dir = place + "/dev"},
        answers);
    return bus && bus->claim(0x378, why);
}

const Backend kBackends[] = {
    {.name = "Ioperm",
     .grant = [](const std::string&, std::string& why) {
         return open_ioperm_ports("LATCHWORK_IO=ports", why) != nullptr;
     },
     .needs_ports = true},
    {.name = "DevPort",
     .grant = [](const std::string&, std::string& why) {
         return open_devport("LATCHWORK_IO=devport", why) != nullptr;
     },
     .needs_ports = true},
    {.name = "PpdevClaim", .grant = claim_fake_lpt1, .needs_ports = false},
    {.name = "DropOnceGranted",
     .grant = [](const std::string&, std::string& why) { return drop_to_invoking_user(why); },
     .needs_ports = false},
};

class DroppedPrivileges : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs the tests";
        invoker = plain_user();
        if (!invoker) GTEST_SKIP() << "no unprivileged user (nobody) to play the invoker";
        // Root opening the backend keeps root: whether the ports can be had here at all.
        const Backend backend = GetParam();
        if (!backend.needs_ports) return;
        const Report probe = in_child([&](Report& report) {
            std::string why;
            report["opened"] = backend.grant("", why) ? "yes" : "no";
            report["why"] = why;
        });
        if (probe.count("opened") == 0 || probe.at("opened") != "yes")
            GTEST_SKIP() << backend.name << " cannot be opened here: "
                         << (probe.count("why") ? probe.at("why") : "the probe failed");
    }

    std::optional<PlainUser> invoker;
};

INSTANTIATE_TEST_SUITE_P(Backends, DroppedPrivileges, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DroppedPrivileges, UnderSudo_TheProgramAndItsDosShellRunAsTheInvokingUser) {
    TempDir place;
    ASSERT_EQ(chmod(place.path().c_str(), 0755), 0);
    const std::string root_home = place.file("root-home"), results = place.file("results");
    ASSERT_EQ(mkdir(root_home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(results.c_str(), 0777), 0);
    ASSERT_EQ(chmod(results.c_str(), 0777), 0);
    // The DOS shell of the main menu: it writes who it runs as, and ends.
    const std::string shell = place.file("shell.sh"), ids = results + "/ids";
    std::ofstream(shell) << "#!/bin/sh\n{ id -u; id -g; id -G; } > '" << ids << "'\n";
    ASSERT_EQ(chmod(shell.c_str(), 0755), 0);

    const Backend backend = GetParam();
    const PlainUser user = *invoker;
    const Report report = in_child([&](Report& out) {
        // As sudo leaves the environment: the invoker's ids, root's home and name.
        setenv("SUDO_UID", std::to_string(user.uid).c_str(), 1);
        setenv("SUDO_GID", std::to_string(user.gid).c_str(), 1);
        setenv("SUDO_USER", user.name.c_str(), 1);
        setenv("HOME", root_home.c_str(), 1);
        setenv("USER", "root", 1);
        setenv("LOGNAME", "root", 1);
        setenv("COMSPEC", shell.c_str(), 1);
        std::string why;
        out["opened"] = backend.grant(place.file("ports"), why) ? "yes" : "no: " + why;
        uid_t ruid, euid, suid;
        gid_t rgid, egid, sgid;
        getresuid(&ruid, &euid, &suid);
        getresgid(&rgid, &egid, &sgid);
        const auto three = [](auto a, auto b, auto c) {
            return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
        };
        out["users"] = three(ruid, euid, suid);
        out["groups"] = three(rgid, egid, sgid);
        std::vector<gid_t> supplementary(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
        getgroups(static_cast<int>(supplementary.size()), supplementary.data());
        out["supplementary"] = sorted_ids(supplementary);
        out["root_again"] = setuid(0) == 0 || seteuid(0) == 0 ? "yes" : "no";
        out["home"] = getenv("HOME");
        out["user"] = getenv("USER");
        out["logname"] = getenv("LOGNAME");

        // Main-menu key 1, then Q: the section frame starts the DOS shell.
        ProgramRun run;
        run.keys.type("1Q");
        out["status"] = std::to_string(run.run(flashsec_main, "flashsec"));
    });

    ASSERT_EQ(report.at("child"), "0");
    ASSERT_EQ(report.at("opened"), "yes");
    const std::string uid = std::to_string(user.uid), gid = std::to_string(user.gid);
    EXPECT_EQ(report.at("users"), uid + " " + uid + " " + uid);
    EXPECT_EQ(report.at("groups"), gid + " " + gid + " " + gid);
    EXPECT_EQ(report.at("supplementary"), user.groups);
    EXPECT_EQ(report.at("root_again"), "no");
    EXPECT_EQ(report.at("home"), user.home);
    EXPECT_EQ(report.at("user"), user.name);
    EXPECT_EQ(report.at("logname"), user.name);
    EXPECT_EQ(report.at("status"), "0");

    std::ifstream written(ids);
    const std::string shell_ids(std::istreambuf_iterator<char>(written), {});
    EXPECT_EQ(shell_ids, uid + "\n" + gid + "\n" + user.groups + "\n") << "the DOS shell's ids";
}

// What sudo leaves that names no one to become: root started the program, or the ids
// are not numbers. Root stays root only where root started it; ids that cannot be read
// refuse the ports, and with them the run, rather than keep root.
struct SudoCase {
    const char* name;
    const char* sudo_uid;  // nullptr: not set
    const char* sudo_gid;
    bool granted;
    const char* why;
};
void PrintTo(const SudoCase& c, std::ostream* out) { *out << c.name; }

const SudoCase kSudoCases[] = {
    {.name = "StartedByRootItself", .sudo_uid = nullptr, .sudo_gid = nullptr, .granted = true,
     .why = ""},
    {.name = "RootThroughSudo", .sudo_uid = "0", .sudo_gid = "0", .granted = true, .why = ""},
    {.name = "UserIdNotANumber", .sudo_uid = "65534x", .sudo_gid = "65534", .granted = false,
     .why = "SUDO_UID is not a number"},
    {.name = "GroupIdEmpty", .sudo_uid = "65534", .sudo_gid = "", .granted = false,
     .why = "SUDO_GID is not a number"},
};

class SudoWithoutAnInvoker : public ::testing::TestWithParam<SudoCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, SudoWithoutAnInvoker, ::testing::ValuesIn(kSudoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SudoWithoutAnInvoker, KeepsRootOnlyWhereRootStartedIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs the tests";
    const SudoCase& c = GetParam();
    const Report report = in_child([&](Report& out) {
        for (const auto& [name, value] :
             {std::pair{"SUDO_UID", c.sudo_uid}, {"SUDO_GID", c.sudo_gid}}) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
        std::string why;
        out["granted"] = drop_to_invoking_user(why) ? "yes" : "no";
        out["why"] = why;
        out["euid"] = std::to_string(geteuid());
    });
    ASSERT_EQ(report.at("child"), "0");
    EXPECT_EQ(report.at("granted"), c.granted ? "yes" : "no");
    EXPECT_EQ(report.at("why"), c.why);
    EXPECT_EQ(report.at("euid"), "0");
}

}  // namespace
}  // namespace lw::test
