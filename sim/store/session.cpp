// One program run's tie to the store.
#include "sim/store/session.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "sim/card.h"
#include "sim/socket.h"

namespace lw::sim {

SocketSession::SocketSession(std::string dir, std::string program)
    : dir_(std::move(dir)), program_(std::move(program)) {}

// A run that made the state directory and saved nothing leaves no trace: the lock file
// and the directories go again.
SocketSession::~SocketSession() {
    if (hold_.is_open() && !made_dirs_.empty() && !saved_ && hold_.remove(dir_)) {
        for (auto made = made_dirs_.rbegin(); made != made_dirs_.rend(); ++made)
            if (::rmdir(made->c_str()) != 0) break;
    }
}

// Takes the hold for the whole run. Where the lock cannot be made at all (a state
// directory the user may not write), the run goes on without it, as a read-only
// store: its saves fail and say why.
bool SocketSession::take_hold(std::string& why) {
    std::string lock_why;
    if (!make_dirs(dir_, lock_why, &made_dirs_)) return true;
    if (hold_.take_hold(dir_, lock_why) != StoreLock::Result::busy) return true;
    // The holder's record is read in a turn, so that it is read whole.
    SocketHolder holder;
    if (hold_.turn(false)) holder = hold_.holder();
    hold_.release();
    held_elsewhere_ = true;
    why = "simulated socket in " + dir_ + " held by " + holder_text(holder) +
          ": the socket is empty";
    return false;
}

bool SocketSession::load(const char* default_part, std::string& why) {
    state_ = SocketState{};
    if (!take_hold(why)) {
        state_.contents = SocketContents::Empty;
        return false;
    }
    bool ok = false;
    if (!hold_.is_open()) {
        ok = store_load(dir_, state_, why);
    } else if (hold_.turn(true)) {
        // Recorded and loaded in one turn: a change by latchsim that began before the
        // hold was taken is complete before the load.
        hold_.record_holder(program_);
        ok = store_load_in_turn(dir_, state_, why);
        hold_.end_turn();
    } else {
        state_.contents = SocketContents::Empty;
        why = "simulated socket in " + dir_ +
              " not loaded (the state stays locked by another program): the socket is empty";
    }
    if (state_.contents == SocketContents::Default && default_part) {
        const PartModel* model = find_part_model(default_part);
        if (!model) {
            why = std::string("no simulated part ") + default_part + " for " + program_ +
                  ": the socket is empty";
            return false;
        }
        state_.part = model->create();
    }
    if (state_.part) {
        state_.part->clear_dirty();
        saved_damaged_ = state_.part->damaged();
    }
    return ok;
}

SimProgrammer::Options SocketSession::options(bool realtime) const {
    SimProgrammer::Options options;
    options.base = state_.card.base;
    options.board = state_.card.board;
    options.card_faults = state_.card.faults;
    options.realtime = realtime;
    return options;
}

void SocketSession::insert_into(SimProgrammer& sim) {
    if (state_.part) sim.insert(std::move(state_.part));
}

bool SocketSession::insert_into(LptProgrammer& lpt, std::string& why) {
    if (!state_.part) return true;
    if (lpt_fits(state_.part->type_name())) return lpt.insert(std::move(state_.part), why);
    why = "simulated socket in " + dir_ + " holds " + state_.part->type_name() +
          ", which the printer-port programmer does not take (" + lpt_fitting_types() +
          "): the socket is empty";
    state_.part.reset();
    return false;
}

bool SocketSession::save(SimProgrammer& sim, std::string& why) {
    if (held_elsewhere_) return true;  // the store is the other program's
    const Card& card = sim.card();
    const SupplyReadings supplies{.vcc = card.supply_volts(Supply::Vcc),
                                  .vhh = card.supply_volts(Supply::Vhh),
                                  .vop = card.supply_volts(Supply::Vop)};
    std::vector<PinReading> pins(kSocketPins);
    for (int pin = 1; pin <= kSocketPins; ++pin)
        pins[pin - 1] = {.volts = sim.pin_voltage(pin),
                         .level = sim.pin_level(pin),
                         .clock_hz = sim.socket().clock_hz(pin),
                         .held_by = sim.socket().holder(pin)};
    return save_socket(sim.part(), state_.card, supplies, std::move(pins), sim.fault_log(),
                       sim.clock().now_us(), why);
}

// The printer-port programmer has no card supplies: its VDD and VPP are pins 14 and 4.
bool SocketSession::save(LptProgrammer& lpt, std::string& why) {
    if (held_elsewhere_) return true;
    std::vector<PinReading> pins(kLptSocketPins);
    for (int pin = 1; pin <= kLptSocketPins; ++pin)
        pins[pin - 1] = {.volts = lpt.pin_voltage(pin),
                         .level = lpt.pin_level(pin),
                         .clock_hz = 0.0,
                         .held_by = lpt.holder(pin)};
    return save_socket(lpt.part(), CardSettings{.present = false}, SupplyReadings{},
                       std::move(pins), lpt.fault_log(), lpt.clock().now_us(), why);
}

bool SocketSession::save_socket(Part* part, const CardSettings& card,
                                const SupplyReadings& supplies, std::vector<PinReading> pins,
                                const std::vector<FaultRecord>& log, uint64_t now_us,
                                std::string& why) {
    bool ok = true;
    // A default part joins the store once a run has changed it; untouched, it stays
    // each program's own fresh part.
    if (part && (part->dirty() || part->damaged() != saved_damaged_)) {
        if (store_save(dir_, SocketContents::Inserted, card, part, why)) {
            part->clear_dirty();
            saved_damaged_ = part->damaged();
            state_.contents = SocketContents::Inserted;
            saved_ = true;
        } else {
            ok = false;
        }
    }

    size_t fault_count = log.size();
    if (last_run_saved_ && pins == saved_pins_ && supplies == saved_supplies_ &&
        fault_count == saved_fault_count_)
        return ok;

    LastRun run;
    run.program = program_;
    run.time_us = now_us;
    if (part) {
        run.part = part->type_name();
        run.part_pin_count = part->pin_count();
    }
    run.supplies = supplies;
    run.pins = pins;
    run.faults.assign(log.begin(), log.begin() + static_cast<long>(std::min(log.size(), kKeptFaults)));
    run.fault_count = fault_count;
    std::string last_run_why;
    if (store_save_last_run(dir_, run, last_run_why)) {
        last_run_saved_ = saved_ = true;
        saved_pins_ = std::move(pins);
        saved_supplies_ = supplies;
        saved_fault_count_ = fault_count;
    } else {
        if (ok) why = last_run_why;
        ok = false;
    }
    return ok;
}

bool SocketSession::save_paced(SimProgrammer& sim, uint64_t now_us, std::string& why) {
    if (paced_once_ && now_us - paced_us_ < kPacedSaveIntervalUs) return true;
    paced_once_ = true;
    paced_us_ = now_us;
    return save(sim, why);
}

}  // namespace lw::sim
