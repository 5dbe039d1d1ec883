// The PIC serial decoder: commands and data frames from clock edges, the address
// counter, the write latches, the erase and programming commands of each family and
// their self-timed cycles.
#include <algorithm>
#include <cstdint>

#include "sim/parts/pic.h"

namespace lw::sim {

namespace {

// Command codes (six bits, sent LSB first).
namespace cmd {
constexpr uint8_t load_config = 0x00;
constexpr uint8_t setup1 = 0x01;
constexpr uint8_t load_program = 0x02;
constexpr uint8_t load_data = 0x03;
constexpr uint8_t read_program = 0x04;
constexpr uint8_t read_data = 0x05;
constexpr uint8_t increment = 0x06;
constexpr uint8_t setup2 = 0x07;
constexpr uint8_t begin = 0x08;
constexpr uint8_t bulk_program = 0x09;
constexpr uint8_t bulk_data = 0x0B;
constexpr uint8_t end_pulse = 0x0E;
constexpr uint8_t end_program = 0x17;
constexpr uint8_t program_only = 0x18;
constexpr uint8_t chip_erase = 0x1F;
}  // namespace cmd

constexpr int kCommandClocks = 6;
constexpr int kFrameClocks = 16;
constexpr int kFirstDrivenEdge = 2;  // rising edge that shows bit 0 of a read
constexpr uint16_t kProgramSpaceMask = 0x1FFF;

int latch_index(const PicFamily& family, uint16_t pc) {
    return family.latches > 1 ? pc & (family.latches - 1) : 0;
}

void reset_latches(PicState& s) { s.latches.fill(kPicBlank); }

// What a write or programming cycle stores: the data byte, a whole latch block of
// program memory, or the one latch of the location.
PicEffect store_effect(PicOp op, PicState& s, const PicFamily& family) {
    PicEffect e{.op = op, .pc = s.pc};
    if (s.data_loaded) {
        e.data = true;
        e.words[0] = s.data_latch;
    } else if (family.latches > 1 && s.pc < kPicConfigSpace) {
        e.pc = static_cast<uint16_t>(s.pc & ~(family.latches - 1));
        e.count = static_cast<uint8_t>(family.latches);
        std::copy_n(s.latches.begin(), family.latches, e.words.begin());
        reset_latches(s);
    } else {
        e.words[0] = s.latches[latch_index(family, s.pc)];
        if (family.latches > 1) reset_latches(s);
    }
    return e;
}

void start(PicState& s, const PicEffect& effect, uint64_t now, PicPlanner& planner) {
    const uint64_t duration = planner.duration(effect);
    s.pending = effect;
    s.busy_until_us = duration > UINT64_MAX - now ? UINT64_MAX : now + duration;
}

PicOp begin_operation(const PicState& s, const PicFamily& family) {
    if (family.begin == PicBegin::program_then_data && !s.data_loaded) return PicOp::program;
    return PicOp::write;
}

// A whole command has been clocked in at now.
PicStep decode(PicState s, uint8_t code, uint64_t now, const PicFamily& family,
               PicPlanner& planner) {
    PicStep step{};
    const PicSetup setup = s.setup;
    s.setup = PicSetup::none;
    s.ready_us = now + kPicCommandGapUs;
    const bool data_memory = family.cell == PicCell::flash;
    switch (code) {
    case cmd::load_data:
        if (!data_memory) break;  // the EPROM parts have no data memory
        [[fallthrough]];
    case cmd::load_config:
    case cmd::load_program:
        s.phase = PicPhase::load;
        s.command = code;
        break;
    case cmd::read_data:
        if (!data_memory) break;
        [[fallthrough]];
    case cmd::read_program:
        s.phase = PicPhase::read;
        s.command = code;
        s.out = planner.fetch(code == cmd::read_data, s.pc) & kPicBlank;
        break;
    case cmd::increment:
        s.pc = pic_increment(s.pc);
        break;
    case cmd::setup1:
        if (family.setup_erase) s.setup = PicSetup::setup1;
        break;
    case cmd::setup2:
        if (family.setup_erase && setup == PicSetup::setup1) s.setup = PicSetup::setup2;
        break;
    case cmd::begin:
        if (setup == PicSetup::setup2) {
            const PicOp op = s.pc == kPicConfigAddress ? PicOp::erase_all
                             : s.data_loaded            ? PicOp::erase_data
                                                        : PicOp::erase_program;
            start(s, {.op = op, .pc = s.pc}, now, planner);
        } else if (s.bulk_armed != PicOp::none) {
            start(s, {.op = s.bulk_armed, .pc = s.pc}, now, planner);
            s.bulk_armed = PicOp::none;
        } else if (family.begin == PicBegin::pulse) {
            s.timing = true;
            s.timing_since_us = now;
        } else {
            start(s, store_effect(begin_operation(s, family), s, family), now, planner);
        }
        break;
    case cmd::end_pulse:
        if (family.begin == PicBegin::pulse && s.timing) {
            s.timing = false;
            step.effect = store_effect(PicOp::pulse, s, family);
            step.effect.width_us = static_cast<uint32_t>(std::min<uint64_t>(now - s.timing_since_us, UINT32_MAX));
        }
        break;
    case cmd::program_only:
        if (!family.program_only) break;
        if (family.program_only_ended) {
            s.timing = true;
            s.timing_since_us = now;
        } else {
            start(s, store_effect(PicOp::program, s, family), now, planner);
        }
        break;
    case cmd::end_program:
        if (family.program_only_ended && s.timing) {
            s.timing = false;
            if (now - s.timing_since_us >= kPicExternalProgramMinUs)
                step.effect = store_effect(PicOp::program, s, family);
        }
        break;
    case cmd::bulk_program:
    case cmd::bulk_data: {
        const PicOp op = code == cmd::bulk_program ? PicOp::erase_program : PicOp::erase_data;
        if (family.bulk == PicBulk::on_begin) s.bulk_armed = op;
        if (family.bulk == PicBulk::self_timed) start(s, {.op = op, .pc = s.pc}, now, planner);
        break;
    }
    case cmd::chip_erase:
        if (family.chip_erase) start(s, {.op = PicOp::chip_erase, .pc = s.pc}, now, planner);
        break;
    default:
        break;  // not a command of this family: nothing happens
    }
    s.ready_us = std::max(s.ready_us, s.busy_until_us);
    step.state = s;
    return step;
}

// A load frame is complete: the word goes into its latch.
void latch(PicState& s, uint16_t word, const PicFamily& family) {
    if (s.command == cmd::load_data) {
        s.data_latch = static_cast<uint8_t>(word);
        s.data_loaded = true;
        return;
    }
    if (s.command == cmd::load_config) s.pc = kPicConfigSpace;
    s.latches[latch_index(family, s.pc)] = word;
    s.data_loaded = false;
}

void end_frame(PicState& s, uint64_t now) {
    s.phase = PicPhase::command;
    s.clocks = 0;
    s.shift = 0;
    s.ready_us = now + kPicCommandGapUs;
}

}  // namespace

uint16_t pic_increment(uint16_t pc) {
    return static_cast<uint16_t>((pc & kPicConfigSpace) | ((pc + 1) & kProgramSpaceMask));
}

PicState pic_entered(uint64_t now_us) {
    PicState s;
    s.ready_us = now_us + kPicEntryHoldUs;
    return s;
}

PicStep pic_clock(const PicState& state, bool rising, bool data, uint64_t now_us,
                  const PicFamily& family, PicPlanner& planner) {
    PicStep step{.state = state, .effect = {}};
    PicState& s = step.state;
    if (rising) {
        // A clock pulse that starts before the part is ready is not seen at all.
        s.pulse_lost = now_us < s.ready_us;
        if (!s.pulse_lost && s.phase == PicPhase::read) ++s.clocks;
        return step;
    }
    if (s.pulse_lost) {
        s.pulse_lost = false;
        return step;
    }
    switch (s.phase) {
    case PicPhase::read:
        if (s.clocks >= kFrameClocks) end_frame(s, now_us);
        return step;
    case PicPhase::load:
        s.shift = static_cast<uint16_t>(s.shift | (data ? 1u : 0u) << s.clocks);
        if (++s.clocks == kFrameClocks) {
            latch(s, (s.shift >> 1) & kPicBlank, family);
            end_frame(s, now_us);
        }
        return step;
    case PicPhase::command:
        s.shift = static_cast<uint16_t>(s.shift | (data ? 1u : 0u) << s.clocks);
        if (++s.clocks < kCommandClocks) return step;
        const uint8_t code = static_cast<uint8_t>(s.shift & 0x3F);
        s.clocks = 0;
        s.shift = 0;
        return decode(s, code, now_us, family, planner);
    }
    return step;
}

PicStep pic_advance(const PicState& state, uint64_t now_us) {
    PicStep step{.state = state, .effect = {}};
    if (state.pending.op == PicOp::none || now_us < state.busy_until_us) return step;
    step.effect = state.pending;
    step.state.pending = {};
    return step;
}

int pic_data_output(const PicState& state) {
    if (state.phase != PicPhase::read || state.clocks < kFirstDrivenEdge ||
        state.clocks >= kFrameClocks)
        return -1;
    return (state.out >> (state.clocks - kFirstDrivenEdge)) & 1;
}

}  // namespace lw::sim
