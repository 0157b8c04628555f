// One capture of a virtual camera: renders the scene from the cameras the
// capture needs and turns the rendering into the results a real device
// would deliver. A pure function of its job, so a capture sequence with the
// same settings is reproducible.
#pragma once

#include <cstdint>

#include "cameras/capture_result.h"
#include "cameras/capture_settings.h"
#include <memory>

#include "scene/camera_model.h"
#include "scene/scene.h"

namespace tarnsim::cameras {

struct CustomTransform {
    bool enabled = false;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
};

struct CaptureJob {
    Mode mode = Mode::X1;
    Tarn::CameraID camid = Tarn::CameraID_Left;  // X1: the camera used
    std::shared_ptr<const scene::Scene> scene;
    const scene::DeviceRig* rig = nullptr;
    bool colour = false;
    CaptureSettings settings;
    std::uint64_t sequence = 0;  // seeds the noise
    bool noise = true;
    bool want_3d = true;
    unsigned image_cameras = 0;  // Tarn::CameraID bits of the images to take
    float balance[3] = {1.0f, 1.0f, 1.0f};  // red, green, blue gains of colour images
    CustomTransform custom;
    // A replay device: the frame comes from its recording, not the scene.
    std::shared_ptr<replay::ReplayStream> replay;
};

// May throw std::bad_alloc. False with the last error set when a replay
// device cannot serve the frame (its recording ended, a file is broken).
bool run_capture(const CaptureJob& job, CaptureResult& result);

const scene::CameraModel& rig_camera(const scene::DeviceRig& rig, Tarn::CameraID camera);
int image_slot(Tarn::CameraID camera);  // 0 left, 1 right, 2 extra

}  // namespace tarnsim::cameras
