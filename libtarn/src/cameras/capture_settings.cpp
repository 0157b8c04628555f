#include "cameras/capture_settings.h"

#include <algorithm>
#include <cmath>

#include "Tarn/ErrorCodes.h"
#include "core/failure.h"

namespace tarnsim::cameras {
namespace {

// The coordinate_select values of each class: they differ from 2 on (2 is
// X1's board but X2's right camera).
using X1Select = Tarn::X1::CustomTransformOptions;
using X2Select = Tarn::X2::CustomTransformOptions;

template <class Options>
void copy_common(const Options& o, CaptureSettings& s) {
    s.calc_normal = o.calc_normal;
    s.exposure_2d = o.exposure_time_2d;
    s.exposure_3d = o.exposure_time_3d;
    s.gain_2d = o.gain_2d;
    s.gain_3d = o.gain_3d;
    s.gamma_2d = o.gamma_2d;
    s.gamma_3d = o.gamma_3d;
    s.brightness = o.projector_brightness;
    s.projector_for_2d = o.use_projector_capturing_2d_image;
    s.enable_2d = o.enable_2d_in_capture;
    s.hdr_times = o.hdr_exposure_times;
    for (int i = 0; i < 3; ++i) {
        s.hdr_exposure[i] = o.hdr_exposure_time_content[i];
        s.hdr_gain[i] = o.hdr_gain_content[i];
        s.hdr_brightness[i] = o.hdr_projector_brightness_content[i];
        s.hdr_scan_times[i] = o.hdr_scan_times_content[i];
    }
    s.light_contrast_threshold = o.light_contrast_threshold;
    s.auto_noise_removal = o.use_auto_noise_removal;
    s.noise_removal_distance = o.noise_removal_distance;
    s.noise_removal_points = o.noise_removal_point_number;
    s.downsample_distance = o.downsample_distance;
    s.capture_mode = o.capture_mode;
    s.confidence_threshold = o.confidence_threshold;
    s.roi = o.roi;
    s.scan_times = o.scan_times;
    s.calc_normal_radius = int(o.calc_normal_radius);
    s.smoothness = o.smoothness;
    s.smooth_sigma = o.smooth_sigma;
    s.bilateral_kernel = o.bilateral_filter_kernal_size;
    s.bilateral_depth_sigma = o.bilateral_filter_depth_sigma;
    s.bilateral_space_sigma = o.bilateral_filter_space_sigma;
    s.auto_bilateral = o.use_auto_bilateral_filter;
    s.reflection_filter_threshold = o.reflection_filter_threshold;
}

Failure refuse(const std::string& operation, const std::string& what) {
    return Failure{Tarn::ErrorCode::InvalidArgument, operation + ": " + what};
}

}  // namespace

CaptureSettings settings_from(const Tarn::X1::CaptureOptions& o) {
    CaptureSettings s;
    copy_common(o, s);
    s.frame = o.transform_to_camera ? Tarn::CameraID_NONE : Tarn::CameraID_Left;
    s.truncate_z_min = o.truncate_z_min;
    s.truncate_z_max = o.truncate_z_max;
    s.phase_filter_range = o.phase_filter_range;
    s.filter_range = o.filter_range;
    s.x1 = o;
    return s;
}

CaptureSettings settings_from(const Tarn::X2::CaptureOptions& o) {
    CaptureSettings s;
    copy_common(o, s);
    s.frame = o.transform_to_camera;
    s.edge_noise_reduction = o.edge_noise_reduction_threshold;
    s.completion = o.pointcloud_completion;
    s.correspond2d = o.correspond2d;
    s.projector_color = o.projector_color;
    s.x2 = o;
    return s;
}

Status check_custom_transform(const double matrix[16]) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix[i])) return Failure{Tarn::ErrorCode::InvalidArgument, "holds a value that is not finite"};
    if (matrix[12] != 0.0 || matrix[13] != 0.0 || matrix[14] != 0.0 || matrix[15] != 1.0)
        return Failure{Tarn::ErrorCode::InvalidArgument, "must end with the row 0 0 0 1"};
    return {};
}

unsigned last_custom_select(Mode mode, bool has_extra_camera) {
    if (mode == Mode::X1) return X1Select::CoordinateSelect_CaliBoard;
    return has_extra_camera ? X2Select::CoordinateSelect_CameraExtra : X2Select::CoordinateSelect_CaliBoard;
}

bool custom_select_is_board(Mode mode, unsigned select) {
    return mode == Mode::X1 ? select == X1Select::CoordinateSelect_CaliBoard : select == X2Select::CoordinateSelect_CaliBoard;
}

Tarn::CameraID custom_select_camera(Mode mode, unsigned select, Tarn::CameraID x1_camera) {
    if (mode == Mode::X1) return x1_camera;
    switch (select) {
        case X2Select::CoordinateSelect_CameraRight: return Tarn::CameraID_Right;
        case X2Select::CoordinateSelect_CameraExtra: return Tarn::CameraID_Extra;
        default: return Tarn::CameraID_Left;
    }
}

bool is_device_camera(const DeviceModel& device, Tarn::CameraID camera) {
    switch (camera) {
        case Tarn::CameraID_Left: return true;
        case Tarn::CameraID_Right: return device.support_x2;
        case Tarn::CameraID_Extra: return device.support_extra;
        default: return false;
    }
}

