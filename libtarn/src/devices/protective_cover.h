// The motorised cover in front of the optics, part of the device: every
// camera object on the device sees one state. A move takes kCoverMoveTime;
// the status follows from the time since the move started, so a move runs
// on without a thread of its own and a blocking call just waits it out.
// At power-up (and after a reset) the cover is open, so a device that has
// one captures without being told to open it first.
#pragma once

#include <chrono>

#include "Tarn/Enums.h"

namespace tarnsim {

constexpr std::chrono::milliseconds kCoverMoveTime{1500};

class ProtectiveCover {
public:
    using Clock = std::chrono::steady_clock;

    Tarn::ProtectiveCoverStatus status(Clock::time_point now) const;
    // Starts moving towards open (true) or closed; returns when the move ends.
    Clock::time_point move(bool open, Clock::time_point now);
    void reset() { *this = ProtectiveCover(); }

private:
    bool target_open_ = true;
    Clock::time_point end_{};  // when the last move ends (the past: at rest)
};

}  // namespace tarnsim
