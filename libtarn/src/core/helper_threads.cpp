#include "core/helper_threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/thread_storage.h"

namespace tarnsim {
namespace {

void lower_priority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);  // advice only: failure changes nothing
}

}  // namespace

void run_on_helpers(int count, const std::function<void(int)>& task) {
    // A task that throws must not end the process (a helper thread) or leave
    // helpers unjoined (the caller): the first exception is kept, every
    // helper is joined, and then it leaves here on the calling thread.
    std::mutex failure_lock;
    std::exception_ptr failure;
    auto run = [&](int index) {
        try {
            task(index);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    std::vector<int> left_over;
    // By index: a helper that could not secure its storage gave its task back.
    std::vector<char> given_back(std::size_t(std::max(count, 1)), 0);
    if (count > 1) helpers.reserve(std::size_t(count - 1));
    for (int index = 1; index < count; ++index) {
        try {
            helpers.emplace_back([&run, &given_back, index] {
                if (!secure_thread_storage()) {
                    given_back[std::size_t(index)] = 1;
                    return;
                }
                lower_priority();
                run(index);
            });
        } catch (const std::system_error&) {
            left_over.push_back(index);
        } catch (const std::bad_alloc&) {
            left_over.push_back(index);
        }
    }
    run(0);
    for (int index : left_over) run(index);
    for (std::thread& helper : helpers) helper.join();
    for (int index = 1; index < count; ++index)
        if (given_back[std::size_t(index)]) run(index);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnsim
