/*
 * Hands out frame indices of a recording under a mutex: each claim takes the next index, and after
 * the last frame it either wraps to zero (loop) or fails with WrongState (stop) until the stream
 * is made anew.
 */
#include "replay/replay_stream.h"

#include "Tarn/ErrorCodes.h"
#include "formats/file_io.h"

namespace tarnsim::replay {

Expected<std::size_t> ReplayStream::claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t count = recording_.frames.size();
    if (next_ >= count) {
        if (at_end_ == AtEnd::Stop)
            return Failure{Tarn::ErrorCode::WrongState,
                           "the recording " + tarnsim::quoted(recording_.folder) + " has served all its " +
                               std::to_string(count) + " frames (\"at_end\": \"stop\"); SystemInit starts it again"};
        next_ = 0;
    }
    return next_++;
}

}  // namespace tarnsim::replay
