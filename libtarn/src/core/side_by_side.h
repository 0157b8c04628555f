// Two independent pieces of work at once, for file work that splits in two
// (a PNG's halves, a recorded frame's images and 3D files): the machines
// this runs on have two cores or more.
#pragma once

#include <functional>
#include <system_error>
#include <thread>

namespace tarnsim {

// Runs `second` on a helper thread while `first` runs on the calling one
// (one after the other when no thread can be had); returns when both are
// done. Neither may throw.
inline void run_side_by_side(const std::function<void()>& first, const std::function<void()>& second) {
    std::thread helper;
    try {
        helper = std::thread(second);
    } catch (const std::system_error&) {
        first();
        second();
        return;
    }
    first();
    helper.join();
}

}  // namespace tarnsim
