#include "cameras/capture_truth.h"

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_registry.h"
#include "core/fork_guard.h"
#include "core/last_error.h"

namespace tarnsim::cameras {

std::shared_ptr<const CaptureTruth> truth_of_camera(const void* depth_map_values) {
    namespace Error = Tarn::ErrorCode;
    for (Mode mode : {Mode::X1, Mode::X2})
        for (const auto& camera : camera_registry(mode).all()) {
            if (camera->process() != process_generation() || !camera->keeps_depth_map_at(depth_map_values)) continue;
            if (camera->model().replay)
                return fail<std::shared_ptr<const CaptureTruth>>(
                    nullptr, Error::Unsupported, "the camera serves a recording, which holds no ground truth");
            if (auto truth = camera->last_truth()) return truth;
            return fail<std::shared_ptr<const CaptureTruth>>(nullptr, Error::WrongState,
                                                             "the camera has made no 3D capture yet");
        }
    return fail<std::shared_ptr<const CaptureTruth>>(
        nullptr, Error::NotFound, "no camera keeps its depth map there (take it with GetDepthMap() after a capture)");
}

}  // namespace tarnsim::cameras
