#include "tests/parburn/parburn_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <stdexcept>

#include "parburn/parburn.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/ports.h"

namespace lw::test {

ParburnTest::ParburnTest() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) saved_cwd_ = cwd;
    env.set("LATCHWORK_DRIVE_C", work.path().c_str());
    drives_reset();
    if (chdir(work.path().c_str()) != 0) ADD_FAILURE() << "no scratch directory";
    console_reset();
    console_set_backend(&console);
    ports_set(&lpt);
    clock_set(&lpt.clock());
    set_scripted_run(true);
    insert("PARBURNF628");
}

ParburnTest::~ParburnTest() {
    console_set_backend(nullptr);
    ports_set(nullptr);
    clock_set(nullptr);
    set_scripted_run(false);
    if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cwd not restored";
    env.restore();
    drives_reset();
}

int ParburnTest::run(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"parburn"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int status = 0;
    try {
        status = parburn_main(static_cast<int>(words.size()), argv.data());
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    run_safe_actions();
    return status;
}

sim::Part& ParburnTest::part() { return *lpt.part(); }

namespace {
sim::Memory& memory(sim::Part& part, const char* name) {
    for (sim::Memory& memory : part.memories())
        if (memory.name == name) return memory;
    throw std::runtime_error(std::string("no memory ") + name);
}
uint16_t word_at(const sim::Memory& memory, size_t index) {
    return static_cast<uint16_t>(memory.bytes[2 * index] | memory.bytes[2 * index + 1] << 8);
}
void set_word_at(sim::Memory& memory, size_t index, uint16_t value) {
    memory.bytes[2 * index] = static_cast<uint8_t>(value);
    memory.bytes[2 * index + 1] = static_cast<uint8_t>(value >> 8);
}
}  // namespace

uint16_t ParburnTest::program_word(size_t index) {
    return word_at(memory(part(), "program"), index);
}
uint16_t ParburnTest::config_word(size_t index) { return word_at(memory(part(), "config"), index); }
uint8_t ParburnTest::eeprom_byte(size_t index) { return memory(part(), "eeprom").bytes[index]; }
void ParburnTest::set_program_word(size_t index, uint16_t value) {
    set_word_at(memory(part(), "program"), index, value);
}
void ParburnTest::set_config_word(size_t index, uint16_t value) {
    set_word_at(memory(part(), "config"), index, value);
}

void ParburnTest::insert(const char* type) {
    const sim::PartModel* model = sim::find_part_model(type);
    ASSERT_NE(model, nullptr) << type;
    std::string why;
    ASSERT_TRUE(lpt.insert(model->create(), why)) << why;
}

void ParburnTest::expect_no_faults() {
    for (const sim::FaultRecord& fault : lpt.fault_log())
        ADD_FAILURE() << "fault at " << fault.time_us << " us: " << fault.what;
}

namespace {

// The serial protocol seen from the port: commands and frames taken at the falling
// clock edges, answers from the status input sampled while the clock is high.
class Decoder {
public:
    void write(uint8_t value) {
        const uint8_t old = latch_;
        latch_ = value;
        if (value == sim::kLptResetBit) {
            emit("off");
            reset();
            return;
        }
        if ((value & sim::kLptVppBit) && !(old & sim::kLptVppBit)) {
            emit("on");
            reset();
            return;
        }
        if ((old & sim::kLptClockBit) && !(value & sim::kLptClockBit))
            falling_edge(value & sim::kLptDataBit);
    }
    void read_status(uint8_t value) {
        if (latch_ & sim::kLptClockBit) sample_ = value & sim::kLptStatusData;
    }
    std::string events;

private:
    enum class Phase { Command, Frame, Answer };
    void reset() {
        phase_ = Phase::Command;
        bits_ = 0;
        shift_ = 0;
    }
    void emit(const std::string& event) { events += (events.empty() ? "" : " ") + event; }
    void falling_edge(bool data) {
        if (phase_ == Phase::Command) {
            shift_ |= static_cast<uint32_t>(data) << bits_;
            if (++bits_ < 6) return;
            command_ = static_cast<int>(shift_);
            bits_ = 0;
            shift_ = 0;
            if (command_ == 0 || command_ == 2 || command_ == 3) {
                phase_ = Phase::Frame;
            } else if (command_ == 4 || command_ == 5) {
                phase_ = Phase::Answer;
            } else {
                static const char* const kNames[] = {
                    "", "setup1", "", "", "", "", "inc", "setup2", "begin"};
                emit(command_ < 9 && *kNames[command_] ? kNames[command_]
                                                       : "cmd(" + std::to_string(command_) + ")");
            }
            return;
        }
        if (phase_ == Phase::Frame) {
            shift_ |= static_cast<uint32_t>(data) << bits_;
        } else {
            if (sample_) shift_ |= 0x8000;
            shift_ >>= 1;
        }
        if (++bits_ < 16) return;
        char text[32];
        if (phase_ == Phase::Frame)
            std::snprintf(text, sizeof text, "load(%d,%04X)", command_, (shift_ >> 1) & 0x3FFF);
        else
            std::snprintf(text, sizeof text, "read(%d)=%04X", command_, shift_ & 0x3FFF);
        emit(text);
        reset();
    }
    uint8_t latch_ = 0;
    bool sample_ = false;
    Phase phase_ = Phase::Command;
    int bits_ = 0;
    uint32_t shift_ = 0;
    int command_ = 0;
};

}  // namespace

std::string serial_events(const std::vector<sim::PortAccess>& trace, uint16_t base) {
    Decoder decoder;
    for (const sim::PortAccess& access : trace) {
        if (access.write && access.port == base) decoder.write(access.value);
        if (!access.write && access.port == base + 1) decoder.read_status(access.value);
    }
    return decoder.events;
}

std::string hex_record(uint16_t address, const std::vector<uint8_t>& data) {
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(data.size()), address);
    std::string line = text;
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    for (uint8_t byte : data) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

std::vector<uint8_t> word_bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t word : words) {
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

std::vector<std::string> shown_lines(const std::string& out) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (char c : out) {
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

int count_events(const std::string& events, const std::string& event) {
    int count = 0;
    const std::string padded = " " + events + " ";
    for (size_t at = padded.find(" " + event + " "); at != std::string::npos;
         at = padded.find(" " + event + " ", at + 1))
        ++count;
    return count;
}

}  // namespace lw::test
