#include "core/fork_guard.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarnsim {
namespace {

// Threads inside the library now, and whether a fork waits for them.
std::atomic<int> g_inside{0};
std::atomic<bool> g_forking{false};
std::atomic<std::uint64_t> g_generation{0};

// One fork at a time; the condition variables wake the forking thread when
// the last call leaves, and the waiting calls when the fork is done. Made
// afresh in a child: waiters of the parent's do not exist there.
std::mutex* g_fork_mutex = new std::mutex;
std::mutex* g_wait_mutex = new std::mutex;
std::condition_variable* g_all_out = new std::condition_variable;
std::condition_variable* g_fork_done = new std::condition_variable;

thread_local int t_depth = 0;

void leave() {
    if (g_inside.fetch_sub(1) == 1 && g_forking.load()) {
        std::lock_guard<std::mutex> lock(*g_wait_mutex);
        g_all_out->notify_all();
    }
}

void before_fork() {
    g_fork_mutex->lock();
    std::unique_lock<std::mutex> lock(*g_wait_mutex);
    g_forking = true;
    g_all_out->wait(lock, [] { return g_inside.load() == 0; });
}

void after_fork_in_parent() {
    {
        std::lock_guard<std::mutex> lock(*g_wait_mutex);
        g_forking = false;
        g_fork_done->notify_all();
    }
    g_fork_mutex->unlock();
}

void after_fork_in_child() {
    // The one thread here held both mutexes or none of them; fresh ones
    // carry no trace of the parent's other threads.
    g_fork_mutex = new std::mutex;
    g_wait_mutex = new std::mutex;
    g_all_out = new std::condition_variable;
    g_fork_done = new std::condition_variable;
    g_inside = 0;
    g_forking = false;
    ++g_generation;
}

// Registered when the library is loaded, before any call can run.
const bool g_registered = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;

}  // namespace

CallGuard::CallGuard() : outermost_(t_depth++ == 0) {
    if (!outermost_) return;
    for (;;) {
        g_inside.fetch_add(1);
        if (!g_forking.load()) return;
        // A fork waits for the threads inside: step out until it is done.
        leave();
        std::unique_lock<std::mutex> lock(*g_wait_mutex);
        g_fork_done->wait(lock, [] { return !g_forking.load(); });
    }
}

CallGuard::~CallGuard() {
    --t_depth;
    if (outermost_) leave();
}

std::uint64_t process_generation() {
    (void)g_registered;
    return g_generation.load(std::memory_order_relaxed);
}

}  // namespace tarnsim
