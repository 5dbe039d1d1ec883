// Every port access of a whole operation folded into one hash (write or read, port,
// value written or value the read returned, in order), with the count of accesses and
// the virtual time the operation ended at. Each program's tests compare its main
// operations against the values recorded when its sequence was last known good: a
// change to the simulator that moves one access, one value a part answers or one
// microsecond of a part's timing shows there. A program whose accesses change on
// purpose records its new values (the failure prints them).
#pragma once
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "tests/support/harness.h"
#include "tests/support/seeded_image.h"

namespace lw::test {

struct Sequence {
    uint64_t accesses = 0;
    uint64_t hash = 0;
    uint64_t end_us = 0;  // virtual time when the operation returned
    bool operator==(const Sequence&) const = default;
};

inline void PrintTo(const Sequence& s, std::ostream* out) {
    char text[96];
    std::snprintf(text, sizeof text, "{.accesses = %" PRIu64 ", .hash = 0x%016" PRIX64 ", .end_us = %" PRIu64 "}",
                  s.accesses, s.hash, s.end_us);
    *out << text;
}

// Passes each access on to the simulated programmer and folds it into a 64-bit FNV-1a
// hash.
class HashingBus final : public PortBus {
public:
    explicit HashingBus(PortBus& sim) : sim_(sim) {}
    void out8(uint16_t port, uint8_t value) override {
        fold(true, port, value);
        sim_.out8(port, value);
    }
    uint8_t in8(uint16_t port) override {
        const uint8_t value = sim_.in8(port);
        fold(false, port, value);
        return value;
    }
    Sequence sequence(uint64_t end_us) const { return {.accesses = accesses_, .hash = hash_, .end_us = end_us}; }

private:
    void fold(bool write, uint16_t port, uint8_t value) {
        const uint8_t bytes[] = {static_cast<uint8_t>(write), static_cast<uint8_t>(port),
                                 static_cast<uint8_t>(port >> 8), value};
        for (uint8_t byte : bytes) hash_ = (hash_ ^ byte) * 0x100000001B3u;
        ++accesses_;
    }
    PortBus& sim_;
    uint64_t hash_ = 0xCBF29CE484222325u;
    uint64_t accesses_ = 0;
};

// Runs main_fn in run with every access hashed; the run must end with expect_status and
// leave the fault log empty.
inline Sequence hashed_run(ProgramRun& run, ProgramMain main_fn, const char* argv0, int expect_status) {
    static HashingBus* bus_in_run = nullptr;
    static ProgramMain main_in_run = nullptr;
    HashingBus bus(run.sim);
    bus_in_run = &bus;
    main_in_run = main_fn;
    // The harness installs the bare simulator; the program's main puts the hashing bus
    // in front of it.
    auto hashed_main = [](int argc, char** argv) {
        ports_set(bus_in_run);
        return main_in_run(argc, argv);
    };
    EXPECT_EQ(run.run(hashed_main, argv0), expect_status);
    for (const sim::FaultRecord& fault : run.sim.fault_log())
        ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    return bus.sequence(run.sim.clock().now_us());
}

// One whole operation and the sequence recorded for it.
struct SequenceCase {
    const char* name;
    Sequence (*run)();
    Sequence recorded;
};
inline void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }
inline std::string sequence_case_name(const testing::TestParamInfo<SequenceCase>& info) {
    return info.param.name;
}

// The test itself, one per test program: each program's sequence file instantiates it
// over its table of operations.
class PortSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(PortSequence, WholeOperationMakesTheRecordedAccesses) {
    EXPECT_EQ(GetParam().run(), GetParam().recorded);
}

}  // namespace lw::test
