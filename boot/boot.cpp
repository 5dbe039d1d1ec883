#include "boot/boot.h"

#include <cstdio>
#include <cstdlib>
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

}  // namespace

int boot_run(int argc, char** argv, const ProgramInfo& info, ProgramMain main_fn) {
    const char* io_env = std::getenv("LATCHWORK_IO");
    std::string io = io_env && *io_env ? io_env : "sim";

    std::unique_ptr<PortBus> real_ports;
    std::unique_ptr<SimBackend> sim;
    if (io == "sim") {
        sim = std::make_unique<SimBackend>(info.name);
        std::string why;
        if (!sim->session.load(info.default_part, why))
            std::fprintf(stderr, "%s: %s\n", info.name, why.c_str());
        sim->programmer =
            std::make_unique<sim::SimProgrammer>(sim->session.options(sim_speed_realtime()));
        sim->session.insert_into(*sim->programmer);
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

    // The socket is saved whenever the program waits for a key and on every way out;
    // the save action goes in before the program's own, so it runs after them and
    // records the socket as they leave it.
    int save_action = -1;
    if (sim) {
        SimBackend* backend = sim.get();
        const char* program = info.name;
        console_set_wait_hook([backend, program] { backend->save(program); });
        save_action = add_safe_action([backend, program] { backend->save(program); });
    }
    install_exit_signals();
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
