#include "boot/boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/ports.h"
#include "platform/terminal.h"
#include "sim/programmer.h"
#include "sim/store.h"

namespace lw {

namespace {

// The simulated programmer of one run and its tie to the persisted socket.
struct SimBackend {
    sim::SocketSession session;
    std::unique_ptr<sim::SimProgrammer> programmer;
    std::string last_failure;  // a failed save is reported once, not at every key

    explicit SimBackend(const char* program) : session(sim::store_dir(), program) {}

    void save(const char* program) {
        std::string why;
        if (session.save(*programmer, why) || why == last_failure) return;
        last_failure = why;
        std::fprintf(stderr, "%s: the simulated socket was not saved: %s\n", program, why.c_str());
    }
};

int start_failure(const char* program, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return 255;
}

bool help_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

void print_usage(const ProgramInfo& info) {
    std::printf("%s - %s\n\n", info.name, info.summary);
    std::printf("Usage: %s [--help]\n", info.name);
    std::printf("  Runs full screen (80x25 characters) in a terminal, driven by the keys its\n"
                "  menus show. Without hardware it works on the simulated programmer.\n\n");
    std::printf("Environment:\n"
                "  LATCHWORK_IO          sim (the simulated programmer, default), ports (x86 I/O\n"
                "                        ports, needs root) or devport (/dev/port)\n"
                "  LATCHWORK_SIM_DIR     the simulated socket's state, now %s\n"
                "  LATCHWORK_SIM_SPEED   instant (default) or realtime\n"
                "  LATCHWORK_DRIVE_C ... LATCHWORK_DRIVE_Z\n"
                "                        host folder behind a drive letter; C: defaults to\n"
                "                        $XDG_DATA_HOME/latchwork/drive_c, Z: to /\n"
                "  LATCHWORK_FAR_HEAP    bytes of far memory the program may use (default 1 MiB)\n"
                "  LATCHWORK_VCD         write the socket's pins over time to this VCD file\n\n",
                sim::store_dir().c_str());
    std::printf("Files:\n%s\n", info.files);
    std::printf("Manual page: %s(1)\n", info.name);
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

}  // namespace

int boot_run(int argc, char** argv, const ProgramInfo& info, ProgramMain main_fn) {
    if (help_asked(argc, argv)) {
        print_usage(info);
        return std::fflush(stdout) == 0 ? 0 : 255;
    }
    const char* io_env = std::getenv("LATCHWORK_IO");
    std::string io = io_env && *io_env ? io_env : "sim";

    std::unique_ptr<PortBus> real_ports;
    std::unique_ptr<SimBackend> sim;
    bool socket_loaded = true;
    std::string load_failure;
    if (io == "sim") {
        sim = std::make_unique<SimBackend>(info.name);
        // On standard error too, for scripts: it stays there after the full screen.
        socket_loaded = sim->session.load(info.default_part, load_failure);
        if (!socket_loaded) std::fprintf(stderr, "%s: %s\n", info.name, load_failure.c_str());
        sim->programmer =
            std::make_unique<sim::SimProgrammer>(sim->session.options(sim_speed_realtime()));
        sim->session.insert_into(*sim->programmer);
        sim->programmer->set_holds_state(info.holds_socket_state);
        ports_set(sim->programmer.get());
        clock_set(&sim->programmer->clock());
    } else if (io == "ports" || io == "devport") {
        std::string why;
        real_ports = io == "ports" ? open_ioperm_ports(why) : open_devport(why);
        if (!real_ports) return start_failure(info.name, "LATCHWORK_IO=" + io + ": " + why);
        ports_set(real_ports.get());
        clock_set(nullptr);
    } else {
        return start_failure(info.name,
                             "LATCHWORK_IO=" + io + " is not one of sim, ports or devport");
    }

    std::string why;
    std::unique_ptr<TerminalConsole> terminal = TerminalConsole::open(why);
    if (!terminal) {
        ports_set(nullptr);
        clock_set(nullptr);
        return start_failure(info.name, why);
    }
    console_set_backend(terminal.get());

    // The socket is checked for supplies left on and saved whenever the program waits
    // for a key and on every way out; the exit action goes in before the program's own,
    // so it runs after them and sees the socket as they leave it.
    int save_action = -1;
    if (sim) {
        SimBackend* backend = sim.get();
        const char* program = info.name;
        console_set_wait_hook([backend, program] {
            backend->programmer->check_left_unpowered(sim::SimProgrammer::Left::key_wait);
            backend->save(program);
        });
        save_action = add_safe_action([backend, program] {
            backend->programmer->check_left_unpowered(sim::SimProgrammer::Left::exit);
            backend->save(program);
        });
    }
    install_exit_signals();
    if (!socket_loaded) show_load_failure(load_failure);
    int status = main_fn(argc, argv);

    // A program that returns instead of calling dos_exit leaves the same way.
    run_safe_actions();
    if (save_action >= 0) remove_safe_action(save_action);
    console_set_wait_hook(nullptr);
    terminal->restore();
    console_set_backend(nullptr);
    terminal.reset();
    ports_set(nullptr);
    clock_set(nullptr);
    return status;
}

}  // namespace lw
