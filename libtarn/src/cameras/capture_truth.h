// The ground truth of captures, for the simulator's controls: which camera
// a caller means, and the truth of its last 3D capture.
#pragma once

#include <memory>

#include "cameras/capture_result.h"
#include "core/failure.h"

namespace tarnsim::cameras {

// The truth of the last 3D capture of the camera whose depth map keeps its
// values at `depth_map_values`. Fails with NotFound (no live camera keeps
// its map there), WrongState (no 3D capture yet) or Unsupported (a replay
// device's camera, whose recording holds no truth).
Expected<std::shared_ptr<const CaptureTruth>> truth_of_camera(const void* depth_map_values);

// The last 3D capture of such a camera on a replay device, which names the
// frame it served and what the recorder measured about it. Fails with
// NotFound, WrongState, and Unsupported for a virtual device's camera,
// which serves no recording.
Expected<std::shared_ptr<const CaptureResult>> recorded_capture_of_camera(const void* depth_map_values);

}  // namespace tarnsim::cameras
