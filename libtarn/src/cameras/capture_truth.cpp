/*
 * Finds the live camera whose depth map keeps its values at a given address, and returns either
 * the ground truth of its last 3D capture or that capture itself. Which one depends on whether the
 * camera's device is virtual or a replay. Both lookups share camera_keeping and differ only in the
 * device kind they refuse.
 */
#include "cameras/capture_truth.h"

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_registry.h"
#include "core/fork_guard.h"

namespace tarnsim::cameras {

namespace {

namespace Error = Tarn::ErrorCode;

// The live camera whose depth map keeps its values there, or NotFound.
Expected<std::shared_ptr<VirtualCamera>> camera_keeping(const void* depth_map_values) {
    // Searches the X1 registry and then the X2 registry. A camera whose process() is not the
    // current process_generation() is skipped, even if its depth map sits at that address.
    for (Mode mode : {Mode::X1, Mode::X2})
        for (const auto& camera : camera_registry(mode).all())
            if (camera->process() == process_generation() && camera->keeps_depth_map_at(depth_map_values))
                return camera;
    return Failure{Error::NotFound, "no camera keeps its depth map there (take it with GetDepthMap() after a capture)"};
}

}  // namespace

Expected<std::shared_ptr<const CaptureTruth>> truth_of_camera(const void* depth_map_values) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_keeping(depth_map_values));
    // The device kind is checked before any capture, so a replay camera gets Unsupported even if
    // it has not captured yet.
    if (camera->model().replay)
        return Failure{Error::Unsupported, "the camera serves a recording, which holds no ground truth"};
    if (auto truth = camera->last_truth()) return truth;
    return Failure{Error::WrongState, "the camera has made no 3D capture yet"};
}

Expected<std::shared_ptr<const CaptureResult>> recorded_capture_of_camera(const void* depth_map_values) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_keeping(depth_map_values));
    if (!camera->model().replay) return Failure{Error::Unsupported, "the camera's device is virtual; it serves no recording"};
    if (auto result = camera->last_result_3d()) return result;
    return Failure{Error::WrongState, "the camera has made no 3D capture yet"};
}

}  // namespace tarnsim::cameras
