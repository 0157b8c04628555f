// What one capture is asked to do: the camera's settings and state at the
// moment it started, the scene and the rig. The pipeline (capture_pipeline.h)
// runs a job, and its stages (capture_stages.h) read it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cameras/capture_settings.h"
#include "scene/camera_model.h"
#include "scene/scene.h"

namespace tarnsim::cameras {

struct CustomTransform {
    bool enabled = false;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
};

// The frame a custom transformation starts from (its coordinate_select):
// the points' own frame, a camera's, or the calibration board's.
enum class CustomFrame { Points, Camera, Board };

struct CaptureJob {
    Mode mode = Mode::X1;
    Tarn::CameraID camid = Tarn::CameraID_Left;  // X1: the camera used
    std::shared_ptr<const scene::Scene> scene;
    const scene::DeviceRig* rig = nullptr;
    bool colour = false;
    CaptureSettings settings;
    std::uint64_t sequence = 0;  // the camera's capture counter: which result is newest
    std::uint64_t noise_seed = 0;  // this capture's place in its device's noise stream (noise_seed.h)
    double seconds_on = 0.0;  // how long the device has been on: its warm-up
    // The device's systematic error at each of the capturing camera's
    // pixels, relative (systematic_error.h); null for none.
    std::shared_ptr<const std::vector<float>> systematic;
    double device_ms = 0.0;  // how long the capture takes on the device (device_timing.h)
    bool noise = true;
    double working_near = 0.0, working_far = 1e300;  // the device's working range, mm
    // A fixed line scan's capture: the laser line (at laser_position, the
    // device's frame) replaces the projector's patterns.
    bool line_scan = false;
    scene::Vec3 laser_position;
    bool want_3d = true;
    unsigned image_cameras = 0;  // Tarn::CameraID bits of the images to take
    float balance[3] = {1.0f, 1.0f, 1.0f};  // red, green, blue gains of colour images
    float bandwidth = 1.0f;  // share of the link (SetBandwidth)
    CustomTransform custom;
    CustomFrame custom_frame = CustomFrame::Points;
    Tarn::CameraID custom_camera = Tarn::CameraID_Left;  // CustomFrame::Camera
    // A replay device: the frame comes from its recording, not the scene.
    std::shared_ptr<replay::ReplayStream> replay;

    Tarn::CameraID capturing_camera() const { return cameras::capturing_camera(mode, camid); }
};

// One camera of the rig by its id (the left one for any but Right and Extra).
const scene::CameraModel& rig_camera(const scene::DeviceRig& rig, Tarn::CameraID camera);

}  // namespace tarnsim::cameras
