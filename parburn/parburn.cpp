// PARBURN's command line and run sequence.
#include "parburn/parburn.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "parburn/hex.h"
#include "parburn/lpt.h"
#include "platform/console.h"
#include "platform/exit.h"

namespace lw {

namespace {

// The commands set: what the run does, one bit a step.
constexpr uint8_t kInputFile = 0x01;
constexpr uint8_t kErase = 0x02;
constexpr uint8_t kBlankCheck = 0x04;
constexpr uint8_t kProgram = 0x08;
constexpr uint8_t kVerify = 0x10;
constexpr uint8_t kReadPart = 0x20;
constexpr uint8_t kLock = 0x40;
constexpr uint8_t kOutputFile = 0x80;

struct CommandLetter {
    char letter;
    uint8_t adds;
};
constexpr CommandLetter kCommandLetters[] = {
    {.letter = 'E', .adds = kErase},
    {.letter = 'B', .adds = kBlankCheck},
    {.letter = 'P', .adds = kProgram | kInputFile},
    {.letter = 'V', .adds = kVerify | kInputFile},
    {.letter = 'L', .adds = kLock},
    {.letter = 'R', .adds = kReadPart | kOutputFile},
    {.letter = 'A', .adds = kErase | kBlankCheck | kProgram | kVerify | kLock | kInputFile},
};

// The regions set: the memories worked on, and the comparison after each word.
constexpr uint16_t kAllRegions = 0x1F;
constexpr uint16_t kCompareEachWord = 0x10;

struct RegionSwitch {
    char letter;
    uint16_t clears;
};
constexpr RegionSwitch kRegionSwitches[] = {
    {.letter = 'C', .clears = kLptProgramRegion},
    {.letter = 'D', .clears = kLptEepromRegion},
    {.letter = 'I', .clears = kLptIdRegion},
    {.letter = 'X', .clears = kLptConfigRegion},
    {.letter = 'V', .clears = kCompareEachWord},
};

struct PortDigit {
    char digit;
    uint16_t base;
};
constexpr PortDigit kPortDigits[] = {
    {.digit = '0', .base = kLptPrn},
    {.digit = '1', .base = kLptLpt1},
    {.digit = '2', .base = kLptLpt2},
};

// A configuration word with one of these bits 0 protects code or data.
constexpr uint16_t kProtectionBits = 0x3D00;
// The protect step: the configuration word, compared after writing, protected.
constexpr uint16_t kProtectFlags = kLptConfigRegion | kLptCompare | kLptProtect;
constexpr int kProgramPasses = 5;
constexpr int kProtectPasses = 3;

constexpr const char* kUsage[] = {
    "Usage: PARBURN {cmds} [-arg]* <hexfile> [<hexfile2>]",
    "  where cmds are:",
    " E  ERASE             B  BLANKCHECK",
    " P  PROGRAM           V  VERIFY pic against buffer",
    " L  LOCK (PROTECT)    R  READ pic into <hexfile> or <hexfile2>",
    " A  ERASE + BLANKCHECK + PROGRAM + VERIFY + LOCK",
    "  and args are:",
    " -Px select printerport x=0:PRN 1=LPT1 2=LPT2 (default=LPT1)",
    " -C  exclude CODE memory from reading/programming",
    " -D  exclude DATA memory from reading/programming",
    " -I  exclude USER ID memory from reading/programming",
    " -X  exclude CONFIG word from reading/programming",
    " -V  don't verify each word after writing",
    "",
    " Example:",
    " PARBURN A file.hex     Erase, program file1.hex, verify, protect",
    " PARBURN V -D file.hex  Verify PIC against file.hex, ignoring DATA memory",
    " PARBURN R -X file.hex  Read PIC into file.hex, leave CONFIG WORD out",
    " PARBURN EB             ERASE and BLANKCHECK pic",
    "",
};

[[noreturn]] void usage_exit() {
    for (const char* line : kUsage) std_printf("%s\n", line);
    dos_exit(255);
}

[[noreturn]] void usage_exit_after(const char* message) {
    std_printf("%s\n", message);
    usage_exit();
}

// One key, an extended key's second byte read too. The end of standard input comes
// as key::EndOfInput, so that a script never waits for a key that cannot come.
int read_key() {
    const int code = get_key();
    if (code == 0) get_key();
    return code;
}

[[noreturn]] void fail_exit() {
    std_write("Press any key");
    read_key();
    dos_exit(255);
}

[[noreturn]] void abort_run() {
    std_write(" - ERROR! Aborting...\n");
    fail_exit();
}

// What the command line asks for.
struct Request {
    uint8_t commands = 0;
    uint16_t regions = kAllRegions;
    const char* command_string = nullptr;
    const char* file = nullptr;
    const char* second_file = nullptr;
};

// A switch: an argument starting with "-" or "/", its letter in any case.
void apply_switch(const char* arg, Request& request) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    if (letter == 'P') {
        for (const PortDigit& port : kPortDigits) {
            if (arg[2] == port.digit) {
                port_base = port.base;
                return;
            }
        }
        usage_exit_after("Unknown port number");
    }
    for (const RegionSwitch& region : kRegionSwitches) {
        if (letter == region.letter) {
            request.regions &= static_cast<uint16_t>(~region.clears);
            return;
        }
    }
    usage_exit_after("Unknown switch");
}

Request parse_command_line(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' || arg[0] == '/') {
            apply_switch(arg, request);
        } else if (!request.command_string) {
            request.command_string = arg;
        } else if (!request.file) {
            request.file = arg;
        } else if (!request.second_file) {
            request.second_file = arg;
        } else {
            usage_exit_after("Too many arguments");
        }
    }
    if (!request.command_string) usage_exit();
    for (const char* p = request.command_string; *p; ++p) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        bool known = false;
        for (const CommandLetter& command : kCommandLetters) {
            if (letter == command.letter) {
                request.commands |= command.adds;
                known = true;
            }
        }
        if (!known) {
            std_printf("Unknown command '%c'\n", letter);
            usage_exit();
        }
    }
    const bool reads = request.commands & kInputFile;
    const bool writes = request.commands & kOutputFile;
    if ((reads || writes) && !request.file) usage_exit_after("Must specify a filename");
    if (reads && writes && !request.second_file) usage_exit_after("Must specify 2 filenames");
    return request;
}

