// Microsecond delay on the timer-channel-2 count: c = us x 1.18 clocks of 1.193182 MHz,
// counted in mode 0 until bit 15 of the count sets, c + 1 clocks later. The wait itself
// runs on the platform clock (virtual in the simulator, monotonic on real ports).
#include "cardio/card.h"
#include "platform/clock.h"

namespace lw {

namespace {
constexpr uint64_t kTimerHz = 1193182;
}

void timer_delay(uint16_t us) {
    const uint16_t count = static_cast<uint16_t>(uint32_t{us} * 118 / 100);
    // A count with bit 15 set already reads as passed zero: the poll ends at once.
    if (count & 0x8000) return;
    const uint64_t clocks = uint64_t{count} + 1;
    const uint64_t ns = (clocks * 1000000000 + kTimerHz - 1) / kTimerHz;
    delay_ns(ns);
}

}  // namespace lw
