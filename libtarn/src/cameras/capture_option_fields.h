// The fields of X1 and X2 CaptureOptions: the one table of them. An entry
// gives a field's name (its key in settings files and stored options, and
// what messages call it), the field in the record, its limits, where a
// capture keeps it (a CaptureSettings member, or the record itself) and its
// key in the call journal, if it is journaled. What an option needs beyond
// its record field comes from here:
//   settings files and stored options write and read it (settings_files.cpp),
//   every capture checks it against its limits (check_option_fields; what
//     depends on the device, check_settings() adds),
//   settings_from() copies it into the CaptureSettings member that keeps it,
//   the call journal records it (api/options_journal.h).
//
// The table is a visit, in two forms:
//   fields(visitor, options) calls the visitor once a field with its name,
//   the field and its limits:
//     boolean(name, field)                integer(name, field, lo, hi)
//     real(name, field, lo, hi)           integers / reals(name, array, lo, hi)
//     choice(name, field, names)          roi(name, field)
//   described_fields(visitor, options) makes the same calls with the field's
//   OptionField (name, where it is kept, journal key) in place of its name.
#pragma once

#include <string>
#include <utility>

#include "Tarn/X1.h"
#include "Tarn/X2.h"
#include "cameras/capture_settings.h"
#include "cameras/option_limits.h"
#include "core/enum_names.h"
#include "core/failure.h"

namespace tarnsim::cameras {

// A field the capture reads from the record CaptureSettings keeps whole
// (x1 / x2) rather than from a member of its own.
struct FromRecord {};
constexpr FromRecord kFromRecord{};

// What the table says of a field besides its place in the record and its
// limits. `kept` is the CaptureSettings member that keeps the field, a
// function (CaptureSettings&, value) that keeps it, or kFromRecord.
template <class Kept>
struct OptionField {
    const char* name;
    Kept kept;
    const char* journal_key = nullptr;  // null: the journal leaves it out

