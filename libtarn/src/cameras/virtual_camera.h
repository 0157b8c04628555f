// One camera object (X1 or X2) on a simulated device: its state machine,
// options and the results of its last capture. X1 and X2 differ only in
// `mode` (and X1's single camera), so both classes share this.
//
// Result lifetimes: images and point maps are handed out as new library
// objects (copies) that the caller destroys. Depth, confidence and
// correspondence maps are owned by the camera: the same handle and the same
// memory for the camera's life, each 3D capture writing its values into
// them, so a view of one shows the latest capture until Destroy.
//
// Environment, read at each capture:
//   TARN_SIM_NOISE=0     captures without the instrument's random and
//                        systematic artefacts (exact points; physical_model.h)
//   TARN_SIM_REALTIME=1  a capture takes as long as the device would,
//                        transfer at the set bandwidth included
//                        (device_timing.h), and the devices' warm-up follows
//                        real time (devices/warm_up_clock.h)
//   TARN_SIM_SEED        gives the run noise of its own (noise_seed.h)
// and, for SaveCaptureOptionParameters, TARN_SIM_STATE_DIR (see
// settings_files.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tarn/Containers.h"
#include "cameras/capture_pipeline.h"
#include "cameras/capture_result.h"
#include "cameras/capture_settings.h"
#include "containers/containers.h"
#include "core/failure.h"
#include "devices/virtual_device.h"
#include "scene/camera_model.h"
#include "scene/render.h"
#include "scene/scene.h"

namespace tarnsim::cameras {

enum class MapKind { Depth, Confidence, Correspond };

// An environment switch: unset or empty gives `fallback`, "0" false, else true.
bool env_flag(const char* name, bool fallback);

// The settings a camera keeps between calls: what the settings files hold.
struct CameraState {
    CaptureSettings capture;  // the options in use: the last given, or the defaults
    unsigned custom_select = 0;
    CustomTransform custom;
    float balance[3] = {1.0f, 1.0f, 1.0f};  // red, green, blue
    float bandwidth = 1.0f;
};

class VirtualCamera {
public:
    VirtualCamera(Mode mode, std::shared_ptr<VirtualDevice> device, Tarn::HandleValue device_handle,
                  Tarn::CameraID camid);
    ~VirtualCamera();
    VirtualCamera(const VirtualCamera&) = delete;
    VirtualCamera& operator=(const VirtualCamera&) = delete;

    void set_handle(const Tarn::HandleValue& handle) { self_ = handle.slot; }
    Mode mode() const { return mode_; }
    std::uint64_t process() const { return process_; }  // the fork generation it was made in
    Tarn::CameraID camid() const { return camid_; }
    Tarn::CameraID capturing_camera() const { return cameras::capturing_camera(mode_, camid_); }
    const DeviceModel& model() const { return device_->model; }

    // Each failure's message begins with `operation`.
    Status alive(const std::string& operation) const;  // the device handle lives and the system runs
    bool connected() const;                    // alive(), without saying why not
    Status open_ok(const std::string& operation);      // alive and open
    Status open(const std::string& operation);
    bool is_open();
    void close();                              // releases the device; harmless when closed
    void release_results();                    // destroys the maps the camera owns

    // Null `settings`: the options last given to a capture, or the defaults.
    // Given settings are checked by the caller (check_settings).
    Status capture(const std::string& operation, const CaptureSettings* settings, bool want_3d, unsigned image_cameras);
    // The camera's own last image of `camera`, shared rather than copied
    // (WrongState when there is none), and a library image copied from it
    // for the caller.
    Expected<std::shared_ptr<const CameraImage>> camera_image(const std::string& operation, Tarn::CameraID camera);
    Expected<Tarn::Image> image(const std::string& operation, Tarn::CameraID camera);
    Expected<Tarn::PointMap> point_map(const std::string& operation);
    Expected<Tarn::HandleValue> owned_map(const std::string& operation, MapKind kind);

    // Geometry of a single camera of the device (checked by the caller).
    const scene::CameraModel& camera_model(Tarn::CameraID camera) const { return rig_camera(rig_, camera); }
    bool has_camera(Tarn::CameraID camera) const;

