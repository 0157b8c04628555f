// Forking while other threads are inside the library.
//
// A child of fork() has only the thread that forked: a lock another thread
// held at that moment would stay locked in the child for ever, and a table
// it was changing would stay half-changed. So every call into the library
// holds the call guard (shared, taken by enter() in core/operation.h), and
// fork() first waits, in a pthread_atfork handler, until no thread is inside
// and keeps new calls out until the child exists. The child then starts with
// every lock free and every table whole.
//
// What a child inherits: everything the parent had made (images, point
// maps, maps, compensators, devices and their settings) as copies. Cameras
// stay the parent's: a camera made before the fork refuses every call in
// the child (WrongState), and the device it had open stays busy there.
#pragma once

#include <cstdint>

namespace tarnsim {

class CallGuard {
public:
    CallGuard();   // waits while a fork is under way
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    bool outermost_;  // nested calls (a call made from inside another) hold the guard once
};

// Counts the forks this process descends from: objects tied to one process
// keep the number they were made under and compare it.
std::uint64_t process_generation();

}  // namespace tarnsim
