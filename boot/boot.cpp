#include "boot/boot.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "boot/port_router.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/plain_console.h"
#include "platform/ports.h"
#include "platform/terminal.h"
#include "sim/lpt.h"
#include "sim/programmer.h"
#include "sim/store.h"

namespace lw {

namespace {

// A simulated programmer of one run (the card's or the printer-port programmer) and
// its tie to the persisted socket.
template <typename Programmer>
struct SimBackend {
    sim::SocketSession session;
    std::unique_ptr<Programmer> programmer;
    std::string last_failure;  // a failed save is reported once, not at every key

    SimBackend(std::string dir, const char* program) : session(std::move(dir), program) {}

    void save(const char* program) {
        std::string why;
        report(program, session.save(*programmer, why), why);
    }
    // While a loop polls for a key: paced on the wall clock, for latchsim probe.
    void save_paced(const char* program) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::string why;
        report(program,
               session.save_paced(*programmer,
                                  std::chrono::duration_cast<std::chrono::microseconds>(now).count(),
                                  why),
               why);
    }
    void report(const char* program, bool saved, const std::string& why) {
        if (saved || why == last_failure) return;
        last_failure = why;
        std::fprintf(stderr, "%s: the simulated socket was not saved: %s\n", program, why.c_str());
    }
};

// Everything a run stands on, torn down in reverse order of building.
struct Backends {
    std::unique_ptr<SimBackend<sim::SimProgrammer>> sim;
    std::unique_ptr<SimBackend<sim::LptProgrammer>> lpt_sim;  // LATCHWORK_LPT=sim
    std::unique_ptr<PortBus> real_ports;  // LATCHWORK_IO=ports or devport
    std::unique_ptr<PortBus> printer;     // LATCHWORK_LPT's own bus, when it has one
    PortRouter router;
    std::unique_ptr<TerminalConsole> terminal;
    std::unique_ptr<PlainConsole> plain;
    bool socket_loaded = true;
    std::string load_failure;

