// X2_CaptureOptions and X2_CustomTransformOptions: the dual-camera settings
// records. Instances own their record; attributes read and write it in place.
#include "module/registration.h"
#include "settings/shared_settings.h"

namespace pytarn {
namespace {

using Options = Tarn::X2::CaptureOptions;

// Same exposure range as X1: 3 to 100 inclusive. An index outside 0 to 2 is refused by the setter
// and reads as -1.
const HdrTable<Options, int> kExposureTimes{&Options::hdr_exposure_time_content, 3, 100};
// Gains from 0.0 to 20.0 are accepted. NaN and out-of-range values return False without writing.
const HdrTable<Options, float> kGains{&Options::hdr_gain_content, 0.0f, 20.0f};
// Brightness from 1 to 240, as on X1.
const HdrTable<Options, int> kProjectorBrightness{&Options::hdr_projector_brightness_content, 1, 240};
// X2 scan-times range is 1 to 8, wider than X1's. SetHDRScanTimesContent(2, 8) returns True here,
// while X1 would refuse 8 and keep the old entry.
const HdrTable<Options, int> kScanTimes{&Options::hdr_scan_times_content, 1, 8};

}  // namespace

// Exposes the X1 fields without truncate_z_min/max. It adds edge-noise reduction, correspond2d,
// point-cloud completion, projector colour and the line-scanner settings. The HDR tables are still
// reached only through the checked Get/Set pairs. roi's getter returns a reference into the
// record, so edits through it apply in place.
void register_X2_CaptureOptions(py::module_& m) {
    // As on X1, the default constructor runs without the interpreter lock. The field attributes
    // are ordinary pybind11 properties.
    py::class_<Options>(m, "X2_CaptureOptions")
        .def(py::init<>(), unlocked_call())
        .def_readwrite("transform_to_camera", &Options::transform_to_camera)
        .def_readwrite("projector_brightness", &Options::projector_brightness)
        .def_readwrite("calc_normal", &Options::calc_normal)
        .def_readwrite("calc_normal_radius", &Options::calc_normal_radius)
        .def_readwrite("light_contrast_threshold", &Options::light_contrast_threshold)
        .def_readwrite("edge_noise_reduction_threshold", &Options::edge_noise_reduction_threshold)
        .def_readwrite("use_auto_noise_removal", &Options::use_auto_noise_removal)
        .def_readwrite("noise_removal_distance", &Options::noise_removal_distance)
        .def_readwrite("noise_removal_point_number", &Options::noise_removal_point_number)
        .def_readwrite("exposure_time_2d", &Options::exposure_time_2d)
        .def_readwrite("exposure_time_3d", &Options::exposure_time_3d)
        .def_readwrite("gain_2d", &Options::gain_2d)
        .def_readwrite("gain_3d", &Options::gain_3d)
        .def_readwrite("hdr_exposure_times", &Options::hdr_exposure_times)
        .def_readwrite("use_projector_capturing_2d_image", &Options::use_projector_capturing_2d_image)
        .def_readwrite("correspond2d", &Options::correspond2d)
        .def_readwrite("smoothness", &Options::smoothness)
        .def_readwrite("downsample_distance", &Options::downsample_distance)
        .def_readwrite("scan_times", &Options::scan_times)
        .def_readwrite("use_auto_bilateral_filter", &Options::use_auto_bilateral_filter)
        .def_readwrite("bilateral_filter_kernal_size", &Options::bilateral_filter_kernal_size)
        .def_readwrite("bilateral_filter_depth_sigma", &Options::bilateral_filter_depth_sigma)
        .def_readwrite("bilateral_filter_space_sigma", &Options::bilateral_filter_space_sigma)
        .def_readwrite("line_scanner_scan_time_ms", &Options::line_scanner_scan_time_ms)
        .def_readwrite("line_scanner_exposure_time_us", &Options::line_scanner_exposure_time_us)
        .def_readwrite("line_scanner_min_distance", &Options::line_scanner_min_distance)
        .def_readwrite("line_scanner_max_distance", &Options::line_scanner_max_distance)
        .def_readwrite("line_scanner_laser_position", &Options::line_scanner_laser_position)
        .def_readwrite("line_scanner_brightness_threshold", &Options::line_scanner_brightness_threshold)
        .def_readwrite("reflection_filter_threshold", &Options::reflection_filter_threshold)
        .def_readwrite("smooth_sigma", &Options::smooth_sigma)
        .def_readwrite("roi", &Options::roi)
        .def_readwrite("enable_2d_in_capture", &Options::enable_2d_in_capture)
        .def_readwrite("pointcloud_completion", &Options::pointcloud_completion)
        .def("GetHDRExposureTimeContent", hdr_getter(kExposureTimes), unlocked_call())
        .def("SetHDRExposureTimeContent", hdr_setter(kExposureTimes), unlocked_call())
        .def("GetHDRGainContent", hdr_getter(kGains), unlocked_call())
        .def("SetHDRGainContent", hdr_setter(kGains), unlocked_call())
        .def("GetHDRProjectorBrightnessContent", hdr_getter(kProjectorBrightness), unlocked_call())
        .def("SetHDRProjectorBrightnessContent", hdr_setter(kProjectorBrightness), unlocked_call())
        // The scan-times pair keeps the interpreter lock, unlike the others.
        .def("SetHDRScanTimesContent", hdr_setter(kScanTimes))
        .def("GetHDRScanTimesContent", hdr_getter(kScanTimes))
        .def_readwrite("gamma_2d", &Options::gamma_2d)
        .def_readwrite("gamma_3d", &Options::gamma_3d)
        // Registered a second time on purpose: the property is replaced and
        // keeps its first place in the class dictionary.
        .def_readwrite("scan_times", &Options::scan_times)
        .def_readwrite("projector_color", &Options::projector_color)
        .def_readwrite("capture_mode", &Options::capture_mode)
        .def_readwrite("confidence_threshold", &Options::confidence_threshold);
}

// Shared template again. coordinate_select here takes X2CustomTransformCoordinate members, which
// include separate left, right and extra camera frames.
void register_X2_CustomTransformOptions(py::module_& m) {
    register_custom_transform_options<Tarn::X2::CustomTransformOptions>(m, "X2_CustomTransformOptions");
}

}  // namespace pytarn
