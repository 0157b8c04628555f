// The motorised cover in front of the optics. A move takes kCoverMoveTime;
// the status follows from the time since the move started, so a move runs
// on without a thread of its own and a blocking call just waits it out.
#pragma once

#include <chrono>

#include "Tarn/Enums.h"

namespace tarnsim::cameras {

constexpr std::chrono::milliseconds kCoverMoveTime{1500};

class ProtectiveCover {
public:
    using Clock = std::chrono::steady_clock;

    Tarn::ProtectiveCoverStatus status(Clock::time_point now) const;
    // Starts moving towards open (true) or closed; returns when the move ends.
    Clock::time_point move(bool open, Clock::time_point now);
    void reset() { *this = ProtectiveCover(); }

private:
    bool target_open_ = false;
    Clock::time_point end_{};  // when the last move ends (the past: at rest)
};

}  // namespace tarnsim::cameras
