#include "core/helper_threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnsim {
namespace {

void lower_priority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);  // advice only: failure changes nothing
}

}  // namespace

void run_on_helpers(int count, const std::function<void(int)>& task) {
    std::vector<std::thread> helpers;
    std::vector<int> left_over;
    if (count > 1) helpers.reserve(std::size_t(count - 1));
    for (int index = 1; index < count; ++index) {
        try {
            helpers.emplace_back([&task, index] {
                lower_priority();
                task(index);
            });
        } catch (const std::system_error&) {
            left_over.push_back(index);
        } catch (const std::bad_alloc&) {
            left_over.push_back(index);
        }
    }
    task(0);
    for (int index : left_over) task(index);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace tarnsim
