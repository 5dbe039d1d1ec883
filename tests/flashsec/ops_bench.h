// A program run that calls FLASHSEC's device operations directly: the harness installs
// the headless console, the simulated programmer, its clock and a scratch drive C:; the
// body selects a type, picks the buffer form and runs operations with the key script.
#pragma once
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cardio/card.h"
#include "flashsec/bus.h"
#include "flashsec/device.h"
#include "frontend/buffer.h"
#include "frontend/settings.h"
#include "platform/console.h"
#include "sim/card.h"
#include "sim/parts/flash.h"
#include "tests/support/harness.h"
#include "tests/support/seeded_image.h"

namespace lw::test {

enum class BufferForm { Memory, File };

inline const char* form_name(BufferForm form) {
    return form == BufferForm::Memory ? "memory" : "file";
}
inline void PrintTo(BufferForm form, std::ostream* out) { *out << form_name(form); }

// One type of the device table with the simulated chip that answers for it.
struct FlashCase {
    const char* part;  // simulated chip
    uint16_t mfr, type;
    uint32_t size;
};

inline void PrintTo(const FlashCase& c, std::ostream* out) { *out << c.part; }

// One 010, one 020, one 040 and one 3 V type.
inline const FlashCase kFlashCases[] = {
    {.part = "Am29F010", .mfr = 0, .type = 3, .size = 0x20000},
    {.part = "MX29F020", .mfr = 1, .type = 1, .size = 0x40000},
    {.part = "Am29F040", .mfr = 0, .type = 5, .size = 0x80000},
    {.part = "Am29LV010B", .mfr = 0, .type = 0, .size = 0x20000},
};

inline uint16_t sum16(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint16_t>(sum);
}

// What an operation left on the screen and the card when it returned.
struct OpResult {
    std::string progress;  // (42, 14), the line of the run
    std::string result;    // (42, 15), the result line
    int result_attr;
    std::string counter;   // (72, 9)
    bool ok_lamp;
    int bells;             // BEL characters since the previous snapshot
};

class OpsBench : public testing::Test {
protected:
    ProgramRun run;

    void insert(const FlashCase& c) {
        auto chip = sim::make_flash_part(c.part);
        ASSERT_TRUE(chip) << c.part;
        chip_ = chip.get();
        run.sim.insert(std::move(chip));
    }
    sim::Part& chip() { return *chip_; }
    std::vector<uint8_t>& cells() { return chip_->memories().front().bytes; }

    // Selects the type and the buffer form as the start-up block would.
    void prepare(const FlashCase& c, BufferForm form) {
        buffer_reset();
        flash_bus_reset();
        mfr_index = c.mfr;
        type_index = c.type;
        type_validate_and_size();
        if (form == BufferForm::Memory) {
            buffer_allocate_for_size();
            ASSERT_NE(buffer_base, nullptr);
        }
        bells_seen_ = run.keys.bells();
    }

    // Sets the target zone the operations run over (the whole part after prepare).
    static void set_zone(uint32_t first, uint32_t last) {
        buffer_start = first;
        buffer_end = last;
    }

    // Puts image into the buffer of the form in force.
    void fill_buffer(const std::vector<uint8_t>& image) {
        if (buffer_base) {
            std::copy(image.begin(), image.end(), buffer_base);
        } else {
            std::ofstream(buff_tmp(), std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()),
                       static_cast<std::streamsize>(image.size()));
        }
    }
    std::vector<uint8_t> buffer_contents() {
        if (buffer_base) return {buffer_base, buffer_base + buffer_size};
        std::ifstream in(buff_tmp(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string buff_tmp() const { return run.drive_c.file("BUFF.TMP"); }

    OpResult snapshot() {
        OpResult r{.progress = trimmed(42, 14),
                   .result = trimmed(42, 15),
                   .result_attr = run.attr(42, 15),
                   .counter = run.text(72, 9, 7),
                   .ok_lamp = run.sim.card().ok_lamp(),
                   .bells = run.keys.bells() - bells_seen_};
        bells_seen_ = run.keys.bells();
        return r;
    }
    std::string trimmed(int col, int row, int width = 38) {
        std::string text = run.text(col, row, width);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // Runs body as the program's main function; keys come from run.keys.
    int session(std::function<void()> body) {
        body_ = std::move(body);
        return run.run(&OpsBench::session_main, "flashsec");
    }

    // Every run leaves an empty fault log: no short, no contention, no supply beyond a
    // part's rating (a 3 V part at 5 V shows here).
    void TearDown() override {
        for (const sim::FaultRecord& fault : run.sim.fault_log())
            ADD_FAILURE() << "socket fault at " << fault.time_us << " us: " << fault.what;
    }

private:
    static int session_main(int, char**) {
        body_();
        return 0;
    }
    static inline std::function<void()> body_;
    sim::Part* chip_ = nullptr;
    int bells_seen_ = 0;
};

}  // namespace lw::test