Status check_settings(const CaptureSettings& s, const DeviceModel& device, Mode mode, const std::string& operation,
                      SettingsUse use) {
    const unsigned m = s.capture_mode;
    if (m == 0 || (m & (m - 1)) != 0 || !(device.capture_modes & m))
        return refuse(operation, "capture_mode " + std::to_string(m) + " is not one mode the device supports");
    if (use == SettingsUse::Capture && m == Tarn::CaptureMode_FixedLineScan)
        return Failure{Tarn::ErrorCode::Unsupported,
                       operation + ": capture_mode FixedLineScan scans with StartFixedLineScan, not an area capture"};
    if (mode == Mode::X2) {
        // One colour, and one the device's projector has.
        const unsigned colour = s.projector_color;
        if (colour == 0 || (colour & (colour - 1)) != 0 || !(device.projector_colors & colour))
            return refuse(operation, "projector_color " + std::to_string(colour) + " is not a colour of the device's projector");
        if (!is_device_camera(device, s.frame))
            return refuse(operation, "transform_to_camera " + std::to_string(unsigned(s.frame)) +
                                         " is not a single camera of the device");
    }
    // Every field's own limits; those left below depend on other fields or
    // on the device.
    TARN_TRY((mode == Mode::X1 ? check_option_fields(s.x1) : check_option_fields(s.x2)).within(operation));
    if (s.truncate_z_min > s.truncate_z_max)
        return refuse(operation, "truncate_z_min " + std::to_string(s.truncate_z_min) + " must not exceed truncate_z_max " +
                              std::to_string(s.truncate_z_max));
    if (mode == Mode::X2 && s.x2.line_scanner_min_distance > 0 && s.x2.line_scanner_max_distance > 0 &&
        s.x2.line_scanner_min_distance > s.x2.line_scanner_max_distance)
        return refuse(operation, "line_scanner_min_distance " + std::to_string(s.x2.line_scanner_min_distance) +
                                     " must not exceed line_scanner_max_distance " +
                                     std::to_string(s.x2.line_scanner_max_distance));
    TARN_TRY(check_roi_geometry(s.roi, device.width, device.height).after(operation + ": roi "));
    if (device.replay && use != SettingsUse::Store) TARN_TRY(replay_accepts(s, mode, device.replay->recording()).within(operation));
    return {};
}

Tarn::ROIRange roi_range(int width, int height) {
    Tarn::ROIRange r;
    r.x_step = 8;
    r.y_step = 2;
    r.width_step = 8;
    r.height_step = 2;
    r.width_min = 64;
    r.height_min = 64;
    r.width_max = width;
    r.height_max = height;
    return r;
}

bool roi_is_full_frame(const Tarn::ROI& roi) { return roi.x == 0 && roi.y == 0 && roi.width == 0 && roi.height == 0; }

Status check_roi_geometry(const Tarn::ROI& roi, int width, int height) {
    const auto no = [](const char* text) { return Failure{Tarn::ErrorCode::InvalidArgument, text}; };
    if (roi_is_full_frame(roi)) return {};
    const Tarn::ROIRange r = roi_range(width, height);
    if (roi.x < 0 || roi.y < 0) return no("starts outside the sensor");
    if (roi.x % r.x_step || roi.y % r.y_step || roi.width % r.width_step || roi.height % r.height_step)
        return no("is not aligned to the steps (x and width by 8, y and height by 2)");
    if (roi.width < r.width_min || roi.height < r.height_min) return no("is smaller than 64 x 64");
    if (roi.width > width - roi.x || roi.height > height - roi.y) return no("reaches outside the sensor");
    return {};
}

Tarn::ROI adjust_roi(const Tarn::ROI& roi, int width, int height) {
    if (roi_is_full_frame(roi)) return roi;
    auto axis = [](int start, int size, int start_step, int size_step, int minimum, int full, int& out_start,
                   int& out_size) {
        const int last_start = (full - minimum) / start_step * start_step;
        out_start = std::clamp(start / start_step * start_step, 0, std::max(0, last_start));
        // Rounded in 64 bits: a size near INT_MAX must not overflow.
        const long long rounded = (static_cast<long long>(size) + size_step / 2) / size_step * size_step;
        const int room = (full - out_start) / size_step * size_step;
        out_size = static_cast<int>(std::clamp<long long>(rounded, std::min(minimum, room), room));
    };
    Tarn::ROI out;
    axis(roi.x, roi.width, 8, 8, 64, width, out.x, out.width);
    axis(roi.y, roi.height, 2, 2, 64, height, out.y, out.height);
    return out;
}

int pattern_count(unsigned capture_mode) {
    switch (capture_mode) {
        case Tarn::CaptureMode_Fast: return 8;
        case Tarn::CaptureMode_Ultra: return 24;
        case Tarn::CaptureMode_Robust: return 16;
        case Tarn::CaptureMode_AntiInterReflection: return 20;
        case Tarn::CaptureMode_LineArrayShift: return 32;
        case Tarn::CaptureMode_SwingLineScan: return 64;
        default: return 12;
    }
}

}  // namespace tarnsim::cameras
