// One capture of a virtual camera: renders the scene from the cameras the
// capture needs and turns the rendering into the results a real device
// would deliver. A pure function of its job, so a capture sequence with the
// same settings is reproducible.
#pragma once

#include "cameras/capture_job.h"
#include "cameras/capture_result.h"
#include "core/failure.h"
#include "scene/camera_model.h"

namespace tarnsim::cameras {

// May throw std::bad_alloc. Fails when a replay device cannot serve the
// frame (its recording ended, a file is broken).
Status run_capture(const CaptureJob& job, CaptureResult& result);

// The cached views of one rig (a camera going away), and everything the
// captures keep for the next one (the library shutting down).
void forget_traced_views(const void* owner);
void release_capture_caches();

}  // namespace tarnsim::cameras
