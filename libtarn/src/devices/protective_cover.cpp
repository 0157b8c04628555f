#include "devices/protective_cover.h"

namespace tarnsim {

Tarn::ProtectiveCoverStatus ProtectiveCover::status(Clock::time_point now) const {
    if (now < end_) return target_open_ ? Tarn::ProtectiveCoverStatus_Opening : Tarn::ProtectiveCoverStatus_Closing;
    return target_open_ ? Tarn::ProtectiveCoverStatus_Open : Tarn::ProtectiveCoverStatus_Closed;
}

ProtectiveCover::Clock::time_point ProtectiveCover::move(bool open, Clock::time_point now) {
    if (open == target_open_) return end_;  // already there or on the way
    // Reversing mid-way takes as long as the way already travelled.
    const auto travelled = now < end_ ? kCoverMoveTime - (end_ - now) : Clock::duration(kCoverMoveTime);
    target_open_ = open;
    end_ = now + travelled;
    return end_;
}

}  // namespace tarnsim
