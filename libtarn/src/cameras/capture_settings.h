// What a capture is asked to do, in one form for both camera classes, with
// the limits the virtual cameras report and enforce.
#pragma once

#include <string>

#include "Tarn/X1.h"
#include "Tarn/X2.h"
#include "cameras/option_limits.h"
#include "core/enum_names.h"
#include "core/failure.h"
#include "devices/virtual_device.h"

namespace tarnsim::cameras {

enum class Mode { X1, X2 };

// The fields of X1/X2 CaptureOptions that the simulation uses, under the
// names the capture stages read. Which member keeps which option the option
// table says (capture_option_fields.h); settings_from() fills them from it.
// A member only one class has an option for holds by default what the
// other class's captures do without it (edge_noise_reduction 0: X1 has no
// edge noise reduction), so a camera given no options yet runs with
// default_settings(mode), not with these defaults.
struct CaptureSettings {
    bool calc_normal = false;
    Tarn::CameraID frame = Tarn::CameraID_Left;  // camera whose frame the points are in
    int exposure_2d = 11, exposure_3d = 11;
    float gain_2d = 0.0f, gain_3d = 0.0f;
    float gamma_2d = 1.0f, gamma_3d = 1.0f;
    int brightness = 240;
    bool projector_for_2d = true;
    bool enable_2d = true;
    int hdr_times = 0;
    int hdr_exposure[3] = {11, 20, 50};
    float hdr_gain[3] = {0.0f, 0.0f, 0.0f};
    int hdr_brightness[3] = {240, 240, 240};
    int hdr_scan_times[3] = {1, 1, 1};
    int light_contrast_threshold = 3;
    bool auto_noise_removal = true;
    double noise_removal_distance = 0.0;
    int noise_removal_points = 40;
    double downsample_distance = 0.0;
    unsigned capture_mode = Tarn::CaptureMode_Normal;
    double confidence_threshold = 0.0;
    Tarn::ROI roi;
    double truncate_z_min = -9999.0, truncate_z_max = 9999.0;
    int scan_times = 1;
    // Filters of the measured points (point_filters.h).
    int calc_normal_radius = 5;
    unsigned smoothness = Tarn::SmoothnessLevel_Off;
    double smooth_sigma = 1.75;
    int bilateral_kernel = 0;
    double bilateral_depth_sigma = 0.0, bilateral_space_sigma = 0.0;
    bool auto_bilateral = true;
    int reflection_filter_threshold = 0;
    int phase_filter_range = 0;  // X1
    int filter_range = 0;        // X1
    int edge_noise_reduction = 0;  // X2
    bool completion = false;       // X2
    bool correspond2d = false;     // X2
    unsigned projector_color = Tarn::ProjectorColor_Blue;  // X2
    // The options exactly as given (only the one of this camera's mode
    // counts), so they can be saved and handed back whole.
    Tarn::X1::CaptureOptions x1;
    Tarn::X2::CaptureOptions x2;
};

// X1: the points are in the capturing camera's frame (CameraID_NONE until the
// camera resolves it), or the device's reference (left) frame when
// transform_to_camera is false.
CaptureSettings settings_from(const Tarn::X1::CaptureOptions& opts);
CaptureSettings settings_from(const Tarn::X2::CaptureOptions& opts);
// What a default record of the mode's class asks for.
CaptureSettings default_settings(Mode mode);

// What the checked settings are for: an area capture refuses the line-scan
// modes (Unsupported), a line scan and stored options accept every mode the
// device offers.
enum class SettingsUse { Capture, LineScan, Store };

// InvalidArgument naming the field for a value outside its limits (the
// table of capture_option_fields.h) or one the device refuses; `operation`
// prefixes the message.
// What SetCustomTransformation and settings files both take, so a saved
// camera loads again: whether `matrix` (row-major 4x4) is a custom
// transformation (every value finite, the last row 0 0 0 1; else
// InvalidArgument saying why), and the largest coordinate_select a camera
// offers.
Status check_custom_transform(const double matrix[16]);
unsigned last_custom_select(Mode mode, bool has_extra_camera);
// What a valid coordinate_select of the class names: the calibration board,
// or the camera whose frame the transformation starts from (X1's own camera,
// `x1_camera`, for any but the board).
bool custom_select_is_board(Mode mode, unsigned select);
Tarn::CameraID custom_select_camera(Mode mode, unsigned select, Tarn::CameraID x1_camera);
// Whether SetBandwidth takes `ratio` as the share of the link: (0, 1].
inline bool is_bandwidth_share(double ratio) { return ratio > 0.0 && ratio <= 1.0; }

// Whether `camera` is one single camera of `device`: Left, Right (dual-camera
// devices) or Extra (devices with one).
bool is_device_camera(const DeviceModel& device, Tarn::CameraID camera);

// The camera that takes a capture's points and main image: an X1 object's
// own, the left one for X2.
inline Tarn::CameraID capturing_camera(Mode mode, Tarn::CameraID x1_camera) {
    return mode == Mode::X1 ? x1_camera : Tarn::CameraID_Left;
}

Status check_settings(const CaptureSettings& s, const DeviceModel& device, Mode mode, const std::string& operation,
                      SettingsUse use = SettingsUse::Capture);

// What a replay device cannot honour (replay_capture.cpp): acquisition
// values other than the recorded ones, normals the recording lacks;
// InvalidArgument naming the field.
Status replay_accepts(const CaptureSettings& s, Mode mode, const replay::Recording& recording);

// ROI geometry: steps 8 (x, width) and 2 (y, height), at least 64 x 64, at
// most the sensor. The all-zero ROI means the full frame.
Tarn::ROIRange roi_range(int width, int height);
bool roi_is_full_frame(const Tarn::ROI& roi);
// InvalidArgument saying why the ROI does not fit ("is smaller than 64 x 64").
Status check_roi_geometry(const Tarn::ROI& roi, int width, int height);
Tarn::ROI adjust_roi(const Tarn::ROI& roi, int width, int height);

// Patterns a structured-light capture projects in `mode`; used for the
// real-time pacing and the saved pattern images.
int pattern_count(unsigned capture_mode);

}  // namespace tarnsim::cameras
