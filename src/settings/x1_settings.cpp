// X1_CaptureOptions and X1_CustomTransformOptions: the single-camera settings
// records. Instances own their record; attributes read and write it in place.
#include "module/registration.h"
#include "settings/shared_settings.h"

namespace pytarn {
namespace {

using Options = Tarn::X1::CaptureOptions;

// Exposure table setter range is 3 to 100 inclusive. SetHDRExposureTimeContent(0, 3) stores and
// returns True. (0, 2) and (3, 50) return False and leave the record alone.
// GetHDRExposureTimeContent(3) returns -1.
const HdrTable<Options, int> kExposureTimes{&Options::hdr_exposure_time_content, 3, 100};
// A float table. Values from 0.0 to 20.0 are accepted, and NaN fails the range test. The getter
// returns -1.0 for an index outside 0 to 2.
const HdrTable<Options, float> kGains{&Options::hdr_gain_content, 0.0f, 20.0f};
// X1 accepts 2 to 4 scans per HDR entry, a narrower range than X2's 1 to 8.
const HdrTable<Options, int> kScanTimes{&Options::hdr_scan_times_content, 2, 4};
// Brightness entries are accepted from 1 to 240 inclusive.
const HdrTable<Options, int> kProjectorBrightness{&Options::hdr_projector_brightness_content, 1, 240};

}  // namespace

// The HDR tables are reached only through the Get/Set method pairs, which check index and range.
// The plain fields are attributes. roi, capture_mode and smoothness need their own types
// registered for conversion. Because the roi getter returns a reference tied to the options
// object, opts.roi.width = 100 changes the record itself.
void register_X1_CaptureOptions(py::module_& m) {
    // Every Get/Set pair below runs without the interpreter lock. The lambdas capture their table
    // by value, so each method keeps its own copy of the limits.
    py::class_<Options>(m, "X1_CaptureOptions")
        .def(py::init<>(), unlocked_call())
        .def_readwrite("calc_normal", &Options::calc_normal)
        .def_readwrite("calc_normal_radius", &Options::calc_normal_radius)
        .def_readwrite("light_contrast_threshold", &Options::light_contrast_threshold)
        .def_readwrite("transform_to_camera", &Options::transform_to_camera)
        .def_readwrite("filter_range", &Options::filter_range)
        .def_readwrite("use_auto_noise_removal", &Options::use_auto_noise_removal)
        .def_readwrite("noise_removal_distance", &Options::noise_removal_distance)
        .def_readwrite("noise_removal_point_number", &Options::noise_removal_point_number)
        .def_readwrite("phase_filter_range", &Options::phase_filter_range)
        .def_readwrite("projector_brightness", &Options::projector_brightness)
        .def_readwrite("exposure_time_2d", &Options::exposure_time_2d)
        .def_readwrite("exposure_time_3d", &Options::exposure_time_3d)
        .def_readwrite("gain_2d", &Options::gain_2d)
        .def_readwrite("gain_3d", &Options::gain_3d)
        .def_readwrite("gamma_2d", &Options::gamma_2d)
        .def_readwrite("gamma_3d", &Options::gamma_3d)
        .def_readwrite("hdr_exposure_times", &Options::hdr_exposure_times)
        .def_readwrite("use_projector_capturing_2d_image", &Options::use_projector_capturing_2d_image)
        .def_readwrite("smoothness", &Options::smoothness)
        .def_readwrite("downsample_distance", &Options::downsample_distance)
        .def_readwrite("scan_times", &Options::scan_times)
        .def_readwrite("truncate_z_min", &Options::truncate_z_min)
        .def_readwrite("truncate_z_max", &Options::truncate_z_max)
        .def_readwrite("use_auto_bilateral_filter", &Options::use_auto_bilateral_filter)
        .def_readwrite("bilateral_filter_kernal_size", &Options::bilateral_filter_kernal_size)
        .def_readwrite("bilateral_filter_depth_sigma", &Options::bilateral_filter_depth_sigma)
        .def_readwrite("bilateral_filter_space_sigma", &Options::bilateral_filter_space_sigma)
        .def_readwrite("reflection_filter_threshold", &Options::reflection_filter_threshold)
        .def_readwrite("smooth_sigma", &Options::smooth_sigma)
        .def_readwrite("enable_2d_in_capture", &Options::enable_2d_in_capture)
        .def("GetHDRExposureTimeContent", hdr_getter(kExposureTimes), unlocked_call())
        .def("SetHDRExposureTimeContent", hdr_setter(kExposureTimes), unlocked_call())
        .def("GetHDRGainContent", hdr_getter(kGains), unlocked_call())
        .def("SetHDRGainContent", hdr_setter(kGains), unlocked_call())
        .def("GetHDRScanTimesContent", hdr_getter(kScanTimes), unlocked_call())
        .def("SetHDRScanTimesContent", hdr_setter(kScanTimes), unlocked_call())
        .def("GetHDRProjectorBrightnessContent", hdr_getter(kProjectorBrightness), unlocked_call())
        .def("SetHDRProjectorBrightnessContent", hdr_setter(kProjectorBrightness), unlocked_call())
        .def_readwrite("capture_mode", &Options::capture_mode)
        .def_readwrite("confidence_threshold", &Options::confidence_threshold)
        .def_readwrite("roi", &Options::roi);
}

// Uses the shared template. coordinate_select takes X1CustomTransformCoordinate members, and
// SetTransform needs at least 16 values.
void register_X1_CustomTransformOptions(py::module_& m) {
    register_custom_transform_options<Tarn::X1::CustomTransformOptions>(m, "X1_CustomTransformOptions");
}

}  // namespace pytarn
