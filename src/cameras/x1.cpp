// X1: a device in single-camera mode, the projector and one camera.
#include "cameras/camera_members.h"
#include "module/registration.h"

namespace pytarn {

// Binds Tarn::X1 as the Python class X1, with CameraMembers<X1> (M) supplying the shared wrappers.
// Members are added in the order below, which is also the order in which pybind11 tries same-named
// overloads.
void register_X1(py::module_& m) {
    using Tarn::X1;
    using M = CameraMembers<X1>;
    using Options = X1::CaptureOptions;

    // Defaults are built once; every call that omits the argument gets them.
    const py::object default_options = py::cast(Options());
    // The Capture2D default keeps default_options alive through py::arg, so the pointer the lambda
    // takes to its C++ record stays valid after this function returns.
    const py::object default_roi = py::cast(Tarn::ROI());

    py::class_<X1> type(m, "X1");
    // unlocked_call releases the interpreter lock around the library call; Destroy and the M::
    // wrappers are registered without it. Create's camid defaults to CameraID_0.
    type.def(py::init<>(), unlocked_call())
        .def_static("Create", &X1::Create, unlocked_call(), py::arg("device"), py::arg("camid") = Tarn::CameraID_0)
        .def_static("Destroy", &M::destroy);
    def_open_close(type);
    // The record-taking form is registered first, so pybind11 tries it before the no-argument
    // member.
    type.def("Capture", &M::with_options_copy<&X1::Capture>)
        .def("Capture", static_cast<bool (X1::*)()>(&X1::Capture), unlocked_call())
        // The library reads the caller's own record. Without one, the call
        // captures with the camera's current settings (see capture_2d); the
        // second overload is kept for its signature.
        .def("Capture2D",
             [defaults = &default_options.cast<const Options&>()](X1& camera, const Options& opts) {
                 // The first callable captures with no record and the second passes opts. Both
                 // hold camera and opts by reference, which holds because capture_2d runs them
                 // within this call.
                 return M::capture_2d(opts, defaults, [&] { return camera.Capture2D(); },
                                      [&] { return camera.Capture2D(opts); });
             },
             py::arg("opts") = default_options)
        .def("Capture2D", static_cast<bool (X1::*)()>(&X1::Capture2D), unlocked_call())
        .def("SetBandwidth", &X1::SetBandwidth, unlocked_call())
        .def("SetCustomTransformation", &M::set_custom_transformation)
        .def("GetCustomTransformation", &M::get_custom_transformation)
        .def("GetCameraResolution", &M::get_camera_resolution)
        .def("GetProjectorTemperature", &M::get_projector_temperature)
        .def("GetImage", &X1::GetImage, unlocked_call())
        .def("GetExposureTimeRange", &M::range<int, &X1::GetExposureTimeRange>)
        .def("GetGainRange", &M::range<float, &X1::GetGainRange>)
        .def("GetGammaRange", &M::range<float, &X1::GetGammaRange>)
        .def("GetCameraTemperature",
             [](X1& camera, Tarn::CameraTempSelector selector) {
                 // status_tuple starts the output at 0.0f, the value returned if the library
                 // leaves it unwritten. Here celsius is filled by reference, while the balance
                 // getters below take pointers.
                 return status_tuple([&](float& celsius) { return camera.GetCameraTemperature(selector, celsius); },
                                     0.0f);
             })
        .def("GetDepthMap", &M::owned_map<Tarn::DepthMap, &X1::GetDepthMap>)
        .def("GetPointMap", &X1::GetPointMap, unlocked_call())
        .def("GetConfidenceMap", &M::owned_map<Tarn::ConfidenceMap, &X1::GetConfidenceMap>)
        .def("SaveEncodedImagesData", &M::save_encoded_images_data)
        .def("SetBalanceRatio", &X1::SetBalanceRatio, unlocked_call())
        .def("GetBalanceRatio",
             [](X1& camera, Tarn::BalanceSelector selector) {
                 return status_tuple([&](float& ratio) { return camera.GetBalanceRatio(selector, &ratio); }, 0.0f);
             })
        .def("GetBalanceRange",
             [](X1& camera, Tarn::BalanceSelector selector) {
                 return status_tuple(
                     [&](float& min, float& max) { return camera.GetBalanceRange(selector, &min, &max); }, 0.0f,
                     0.0f);
             })
        .def("AutoWhiteBalance", &M::auto_white_balance)
        // Unwritten, the matrix reads as the identity.
        .def("GetExtrinsicMatrix",
             [](X1& camera) {
                 return status_tuple([&](M::Floats& matrix) { return camera.GetExtrinsicMatrix(matrix.data()); },
                                     M::identity_matrix());
             })
        .def("GetIntrinsicParameters", [](X1& camera) {
            return status_tuple(
                [&](M::Floats& intrinsics, M::Floats& distortion) {
                    // Written through raw pointers, so the vectors are sized first: 9 intrinsic
                    // and 5 distortion values, zero until written.
                    return camera.GetIntrinsicParameters(intrinsics.data(), distortion.data());
                },
                M::zeros(9), M::zeros(5));
        });
    // Gets the same default objects, so omitted arguments of the members it adds share the records
    // built above.
    def_capture_option_parameters(type, default_options, default_roi);
    def_settings_files(type);
    def_protective_cover(type);
}

}  // namespace pytarn