    ~Backends() {
        set_terminal_restore(nullptr);
        console_set_backend(nullptr);
        ports_set(nullptr);
        clock_set(nullptr);
    }
};

std::string environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

bool help_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

void print_usage(const ProgramInfo& info) {
    std::printf("%s - %s\n\n", info.name, info.summary);
    std::printf("Usage: %s %s\n", info.name, *info.arguments ? info.arguments : "[--help]");
    if (info.console == ConsoleKind::FullScreen)
        std::printf("  Runs full screen (80x25 characters) in a terminal, driven by the keys its\n"
                    "  menus show.");
    else
        std::printf("  Writes its messages to standard output and reads keys from the terminal,\n"
                    "  or from standard input when that is not one.");
    std::printf(" Without hardware it works on the simulated programmer.\n\n");
    std::printf("Environment:\n");
    if (info.interface_card)
        std::printf(
            "  LATCHWORK_IO          sim (the simulated programmer, default), ports (x86 I/O\n"
            "                        ports, needs root) or devport (/dev/port)\n");
    if (info.printer_port)
        std::printf("  LATCHWORK_LPT         the printer port: sim (the simulated printer-port\n"
                    "                        programmer, default), ppdev (/dev/parportN) or ports\n"
                    "                        (x86 I/O ports, needs root)\n");
    if (info.interface_card)
        std::printf("  LATCHWORK_SIM_DIR     the simulated socket's state, now %s\n",
                    sim::store_dir().c_str());
    else
        std::printf("  LATCHWORK_SIM_DIR     the simulated sockets' state, now %s (the\n"
                    "                        printer-port programmer's in its folder lpt)\n",
                    sim::store_dir().c_str());
    std::printf("  LATCHWORK_SIM_SPEED   instant (default) or realtime\n"
                "  LATCHWORK_DRIVE_C ... LATCHWORK_DRIVE_Z\n"
                "                        host folder behind a drive letter; C: defaults to\n"
                "                        $XDG_DATA_HOME/latchwork/drive_c, Z: to /\n"
                "  LATCHWORK_FAR_HEAP    bytes of far memory the program may use (default 1 MiB)\n"
                "  LATCHWORK_VCD         write the socket's pins over time to this VCD file\n\n");
    std::printf("Files:\n%s\n", info.files);
    std::printf("Manual page: %s(1)\n", info.name);
}

// The simulated printer-port programmer with its persisted socket. A socket that does
// not load is reported on standard error, as the card's is, and the run goes on with
// it empty.
void open_printer_sim(const ProgramInfo& info, Backends& run) {
    run.lpt_sim = std::make_unique<SimBackend<sim::LptProgrammer>>(sim::lpt_store_dir(), info.name);
    std::string why;
    if (!run.lpt_sim->session.load(sim::kLptDefaultPart, why))
        std::fprintf(stderr, "%s: %s\n", info.name, why.c_str());
    sim::LptProgrammer::Options options;
    options.realtime = sim_speed_realtime();
    run.lpt_sim->programmer = std::make_unique<sim::LptProgrammer>(options);
    why.clear();
    if (!run.lpt_sim->session.insert_into(*run.lpt_sim->programmer, why))
        std::fprintf(stderr, "%s: %s\n", info.name, why.c_str());
}

// The printer-port backend LATCHWORK_LPT selects, opened before the machine's real
// ports drop root. LATCHWORK_LPT=ports with real machine ports shares their access.
bool open_printer_port(const ProgramInfo& info, Backends& run, std::string& why) {
    const std::string lpt = environment("LATCHWORK_LPT", "sim");
    const std::string io = environment("LATCHWORK_IO", "sim");
    if (lpt == "sim") {
        open_printer_sim(info, run);
        return true;
    }
    if (lpt == "ppdev") {
        run.printer = open_ppdev_ports("LATCHWORK_LPT=ppdev", why);
        return run.printer != nullptr;
    }
    if (lpt == "ports") {
        if (info.interface_card && (io == "ports" || io == "devport")) return true;
        run.printer = open_ioperm_ports("LATCHWORK_LPT=ports", why);
        if (!run.printer) why = "LATCHWORK_LPT=ports: " + why;
        return run.printer != nullptr;
    }
    why = "LATCHWORK_LPT=" + lpt + " is not one of sim, ppdev or ports";
    return false;
}

// The machine's bus from LATCHWORK_IO: the simulated programmer with the persisted
// socket, or real ports. A program without the card has only its printer port, and
// its clock is the simulated printer-port programmer's or the real one.
bool open_machine(const ProgramInfo& info, Backends& run, std::string& why) {
    if (info.printer_port) {
        if (run.lpt_sim)
            run.router.set_bus(PortUse::Printer, run.lpt_sim->programmer.get());
        else if (run.printer)
            run.router.set_bus(PortUse::Printer, run.printer.get());
    }
    if (!info.interface_card) {
        if (run.lpt_sim) clock_set(&run.lpt_sim->programmer->clock());
        ports_set(&run.router);
        return true;
    }
    const std::string io = environment("LATCHWORK_IO", "sim");
    PortBus* machine = nullptr;
    if (io == "sim") {
        run.sim = std::make_unique<SimBackend<sim::SimProgrammer>>(sim::store_dir(), info.name);
        // On standard error too, for scripts: it stays there after the full screen.
        run.socket_loaded = run.sim->session.load(info.default_part, run.load_failure);
        if (!run.socket_loaded) std::fprintf(stderr, "%s: %s\n", info.name, run.load_failure.c_str());
        run.sim->programmer =
            std::make_unique<sim::SimProgrammer>(run.sim->session.options(sim_speed_realtime()));
        run.sim->session.insert_into(*run.sim->programmer);
        run.sim->programmer->set_holds_state(info.holds_socket_at_waits);
        machine = run.sim->programmer.get();
        clock_set(&run.sim->programmer->clock());
    } else if (io == "ports" || io == "devport") {
        const std::string chosen_by = "LATCHWORK_IO=" + io;
        run.real_ports = io == "ports" ? open_ioperm_ports(chosen_by.c_str(), why)
                                       : open_devport(chosen_by.c_str(), why);
        if (!run.real_ports) {
            why = chosen_by + ": " + why;
            return false;
        }
        machine = run.real_ports.get();
    } else {
        why = "LATCHWORK_IO=" + io + " is not one of sim, ports or devport";
        return false;
    }
    run.router.set_bus(PortUse::Card, machine);
    run.router.set_bus(PortUse::Timer, machine);
    if (info.printer_port && !run.lpt_sim && !run.printer && run.real_ports &&
        environment("LATCHWORK_LPT", "sim") == "ports")
        run.router.set_bus(PortUse::Printer, run.real_ports.get());
    ports_set(&run.router);
    return true;
}

bool open_console(const ProgramInfo& info, Backends& run, std::string& why) {
    if (info.console == ConsoleKind::Plain) {
        run.plain = std::make_unique<PlainConsole>(info.name);
        PlainConsole* plain = run.plain.get();
        set_terminal_restore([plain] { plain->restore(); });
        console_set_backend(plain);
        return true;
    }
    run.terminal = TerminalConsole::open(why);
    if (!run.terminal) return false;
    TerminalConsole* terminal = run.terminal.get();
    set_terminal_restore([terminal] { terminal->restore(); });
    console_set_backend(terminal);
    return true;
}

// A socket state that did not load is shown before the program's own screen covers
// everything: otherwise the user would work on an empty socket without knowing why.
void show_load_failure(const std::string& why) {
    text_attr(0x0C);
    text_window(1, 1, kScreenCols, kScreenRows);
    clear_window();
    goto_xy(1, 11);
    put_text("The simulated socket was not loaded:");
    int row = 13;
    for (const std::string& line : wrap_words(why, kScreenCols)) {
        goto_xy(1, row++);
        put_text(line.c_str());
    }
    goto_xy(1, row + 1);
    put_text("Press any key to continue ...");
    if (get_key() == 0) get_key();
    console_reset();
}

// A command-line program whose output is a pipe that closes goes on to the end of its
// sequence, which switches the socket off, instead of dying where it stands.
class BrokenPipeIgnored {
public:
    explicit BrokenPipeIgnored(bool active) : active_(active) {
        if (active_) saved_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~BrokenPipeIgnored() {
        if (active_) std::signal(SIGPIPE, saved_);
    }

private:
    bool active_;
    void (*saved_)(int) = SIG_DFL;
};

}  // namespace

int boot_run(int argc, char** argv, const ProgramInfo& info, ProgramMain main_fn) {
    if (help_asked(argc, argv)) {
        print_usage(info);
        return std::fflush(stdout) == 0 ? 0 : 255;
    }
    Backends run;
    std::string why;
    if ((info.printer_port && !open_printer_port(info, run, why)) ||
        !open_machine(info, run, why) || !open_console(info, run, why)) {
        std::fprintf(stderr, "%s: %s\n", info.name, why.c_str());
        return 255;
    }
    BrokenPipeIgnored broken_pipe(info.console == ConsoleKind::Plain);

    // The socket is checked for supplies left on and saved whenever the program waits
    // for a key and on every way out, and saved, paced, while it polls for one; the exit
    // action goes in before the program's own, so it runs after them and sees the socket
    // as they leave it. The printer-port programmer also logs a supply left on at a key
    // wait or the end.
    int save_action = -1;
    if (run.sim || run.lpt_sim) {
        auto* card = run.sim.get();
        auto* lpt = run.lpt_sim.get();
        const char* program = info.name;
        using Left = sim::SimProgrammer::Left;
        auto save = [card, lpt, program](const char* pause, Left left) {
            if (card) {
                card->programmer->socket_left_to_user(left);
                card->save(program);
            }
            if (!lpt) return;
            lpt->programmer->note_program_pause(pause);
            lpt->save(program);
        };
        console_set_wait_hook([save] { save("waits for a key", Left::key_wait); });
        if (card) console_set_poll_hook([card, program] { card->save_paced(program); });
        save_action = add_safe_action([save] { save("ends", Left::exit); });
    }
    install_exit_signals();
    // A plain program covers nothing: its line on standard error is where it is read.
    if (!run.socket_loaded && info.console == ConsoleKind::FullScreen)
        show_load_failure(run.load_failure);
    int status = main_fn(argc, argv);

    // A program that returns instead of calling dos_exit leaves the same way.
    run_safe_actions();
    if (save_action >= 0) remove_safe_action(save_action);
    console_set_wait_hook(nullptr);
    console_set_poll_hook(nullptr);
    if (run.terminal) run.terminal->restore();
    if (run.plain) run.plain->restore();
    return status;
}

}  // namespace lw
