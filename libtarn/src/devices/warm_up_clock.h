// How long a device has been switched on: what its warm-up (temperatures,
// drift) follows. Under TARN_SIM_REALTIME real time passes, whatever the
// device does; otherwise the clock runs with the device's work alone, each
// capture adding the time it would take on the device, so a program's
// captures see the same warm-up in every run.
#pragma once

#include <chrono>

namespace tarnsim {

class WarmUpClock {
public:
    using Clock = std::chrono::steady_clock;

    // `seconds_on`: how long the device had been on when the library found it.
    explicit WarmUpClock(double seconds_on = 0.0, Clock::time_point now = Clock::now())
        : seconds_(seconds_on), last_(now) {}

    // Seconds on by now; in real time, what passed since the last reading
    // counts, otherwise nothing passes between the device's work.
    double read(bool realtime, Clock::time_point now);
    // One capture's work, `seconds` on the device: counted here unless real
    // time passes (then the capture's own duration counts at the next read).
    void add_work(double seconds, bool realtime);

private:
    double seconds_;
    Clock::time_point last_;
};

}  // namespace tarnsim
