// The members of X1 and X2, written once: the bodies that api/x1.cpp and
// api/x2.cpp run for their operations (api/camera_members.h), given the
// member's name, the class's Mode and the camera's handle. Each checks its
// arguments against the camera and returns the Failure that stops it, for
// run() to report.
#pragma once

#include <memory>
#include <string>

#include "cameras/capture_settings.h"
#include "cameras/virtual_camera.h"
#include "core/failure.h"

namespace tarnsim::cameras {

struct Call {
    const char* name;
    Mode mode;
    const Tarn::HandleValue& handle;
};

// The camera a call names (InvalidHandle for none). Calls that leave the
// camera's state to the camera's own method (a capture, a result) take it
// so; the others say what they need of it with camera_for.
Expected<std::shared_ptr<VirtualCamera>> camera_of(const Call& c);

// What a call needs of its camera: that it is alive (its device handle lives
// and the system runs), or alive and open.
enum class Needs { Alive, Open };
// The camera a call names, checked for what the call needs: InvalidHandle,
// or WrongState for a camera not open, otherwise.
Expected<std::shared_ptr<VirtualCamera>> camera_for(const Call& c, Needs needs);

// Whether `settings` (null: the ones in use) may run on the open camera:
// WrongState for a camera that is not open, InvalidArgument naming the field
// (check_settings) otherwise.
Status checked(const Call& c, VirtualCamera& camera, const CaptureSettings* settings, SettingsUse use);
// Unsupported for a replay device, for the calls that look at the scene anew
// (automatic settings, pattern images).
Status sees_scene(const Call& c, const VirtualCamera& camera);

Expected<Tarn::HandleValue> create(const char* name, Mode mode, const Tarn::Device& device, Tarn::CameraID camid);
Status destroy(const char* name, Mode mode, Tarn::HandleValue& handle);
Status open(const Call& c);
// False for a live camera that is not open; fails for a handle naming none.
Expected<bool> is_open(const Call& c);
Status close(const Call& c);
bool is_valid(const Call& c);
bool is_connected(const Call& c);

Status capture(const Call& c, const CaptureSettings* settings);
// `camera` NONE: the camera's own (X1).
Status capture_2d(const Call& c, const CaptureSettings* settings, Tarn::CameraID camera);
Expected<Tarn::Image> image(const Call& c, Tarn::CameraID camera);
Expected<Tarn::PointMap> point_map(const Call& c);
Expected<Tarn::HandleValue> owned_map(const Call& c, MapKind kind);

Status set_bandwidth(const Call& c, float ratio);
Status set_custom(const Call& c, unsigned select, const double matrix[16]);
Status get_custom(const Call& c, unsigned& select, double matrix[16]);
Status resolution(const Call& c, Tarn::Size& size);
Status projector_temperature(const Call& c, float& celsius);
Status camera_temperature(const Call& c, Tarn::CameraID camera, Tarn::CameraTempSelector selector, float& celsius);
Status exposure_range(const Call& c, int* min, int* max);
Status gain_range(const Call& c, float* min, float* max);
Status gamma_range(const Call& c, float* min, float* max);
Status extrinsic(const Call& c, Tarn::CameraID camera, float* matrix16);
Status intrinsic(const Call& c, Tarn::CameraID camera, float* intrinsics9, float* distortion5);
Status check_roi(const Call& c, const Tarn::ROI& roi);
Expected<Tarn::ROI> auto_adjust_roi(const Call& c, const Tarn::ROI& roi);
Status roi_range(const Call& c, Tarn::ROIRange& range);

Status set_balance(const Call& c, Tarn::BalanceSelector selector, float ratio);
Status get_balance(const Call& c, Tarn::BalanceSelector selector, float* ratio);
Status balance_range(const Call& c, Tarn::BalanceSelector selector, float* min, float* max);
Status auto_white_balance(const Call& c, int frames, const CaptureSettings& settings, const Tarn::ROI& roi);

Status move_cover(const Call& c, bool open, bool wait);
Status reset_cover(const Call& c);
Status cover_status(const Call& c, Tarn::ProtectiveCoverStatus& status);

// Settings files and options kept per device (settings_files.cpp).
Status save_settings_file(const Call& c, const char* path);
Status load_settings_file(const Call& c, const char* path);
// Options is Tarn::X1::CaptureOptions or Tarn::X2::CaptureOptions.
template <class Options>
Status save_options(const Call& c, const Options& opts);
template <class Options>
Status load_options(const Call& c, Options& opts);

// Settings from a look at the scene (auto_settings.cpp); `opts` changes only
// on success.
template <class Options>
Status auto_capture_setting(const Call& c, Options& opts, const Tarn::ROI& roi, bool hdr);
template <class Options>
Status auto_noise_removal(const Call& c, Options& opts);

// The last 3D capture's pattern images as PNG files (encoded_images.cpp).
Status save_encoded_images(const Call& c, const char* directory);

// X2 fixed line scan (line_scan.cpp). Null `settings`: the options in use.
Status start_line_scan(const Call& c, const CaptureSettings* settings);
Expected<Tarn::PointMap> line_scan_map(const Call& c);
Status line_scan_map_into(const Call& c, Tarn::PointMap& map);
Status stop_line_scan(const Call& c);

}  // namespace tarnsim::cameras
