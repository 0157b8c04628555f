// The process's one ray-tracing device (the kept ray tracer's context),
// made on first use and kept for the process's life.
#pragma once

#include <embree3/rtcore.h>

namespace tarnsim::meshes {

// Builds run on the calling thread: the library's own helper threads do
// the parallel work, and no pool of the tracer's lingers to trouble a
// fork(). Throws std::bad_alloc or std::runtime_error when it cannot be made.
RTCDevice embree_device();

// Bytes the ray tracer holds now (its structures and scenes), as it
// reports them; 0 before its device is made.
long long embree_bytes();

// After a build or commit: throws std::bad_alloc when the tracer ran out of
// memory, std::runtime_error for any other error it reports.
void throw_on_embree_error(const char* doing);

}  // namespace tarnsim::meshes
