// Time for the programs: a monotonic microsecond clock, waits and the BIOS tick count.
// The backend that owns the ports decides which clock is in force: the real one, or the
// simulator's virtual clock that advances with every port access and every wait.
#pragma once
#include <cstdint>

namespace lw {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now_us() = 0;
    virtual void delay_us(uint64_t us) = 0;  // busy wait (real) / advance (virtual)
    virtual void delay_ms(uint64_t ms) = 0;  // sleep (real) / advance (virtual)
    // A wait known to the nanosecond (the card's timer counts 0.84 us steps); a clock
    // that counts whole microseconds waits the next whole microsecond.
    virtual void delay_ns(uint64_t ns) { delay_us((ns + 999) / 1000); }
};

// The real monotonic clock.
class RealClock : public Clock {
public:
    uint64_t now_us() override;
    void delay_us(uint64_t us) override;
    void delay_ms(uint64_t ms) override;
    void delay_ns(uint64_t ns) override;
};

// Virtual time: advanced by port accesses (advance) and waits. With realtime pacing
// (LATCHWORK_SIM_SPEED=realtime) it never runs ahead of the wall clock.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(bool realtime = false);
    uint64_t now_us() override { return now_; }
    void delay_us(uint64_t us) override { advance(us); }
    void delay_ms(uint64_t ms) override { advance(ms * 1000); }
    bool realtime() const { return realtime_; }
    // advance for a caller that has seen that the clock is not paced.
    void advance_unpaced(uint64_t us) { now_ += us; }
    void advance(uint64_t us) {
        if (realtime_) {
            advance_paced(us);
        } else {
            now_ += us;
        }
    }

private:
    void advance_paced(uint64_t us);  // never ahead of the wall clock

    uint64_t now_ = 0;
    bool realtime_;
    uint64_t wall_start_us_ = 0;
};

// Installs the clock in force (not owned); nullptr restores the real clock.
void clock_set(Clock* clock);
Clock& clock();

uint64_t now_us();
void delay_us(uint64_t us);
void delay_ns(uint64_t ns);
void delay_ms(uint64_t ms);
uint32_t bios_ticks();  // 18.2065 ticks a second since the clock's zero

// True when LATCHWORK_SIM_SPEED asks for realtime pacing.
bool sim_speed_realtime();

}  // namespace lw
