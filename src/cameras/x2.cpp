// X2: a device in dual-camera mode, the projector and two cameras. Members
// that concern one camera take a CameraID first.
#include "cameras/camera_members.h"
#include "module/registration.h"

namespace pytarn {

// Binds Tarn::X2 as the Python class X2. As in X1, members are added in the order pybind11 tries
// same-named overloads, but Create takes only the device and per-camera members take a
// Tarn::CameraID.
void register_X2(py::module_& m) {
    using Tarn::X2;
    using M = CameraMembers<X2>;
    using Options = X2::CaptureOptions;

    // Defaults are built once; every call that omits the argument gets them.
    const py::object default_options = py::cast(Options());
    // default_roi goes only to def_capture_option_parameters. default_options is also the
    // Capture2D default, which keeps it alive for the pointer the lambda holds.
    const py::object default_roi = py::cast(Tarn::ROI());

    py::class_<X2> type(m, "X2");
    type.def(py::init<>(), unlocked_call())
        .def_static("Create", &X2::Create, unlocked_call(), py::arg("device"))
        .def_static("Destroy", &M::destroy);
    def_open_close(type);
    // For Capture and StartFixedLineScan the record-taking wrapper comes first. For
    // GetFixedLineScanPointMap the form returning a new PointMap is tried first, and a call
    // passing a PointMap falls through to the form that fills it and returns a bool.
    type.def("Capture", &M::with_options_copy<&X2::Capture>)
        .def("Capture", static_cast<bool (X2::*)()>(&X2::Capture), unlocked_call())
        .def("StartFixedLineScan", &M::with_options_copy<&X2::StartFixedLineScan>)
        .def("StartFixedLineScan", static_cast<bool (X2::*)()>(&X2::StartFixedLineScan), unlocked_call())
        .def("GetFixedLineScanPointMap", static_cast<Tarn::PointMap (X2::*)()>(&X2::GetFixedLineScanPointMap),
             unlocked_call())
        // Writes through the caller's own PointMap handle.
        .def("GetFixedLineScanPointMap", static_cast<bool (X2::*)(Tarn::PointMap&)>(&X2::GetFixedLineScanPointMap),
             unlocked_call())
        .def("StopFixedLineScan", &X2::StopFixedLineScan, unlocked_call())
        // Without a record, the camera's current settings (see capture_2d).
        .def("Capture2D",
             [defaults = &default_options.cast<const Options&>()](X2& camera, Tarn::CameraID cid,
                                                                   const Options& opts) {
                 // cid is required and comes before opts. The first callable captures with camera
                 // cid's current settings and the second passes opts; both run inside capture_2d
                 // while the references they hold are live.
                 return M::capture_2d(opts, defaults, [&] { return camera.Capture2D(cid); },
                                      [&] { return camera.Capture2D(cid, opts); });
             },
             py::arg("cid"), py::arg("opts") = default_options)
        .def("Capture2D", static_cast<bool (X2::*)(Tarn::CameraID)>(&X2::Capture2D), unlocked_call(),
             py::arg("cid"))
        .def("SetBandwidth", &X2::SetBandwidth, unlocked_call())
        .def("SetCustomTransformation", &M::set_custom_transformation)
        .def("GetCustomTransformation", &M::get_custom_transformation)
        .def("GetCameraResolution", &M::get_camera_resolution)
        .def("GetProjectorTemperature", &M::get_projector_temperature)
        .def("GetImage", &X2::GetImage, unlocked_call())
        .def("GetPointMap", &X2::GetPointMap, unlocked_call())
        .def("GetConfidenceMap", &M::owned_map<Tarn::ConfidenceMap, &X2::GetConfidenceMap>)
        .def("GetCorrespondMap", &M::owned_map<Tarn::CorrespondMap, &X2::GetCorrespondMap>)
        .def("SaveEncodedImagesData", &M::save_encoded_images_data)
        .def("GetDepthMap", &M::owned_map<Tarn::DepthMap, &X2::GetDepthMap>)
        .def("AutoWhiteBalance", &M::auto_white_balance)
        // Unwritten, the matrix reads as zeros.
        .def("GetExtrinsicMatrix",
             [](X2& camera, Tarn::CameraID id) {
                 // Starts at zeros(16), so an unwritten X2 matrix reads as all zeros, unlike X1's
                 // identity.
                 return status_tuple([&](M::Floats& matrix) { return camera.GetExtrinsicMatrix(id, matrix.data()); },
                                     M::zeros(16));
             })
        .def("GetIntrinsicParameters",
             [](X2& camera, Tarn::CameraID id) {
                 return status_tuple(
                     [&](M::Floats& intrinsics, M::Floats& distortion) {
                         // id picks the camera whose parameters fill the 9 intrinsic and 5
                         // distortion floats allocated here, which stay zero where unwritten.
                         return camera.GetIntrinsicParameters(id, intrinsics.data(), distortion.data());
                     },
                     M::zeros(9), M::zeros(5));
             })
        .def("GetExposureTimeRange", &M::range<int, &X2::GetExposureTimeRange>)
        .def("GetGainRange", &M::range<float, &X2::GetGainRange>)
        .def("GetGammaRange", &M::range<float, &X2::GetGammaRange>)
        .def("GetCameraTemperature", [](X2& camera, Tarn::CameraID id, Tarn::CameraTempSelector selector) {
            // Temperature is per camera and per selector, and 0.0f is returned if celsius is left
            // unwritten. This closes the chain, so the helper members below follow it.
            return status_tuple([&](float& celsius) { return camera.GetCameraTemperature(id, selector, celsius); },
                                0.0f);
        });
    // The shared helpers take the same default objects as Capture2D, so omitted arguments of their
    // members use the records built above.
    def_capture_option_parameters(type, default_options, default_roi);
    def_settings_files(type);
    def_protective_cover(type);
}

}  // namespace pytarn
