// PARBURN in-process on the simulated printer-port programmer: its standard output
// collected, its keys from a script (key::EndOfInput where standard input ends), its
// HEX files in a scratch current directory; the port trace decoded into the serial
// protocol's events.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "sim/lpt.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

namespace lw::test {

// Keys from a script, standard output into a string.
class PlainScript : public HeadlessConsole {
public:
    bool write_standard_output(const char* text, size_t length) override {
        out.append(text, length);
        return true;
    }
    std::string out;
};

class ParburnTest : public ::testing::Test {
protected:
    ParburnTest();  // a fresh PARBURNF628 in the socket, the buses and the clock in force
    ~ParburnTest() override;

    // Runs parburn with args, then the make-safe actions as every way out does; returns
    // the exit status (kScriptEnded when it asked for a key the script lacks).
    int run(const std::vector<std::string>& args);
    const std::string& out() const { return console.out; }
    std::string file(const std::string& name) const { return work.file(name); }

    // The part in the socket and its memories as words.
    sim::Part& part();
    uint16_t program_word(size_t index);
    uint16_t config_word(size_t index);  // 0..7: words 0x2000..0x2007
    uint8_t eeprom_byte(size_t index);
    void set_program_word(size_t index, uint16_t value);
    void set_config_word(size_t index, uint16_t value);
    // Replaces the part with a fresh one of another type.
    void insert(const char* type);

    // The log must stay empty for every run a test expects to be sound.
    void expect_no_faults();

    sim::LptProgrammer lpt;
    PlainScript console;
    TempDir work;
    EnvGuard env;

private:
    std::string saved_cwd_;
};

// The writes and reads of one printer port decoded into the programmer's events:
// "off" (the data register written 0x10), "on" (VPP switched on), and the serial
// commands as the part takes them: "load(2,3FFF)" for a command with a data frame,
// "read(4)=3FFF" with the answer as the status input showed it, "inc", "begin",
// "setup1", "setup2", "cmd(N)" for another command. Events are separated by blanks.
std::string serial_events(const std::vector<sim::PortAccess>& trace, uint16_t base = 0x378);

// A type-00 Intel HEX record with its checksum, as a line of a file.
std::string hex_record(uint16_t address, const std::vector<uint8_t>& data);
// Words as HEX bytes: each low byte, then its high byte.
std::vector<uint8_t> word_bytes(const std::vector<uint16_t>& words);

// Standard output as a terminal shows it: each carriage return overwrites the line
// from its start.
std::vector<std::string> shown_lines(const std::string& out);

// How many times event occurs in events.
int count_events(const std::string& events, const std::string& event);

}  // namespace lw::test
