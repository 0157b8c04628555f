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

namespace tarnsim {

// True once the calling thread's thread-local storage of this library and of
// the C++ runtime is in place (at once after the first time); false when
// there is no memory for it, and the thread must then touch neither: no
// last error, no exception.
bool secure_thread_storage() noexcept;

}  // namespace tarnsim