    double seconds_on();  // how long the device has been on: its warm-up clock
    void set_bandwidth(float ratio);
    void set_custom(unsigned select, const double matrix[16]);
    void custom(unsigned& select, double matrix[16]);
    void set_balance(int channel, float ratio);  // 0 red, 1 green, 2 blue
    float balance(int channel);
    ProtectiveCover::Clock::time_point move_cover(bool open);
    Tarn::ProtectiveCoverStatus cover_status();
    void reset_cover();
    // The last 3D capture and, when `settings` is given, the settings it ran with.
    Expected<std::shared_ptr<const CaptureResult>> last_3d(const std::string& operation, CaptureSettings* settings = nullptr);

    CameraState state();
    // Replaces every setting at once; the capture options become the ones in use.
    void restore(const CameraState& state);

    // For the simulator's controls: whether `values` is where this camera's
    // depth map (GetDepthMap) keeps its values, and what its last 3D
    // capture truly saw (null before one, or on a replay device).
    bool keeps_depth_map_at(const void* values);
    std::shared_ptr<const CaptureTruth> last_truth();
    // The last 3D capture (null before one).
    std::shared_ptr<const CaptureResult> last_result_3d();

    // The scene as `camera` sees it (geometry, reflectance through its lens,
    // projector light); no images.
    void render_view(Tarn::CameraID camera, const scene::RenderSettings& settings, scene::RenderOutput& out) const;
    double ambient_light() const { return layout_.ambient; }
    const scene::CameraModel& projector_model() const { return rig_.projector; }

    // Fixed line scan: one capture at the start, whose rows the scan reveals
    // as time passes (line_scanner_scan_time_ms a frame). Given settings are
    // checked by the caller.
    Status start_line_scan(const std::string& operation, const CaptureSettings* settings);
    Status stop_line_scan(const std::string& operation);
    // The scan's capture and how many of its rows are scanned by now.
    struct ScannedRows {
        std::shared_ptr<const CaptureResult> result;
        int rows = 0;
    };
    Expected<ScannedRows> line_scan(const std::string& operation);

private:
    CaptureSettings job_settings_locked() const;  // the settings a capture runs with now
    void refresh_maps_locked(const CaptureResult& result);
    static const LargeVector<double>& map_values(const CaptureResult& result, MapKind kind);
    void start_job_locked(CaptureJob& job);
    Status begin_job(const std::string& operation, const CaptureSettings* settings, bool want_3d, unsigned image_cameras,
                     CaptureJob& job);
    Status run_job(const std::string& operation, const CaptureJob& job, CaptureResult& result, const char* what);
    std::shared_ptr<const std::vector<float>> systematic_error_locked();
    Status free_to_capture_locked();

    const Mode mode_;
    const std::shared_ptr<VirtualDevice> device_;
    const Tarn::HandleValue device_handle_;
    const Tarn::CameraID camid_;
    const std::uint64_t process_;
    const scene::Scene layout_;  // the scene in the cell's frame
    const scene::DeviceRig rig_;
    std::uint32_t self_ = 0;  // our handle's slot word, for VirtualDevice::opened_by

    // The scene as the device sees it from where it stands now.
    std::shared_ptr<const scene::Scene> current_scene() const;

    mutable std::mutex scene_mutex_;
    mutable std::shared_ptr<const scene::Scene> scene_;  // guarded by scene_mutex_, as are:
    mutable std::uint64_t scene_version_ = 0;  // the cell's state it shows
    mutable scene::Pose scene_pose_;           // and where the device stood

    std::mutex mutex_;  // guards what follows
    bool open_ = false;
    std::uint64_t captures_ = 0;
    bool have_settings_ = false;
    CameraState state_;  // capture: the defaults until options are given
    std::shared_ptr<const CaptureResult> result_3d_;
    CaptureSettings settings_3d_;  // what result_3d_ ran with
    bool line_scanning_ = false;
    std::chrono::steady_clock::time_point line_started_;
    int line_period_ms_ = 1000;
    std::shared_ptr<const CaptureResult> line_result_;
    std::shared_ptr<const CameraImage> images_[kImageSlots];
    std::uint64_t image_sequence_[kImageSlots] = {0, 0, 0};
    std::shared_ptr<const std::vector<float>> systematic_;  // made on the first noisy capture
    Tarn::HandleValue maps_[3];  // by MapKind, made on first request
    std::vector<std::shared_ptr<GridMapObject>> retired_maps_;  // outgrown maps, kept for views
};

}  // namespace tarnsim::cameras