// lpt_program called again with what is left until every region is done; false when
// regions are still left after passes calls.
bool program_in_passes(uint16_t flags, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        flags = lpt_program(flags);
        if (!(flags & kLptRegions)) return true;
    }
    return false;
}

void run(const Request& request) {
    const uint8_t commands = request.commands;
    const uint16_t regions = request.regions & kLptRegions;
    if (commands & kInputFile) {
        std_printf("\rReading '%s'...\n", request.file);
        if (!hex_read(request.file)) abort_run();
    }
    const uint16_t config = lpt_read_config();
    if ((config & kProtectionBits) != kProtectionBits && (commands & kProgram) &&
        !(commands & kErase)) {
        std_write("\rChip is protected! Erasing...\n");
        lpt_erase();
    } else if (commands & kErase) {
        std_write("\rErasing...\n");
        lpt_erase();
    }
    if (commands & kBlankCheck) {
        std_write("\rBlank Checking...");
        if (!lpt_scan(regions | kLptBlank)) {
            std_write(" - Not empty!\n");
            fail_exit();
        }
    }
    if (commands & kProgram) {
        std_write("\rProgramming...");
        uint16_t flags = request.regions & static_cast<uint16_t>(~kLptProtect);
        // Without a verify step every word is compared right after writing, -V or not.
        if (!(commands & kVerify)) flags |= kLptCompare;
        if (!program_in_passes(flags, kProgramPasses)) abort_run();
    }
    if (commands & kVerify) {
        std_write("\rVerifying...");
        if (!lpt_scan(regions | kLptCompare)) abort_run();
    }
    if (commands & kReadPart) {
        std_write("\rReading...");
        lpt_scan(regions | kLptRead);
    }
    if (commands & kLock) {
        std_write("\rProtecting...");
        if (!program_in_passes(kProtectFlags, kProtectPasses)) abort_run();
    }
    if (commands & kOutputFile) {
        const char* output =
            (commands & kInputFile) && request.second_file ? request.second_file : request.file;
        std_printf("\rWriting to file '%s'...\n", output);
        if (!hex_write(output)) abort_run();
    }
    std_write("\nDONE - BYE!\n");
}

}  // namespace

int parburn_main(int argc, char** argv) {
    lpt_reset();
    lpt_init_buffer();
    lpt_power(0);
    const Request request = parse_command_line(argc, argv);

    // The port the command line chose is opened now; the programmer on it is switched
    // off before the part goes in (the start reached only the default port).
    std::string why;
    if (!lpt_claim(why)) {
        std::fflush(stdout);
        std::fprintf(stderr, "parburn: %s\n", why.c_str());
        dos_exit(255);
    }
    lpt_power(0);

    std_write("\nPARBURN Version 1.0\n\n");
    std_write("Insert PIC and press any key (ESC to abort)\n");
    const int key = read_key();
    if (key == key::Esc || key == key::EndOfInput) dos_exit(1);
    run(request);
    return 0;
}

}  // namespace lw