    constexpr OptionField journaled() const { return {name, kept, name}; }
    constexpr OptionField journaled_as(const char* key) const { return {name, kept, key}; }
};

template <class Kept>
constexpr OptionField<Kept> field(const char* name, Kept kept) {
    return {name, kept};
}

// X1's transform_to_camera: true puts the points in its own camera's frame
// (resolved at capture: CameraID_NONE), false in the device's reference
// (left) frame.
inline void keep_x1_frame(CaptureSettings& s, bool own_camera) {
    s.frame = own_camera ? Tarn::CameraID_NONE : Tarn::CameraID_Left;
}

// The ROI's four values as integer fields, for visitors that take them one
// by one; the ROI is kept whole.
template <class V, class Roi>
void described_roi_fields(V& v, Roi& r) {
    v.integer(field("x", kFromRecord).journaled_as("roi_x"), r.x, 0, kRoiValueMax);
    v.integer(field("y", kFromRecord).journaled_as("roi_y"), r.y, 0, kRoiValueMax);
    v.integer(field("width", kFromRecord).journaled_as("roi_width"), r.width, 0, kRoiValueMax);
    v.integer(field("height", kFromRecord).journaled_as("roi_height"), r.height, 0, kRoiValueMax);
}

template <class V, class Options>
void described_common_fields(V& v, Options& o) {
    using S = CaptureSettings;
    v.boolean(field("calc_normal", &S::calc_normal).journaled(), o.calc_normal);
    v.boolean(field("use_auto_noise_removal", &S::auto_noise_removal), o.use_auto_noise_removal);
    v.real(field("noise_removal_distance", &S::noise_removal_distance), o.noise_removal_distance, 0.0,
           kNoiseRemovalDistanceMax);
    v.integer(field("noise_removal_point_number", &S::noise_removal_points), o.noise_removal_point_number, 0, 1 << 24);
    v.integer(field("light_contrast_threshold", &S::light_contrast_threshold), o.light_contrast_threshold, 0, 255);
    v.integer(field("exposure_time_2d", &S::exposure_2d).journaled(), o.exposure_time_2d, kExposureMin, kExposureMax);
    v.integer(field("exposure_time_3d", &S::exposure_3d).journaled(), o.exposure_time_3d, kExposureMin, kExposureMax);
    v.integer(field("projector_brightness", &S::brightness).journaled(), o.projector_brightness, 1, 255);
    v.real(field("gain_2d", &S::gain_2d), o.gain_2d, kGainMin, kGainMax);
    v.real(field("gain_3d", &S::gain_3d), o.gain_3d, kGainMin, kGainMax);
    v.integer(field("hdr_exposure_times", &S::hdr_times).journaled(), o.hdr_exposure_times, 0, 3);
    v.integers(field("hdr_exposure_time_content", &S::hdr_exposure), o.hdr_exposure_time_content, kExposureMin,
               kExposureMax);
    v.reals(field("hdr_gain_content", &S::hdr_gain), o.hdr_gain_content, kGainMin, kGainMax);
    v.integers(field("hdr_scan_times_content", &S::hdr_scan_times), o.hdr_scan_times_content, 1, 16);
    v.integers(field("hdr_projector_brightness_content", &S::hdr_brightness), o.hdr_projector_brightness_content, 1,
               255);
    v.integer(field("calc_normal_radius", &S::calc_normal_radius), o.calc_normal_radius, 1, 64);
    v.real(field("gamma_2d", &S::gamma_2d), o.gamma_2d, kGammaMin, kGammaMax);
    v.real(field("gamma_3d", &S::gamma_3d), o.gamma_3d, kGammaMin, kGammaMax);
    v.boolean(field("use_projector_capturing_2d_image", &S::projector_for_2d), o.use_projector_capturing_2d_image);
    v.choice(field("smoothness", &S::smoothness), o.smoothness, smoothness_names());
    v.real(field("downsample_distance", &S::downsample_distance), o.downsample_distance, 0.0, 1000.0);
    v.choice(field("capture_mode", &S::capture_mode).journaled(), o.capture_mode, capture_mode_names());
    v.real(field("confidence_threshold", &S::confidence_threshold), o.confidence_threshold, 0.0, 1.0);
    v.roi(field("roi", &S::roi).journaled(), o.roi);
    v.integer(field("bilateral_filter_kernal_size", &S::bilateral_kernel), o.bilateral_filter_kernal_size, 0, 31);
    v.real(field("bilateral_filter_depth_sigma", &S::bilateral_depth_sigma), o.bilateral_filter_depth_sigma, 0.0,
           1000.0);
    v.real(field("bilateral_filter_space_sigma", &S::bilateral_space_sigma), o.bilateral_filter_space_sigma, 0.0,
           1000.0);
    v.integer(field("scan_times", &S::scan_times).journaled(), o.scan_times, 1, 16);
    v.boolean(field("use_auto_bilateral_filter", &S::auto_bilateral), o.use_auto_bilateral_filter);
    v.integer(field("reflection_filter_threshold", &S::reflection_filter_threshold), o.reflection_filter_threshold,
              0, 255);
    v.real(field("smooth_sigma", &S::smooth_sigma), o.smooth_sigma, 0.0, 100.0);
    v.boolean(field("enable_2d_in_capture", &S::enable_2d), o.enable_2d_in_capture);
}

template <class V>
void described_fields(V& v, Tarn::X1::CaptureOptions& o) {
    using S = CaptureSettings;
    described_common_fields(v, o);
    v.boolean(field("transform_to_camera", &keep_x1_frame).journaled(), o.transform_to_camera);
    v.integer(field("filter_range", &S::filter_range), o.filter_range, 0, 100);
    v.integer(field("phase_filter_range", &S::phase_filter_range), o.phase_filter_range, 0, 100);
    v.real(field("truncate_z_min", &S::truncate_z_min), o.truncate_z_min, -1e6, 1e6);
    v.real(field("truncate_z_max", &S::truncate_z_max), o.truncate_z_max, -1e6, 1e6);
}

template <class V>
void described_fields(V& v, Tarn::X2::CaptureOptions& o) {
    using S = CaptureSettings;
    described_common_fields(v, o);
    v.choice(field("transform_to_camera", &S::frame).journaled(), o.transform_to_camera, single_camera_names());
    v.choice(field("projector_color", &S::projector_color), o.projector_color, option_projector_color_names());
    v.integer(field("edge_noise_reduction_threshold", &S::edge_noise_reduction), o.edge_noise_reduction_threshold, 0,
              255);
    v.integer(field("line_scanner_scan_time_ms", kFromRecord), o.line_scanner_scan_time_ms, 1, 600000);
    v.integer(field("line_scanner_exposure_time_us", kFromRecord), o.line_scanner_exposure_time_us, 1, 1000000);
    v.integer(field("line_scanner_min_distance", kFromRecord), o.line_scanner_min_distance, 0, 100000);
    v.integer(field("line_scanner_max_distance", kFromRecord), o.line_scanner_max_distance, 0, 100000);
    v.boolean(field("correspond2d", &S::correspond2d), o.correspond2d);
    v.integer(field("line_scanner_laser_position", kFromRecord), o.line_scanner_laser_position, 0, 65535);
    v.boolean(field("pointcloud_completion", &S::completion), o.pointcloud_completion);
    v.integer(field("line_scanner_brightness_threshold", kFromRecord), o.line_scanner_brightness_threshold, 0, 255);
}

// Hands a visitor of names each field's name alone: fields() and
// roi_fields() are the table seen so.
template <class V>
struct ByName {
    V& v;
    template <class Field, class... Rest>
    void boolean(const Field& f, Rest&&... rest) { v.boolean(f.name, std::forward<Rest>(rest)...); }
    template <class Field, class... Rest>
    void integer(const Field& f, Rest&&... rest) { v.integer(f.name, std::forward<Rest>(rest)...); }
    template <class Field, class... Rest>
    void real(const Field& f, Rest&&... rest) { v.real(f.name, std::forward<Rest>(rest)...); }
    template <class Field, class... Rest>
    void integers(const Field& f, Rest&&... rest) { v.integers(f.name, std::forward<Rest>(rest)...); }
    template <class Field, class... Rest>
    void reals(const Field& f, Rest&&... rest) { v.reals(f.name, std::forward<Rest>(rest)...); }
    template <class Field, class... Rest>
    void choice(const Field& f, Rest&&... rest) { v.choice(f.name, std::forward<Rest>(rest)...); }
    template <class Field, class... Rest>
    void roi(const Field& f, Rest&&... rest) { v.roi(f.name, std::forward<Rest>(rest)...); }
};

template <class V, class Roi>
void roi_fields(V& v, Roi& r) {
    ByName<V> by_name{v};
    described_roi_fields(by_name, r);
}

template <class V, class Options>
void fields(V& v, Options& o) {
    ByName<V> by_name{v};
    described_fields(by_name, o);
}

// Whether every field of `opts` keeps its limits; else InvalidArgument
// naming the first that does not ("scan_times 17 is outside 1..16"). So
// options a camera accepts can always be saved and loaded again.
Status check_option_fields(const Tarn::X1::CaptureOptions& opts);
Status check_option_fields(const Tarn::X2::CaptureOptions& opts);

}  // namespace tarnsim::cameras
