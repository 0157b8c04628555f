// A recording served as a device: which frame the next capture gets. One
// stream a configured device, shared by its camera objects, made anew by
// each SystemInit.
#pragma once

#include <cstddef>
#include <mutex>

#include "core/failure.h"
#include "replay/recording.h"

namespace tarnsim::replay {

enum class AtEnd { Loop, Stop };

class ReplayStream {
public:
    ReplayStream(Recording recording, AtEnd at_end) : recording_(std::move(recording)), at_end_(at_end) {}

    const Recording& recording() const { return recording_; }

    // The index of the frame the next capture serves; WrongState once a
    // stopping stream has served its last frame.
    Expected<std::size_t> claim();

private:
    const Recording recording_;
    const AtEnd at_end_;
    std::mutex mutex_;
    std::size_t next_ = 0;  // guarded by mutex_
};

}  // namespace tarnsim::replay
