// Helper threads for the work of one call (rows of a capture, bands of a
// filter). They run at a lower priority than the program's own threads,
// since a real device would do this work on its own hardware.
#pragma once

#include <functional>

namespace tarnsim {

// Runs task(0) on the calling thread and task(1) .. task(count - 1) on
// helper threads, and returns when all are done. A helper that cannot start
// (no address space for its stack, the process's thread limit), or finds no
// memory for its thread-local storage (core/thread_storage.h), leaves its
// task to the calling thread: the work gets done either way, and no
// exception of the thread library leaves here. An exception a task throws
// leaves here on the calling thread, once every helper has finished.
void run_on_helpers(int count, const std::function<void(int)>& task);

}  // namespace tarnsim
