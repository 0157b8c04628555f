// The fields of X1 and X2 CaptureOptions with their limits: the one table of
// them. The settings files write and read the options through it, the stored
// options too, and every capture checks its options against it
// (check_option_fields); what depends on the device (the capture modes it
// offers, the ROI on its sensor) check_settings() adds.
//
// The table is a visit: fields(visitor, options) calls the visitor once a
// field, with its name, the field and its limits:
//   boolean(name, field)                integer(name, field, lo, hi)
//   real(name, field, lo, hi)           integers / reals(name, array, lo, hi)
//   choice(name, field, names)          roi(name, field)
#pragma once

#include <string>

#include "Tarn/X1.h"
#include "Tarn/X2.h"
#include "core/enum_names.h"
#include "core/failure.h"

namespace tarnsim::cameras {

// Also what GetExposureTimeRange / GetGainRange / GetGammaRange report.
constexpr int kExposureMin = 3, kExposureMax = 100;  // ms
constexpr float kGainMin = 0.0f, kGainMax = 20.0f;   // dB
constexpr float kGammaMin = 0.25f, kGammaMax = 4.0f;
// White balance ratios (not an option field, but kept in settings files).
constexpr float kBalanceMin = 0.5f, kBalanceMax = 4.0f;

// Also what AutoNoiseRemovalSetting may propose, mm.
constexpr double kNoiseRemovalDistanceMax = 1000.0;

// The ROI's x, y, width and height (what depends on the sensor:
// check_roi_geometry).
constexpr long long kRoiValueMax = 1 << 20;

// The ROI's four values as integer fields, for visitors that take them one
// by one.
template <class V, class Roi>
void roi_fields(V& v, Roi& r) {
    v.integer("x", r.x, 0, kRoiValueMax);
    v.integer("y", r.y, 0, kRoiValueMax);
    v.integer("width", r.width, 0, kRoiValueMax);
    v.integer("height", r.height, 0, kRoiValueMax);
}

template <class V, class Options>
void common_fields(V& v, Options& o) {
    v.boolean("calc_normal", o.calc_normal);
    v.boolean("use_auto_noise_removal", o.use_auto_noise_removal);
    v.real("noise_removal_distance", o.noise_removal_distance, 0.0, kNoiseRemovalDistanceMax);
    v.integer("noise_removal_point_number", o.noise_removal_point_number, 0, 1 << 24);
    v.integer("light_contrast_threshold", o.light_contrast_threshold, 0, 255);
    v.integer("exposure_time_2d", o.exposure_time_2d, kExposureMin, kExposureMax);
    v.integer("exposure_time_3d", o.exposure_time_3d, kExposureMin, kExposureMax);
    v.integer("projector_brightness", o.projector_brightness, 1, 255);
    v.real("gain_2d", o.gain_2d, kGainMin, kGainMax);
    v.real("gain_3d", o.gain_3d, kGainMin, kGainMax);
    v.integer("hdr_exposure_times", o.hdr_exposure_times, 0, 3);
    v.integers("hdr_exposure_time_content", o.hdr_exposure_time_content, kExposureMin, kExposureMax);
    v.reals("hdr_gain_content", o.hdr_gain_content, kGainMin, kGainMax);
    v.integers("hdr_scan_times_content", o.hdr_scan_times_content, 1, 16);
    v.integers("hdr_projector_brightness_content", o.hdr_projector_brightness_content, 1, 255);
    v.integer("calc_normal_radius", o.calc_normal_radius, 1, 64);
    v.real("gamma_2d", o.gamma_2d, kGammaMin, kGammaMax);
    v.real("gamma_3d", o.gamma_3d, kGammaMin, kGammaMax);
    v.boolean("use_projector_capturing_2d_image", o.use_projector_capturing_2d_image);
    v.choice("smoothness", o.smoothness, smoothness_names());
    v.real("downsample_distance", o.downsample_distance, 0.0, 1000.0);
    v.choice("capture_mode", o.capture_mode, capture_mode_names());
    v.real("confidence_threshold", o.confidence_threshold, 0.0, 1.0);
    v.roi("roi", o.roi);
    v.integer("bilateral_filter_kernal_size", o.bilateral_filter_kernal_size, 0, 31);
    v.real("bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma, 0.0, 1000.0);
    v.real("bilateral_filter_space_sigma", o.bilateral_filter_space_sigma, 0.0, 1000.0);
    v.integer("scan_times", o.scan_times, 1, 16);
    v.boolean("use_auto_bilateral_filter", o.use_auto_bilateral_filter);
    v.integer("reflection_filter_threshold", o.reflection_filter_threshold, 0, 255);
    v.real("smooth_sigma", o.smooth_sigma, 0.0, 100.0);
    v.boolean("enable_2d_in_capture", o.enable_2d_in_capture);
}

template <class V>
void fields(V& v, Tarn::X1::CaptureOptions& o) {
    common_fields(v, o);
    v.boolean("transform_to_camera", o.transform_to_camera);
    v.integer("filter_range", o.filter_range, 0, 100);
    v.integer("phase_filter_range", o.phase_filter_range, 0, 100);
    v.real("truncate_z_min", o.truncate_z_min, -1e6, 1e6);
    v.real("truncate_z_max", o.truncate_z_max, -1e6, 1e6);
}

template <class V>
void fields(V& v, Tarn::X2::CaptureOptions& o) {
    common_fields(v, o);
    v.choice("transform_to_camera", o.transform_to_camera, single_camera_names());
    v.choice("projector_color", o.projector_color, option_projector_color_names());
    v.integer("edge_noise_reduction_threshold", o.edge_noise_reduction_threshold, 0, 255);
    v.integer("line_scanner_scan_time_ms", o.line_scanner_scan_time_ms, 1, 600000);
    v.integer("line_scanner_exposure_time_us", o.line_scanner_exposure_time_us, 1, 1000000);
    v.integer("line_scanner_min_distance", o.line_scanner_min_distance, 0, 100000);
    v.integer("line_scanner_max_distance", o.line_scanner_max_distance, 0, 100000);
    v.boolean("correspond2d", o.correspond2d);
    v.integer("line_scanner_laser_position", o.line_scanner_laser_position, 0, 65535);
    v.boolean("pointcloud_completion", o.pointcloud_completion);
    v.integer("line_scanner_brightness_threshold", o.line_scanner_brightness_threshold, 0, 255);
}

// Whether every field of `opts` keeps its limits; else InvalidArgument
// naming the first that does not ("scan_times 17 is outside 1..16"). So
// options a camera accepts can always be saved and loaded again.
Status check_option_fields(const Tarn::X1::CaptureOptions& opts);
Status check_option_fields(const Tarn::X2::CaptureOptions& opts);

}  // namespace tarnsim::cameras
