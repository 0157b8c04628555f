#include "core/helper_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tarnsim {
namespace {

// A throwing task, on a helper or on the calling thread, neither ends the
// process nor cuts the other tasks short: its exception reaches the caller
// once every task has run.
TEST(HelperThreads, ATaskThatThrowsReachesTheCallerAfterTheOthersFinish) {
    for (int thrower : {0, 2}) {
        std::atomic<int> finished{0};
        EXPECT_THROW(run_on_helpers(4,
                                    [&](int index) {
                                        if (index == thrower) throw std::runtime_error("task failed");
                                        ++finished;
                                    }),
                     std::runtime_error)
            << "thrower " << thrower;
        EXPECT_EQ(finished.load(), 3) << "thrower " << thrower;
    }
}

}  // namespace
}  // namespace tarnsim
