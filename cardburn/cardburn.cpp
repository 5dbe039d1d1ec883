#include "cardburn/cardburn.h"

#include <cstdint>

#include "cardio/card.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "s8253sec/parallel.h"

namespace lw {

namespace {

constexpr uint32_t kCodeSize = 0x3000;  // the file is cut here
constexpr uint16_t kPage = 64;
constexpr uint16_t kProgPulseUs = 1;
constexpr uint16_t kEraseWaitUs = 20000;
constexpr uint16_t kPageSettleUs = 200;
// The ready waits are bounded: 640 ms for a page, as S8253SEC allows one of 64 bytes,
// 50 ms more after the erase's fixed wait, as S8253SEC allows an erase.
constexpr uint16_t kPageReadyMs = 640;
constexpr uint16_t kEraseReadyMs = 50;
constexpr uint16_t kSupplyVcc = 50;  // 5.0 V

constexpr const char* kUsage =
    "CARDBURN v1.0\n"
    "Usage: CARDBUR [-e] {binfile}\n"
    "where:\n"
    "-e  erase before programming\n";

// The socket stays powered only while the part is worked on: powered down before the
// last message and on every way out, a signal's included.
int power_down_action = 0;

void power_up() {
    if (power_down_action) remove_safe_action(power_down_action);
    power_down_action = add_safe_action([] { socket_power(0); });
    socket_power(kSupplyVcc);
}

void power_down() {
    socket_power(0);
    remove_safe_action(power_down_action);
    power_down_action = 0;
}

// The run ends with the socket powered down and the file closed.
void finish(DosFile* file) {
    power_down();
    if (file) dos_close(file);
}

// Chip erase, then its fixed wait; the part must then report ready, or the first
// page would go to a part still busy.
bool erase() {
    std_write("Erasing...\n");
    set_mode(kModeChipErase);
    pin_set(working_set.rdy_pin, TTL, 1);
    prog_pulse(kProgPulseUs);
    timer_delay(kEraseWaitUs);
    return wait_ready(kEraseReadyMs) != 0;
}

// Pages of up to 64 bytes from address 0 until the file ends or the code memory is
// full; false when a page does not end, with address on its first byte and end as the
// ready wait of that page gave it.
bool program(DosFile* file, uint32_t& address, int16_t& end) {
    std_write("Programming...\n");
    address = 0;
    while (address < kCodeSize) {
        std_printf("\rPGM %04X", static_cast<unsigned>(address));
        const uint32_t page = address;
        bool file_ended = false;
        for (uint16_t i = 0; i < kPage; ++i) {
            const int byte = dos_getc(file);
            if (byte == EOF) {
                file_ended = true;
                break;
            }
            current_address = address;
            set_address();
            set_mode(kModeWriteCode);
            pin_set(working_set.rdy_pin, TTL, 1);
            set_data(static_cast<uint8_t>(byte));
            prog_pulse(kProgPulseUs);
            ++address;
        }
        timer_delay(kPageSettleUs);
        // A page of no bytes (a file that ends at a page boundary) gave the part no write
        // to be busy with.
        end = address == page ? wait_ready(kPageReadyMs) : wait_write(kPageReadyMs);
        if (end != 1) {
            address = page;
            return false;
        }
        if (file_ended) break;
    }
    return true;
}

}  // namespace

CardburnLine cardburn_parse(int argc, char** argv) {
    CardburnLine line;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' || arg[0] == '/') {
            // Any other switch letter is ignored without a message.
            if (arg[1] == 'e' || arg[1] == 'E') line.erase = true;
        } else if (line.file) {
            line.two_files = true;
        } else {
            line.file = arg;
        }
    }
    return line;
}

int cardburn_main(int argc, char** argv) {
    card_reset();
    parallel_reset();
    const CardburnLine line = cardburn_parse(argc, argv);
    if (line.two_files) {
        std_write(kUsage);
        return kCardburnFailure;
    }
    DosFile* file = nullptr;
    if (line.file) {
        file = dos_open(line.file, "rb");
        if (!file) {
            std_printf("Cant open input file %s", line.file);
            return kCardburnFailure;
        }
    }

    card_identify();
    supplies_off();
    card_write(USER, 0, 0);
    power_up();
    if (line.erase && !erase()) {
        finish(file);
        std_write("Erase: the part did not get ready (RDY/BSY stays low)\n");
        return kCardburnFailure;
    }
    if (file) {
        uint32_t address = 0;
        int16_t end = 1;
        if (!program(file, address, end)) {
            finish(file);
            std_printf(end == kWriteNotTaken
                           ? "\nPGM %04X: the part did not take the page (RDY/BSY never went low)\n"
                           : "\nPGM %04X: the part did not get ready (RDY/BSY stays low)\n",
                       static_cast<unsigned>(address));
            return kCardburnFailure;
        }
        finish(file);
        // The line feed ends the progress line.
        std_write("\nAll done...!\n");
        return 0;
    }
    finish(nullptr);
    return 0;
}

}  // namespace lw
