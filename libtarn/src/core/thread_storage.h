// Thread-local storage that cannot end the process.
//
// The thread-local variables of a library loaded at run time (this library,
// and the C++ runtime's record of the exception being thrown) are made on a
// thread's first use of them, from the heap, and when the heap has nothing
// left the C library ends the process ("cannot allocate memory for
// thread-local data"). So every thread secures them before it uses them: a
// thread entering the library (enter() in core/operation.h) and each helper
// thread (core/helper_threads.h), while it can still fail cleanly.
#pragma once

#include <pthread.h>

#include <atomic>

namespace tarnsim {

namespace detail {
// Marks the threads whose storage is in place: a thread-specific value lives
// in the thread's own record, with no allocation to fail.
extern std::atomic<bool> g_secured_key_made;
extern pthread_key_t g_secured_key;
bool secure_thread_storage_now() noexcept;
}  // namespace detail

// True once the calling thread's thread-local storage of this library and of
// the C++ runtime is in place (at once after the first time); false when
// there is no memory for it, and the thread must then touch neither: no
// last error, no exception.
inline bool secure_thread_storage() noexcept {
    if (detail::g_secured_key_made.load(std::memory_order_acquire) && pthread_getspecific(detail::g_secured_key))
        return true;
    return detail::secure_thread_storage_now();
}

}  // namespace tarnsim
