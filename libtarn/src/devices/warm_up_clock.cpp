/*
 * Advances a device's on-time, either by steady time between reads in real time or by capture work
 * otherwise.
 */
#include "devices/warm_up_clock.h"

namespace tarnsim {

double WarmUpClock::read(bool realtime, Clock::time_point now) {
    // A reading not past last_ adds nothing, but last_ still moves to now.
    if (realtime && now > last_) seconds_ += std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return seconds_;
}

void WarmUpClock::add_work(double seconds, bool realtime) {
    if (!realtime && seconds > 0.0) seconds_ += seconds;
}

}  // namespace tarnsim
