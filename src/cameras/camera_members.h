// What X1 and X2 share: the bindings of their members that take or return
// the same things. Each function converts nothing itself and holds no
// Python object while the library works: status tuples come from
// `status_tuple`, records are copied with the lock released.
#pragma once

#include <tuple>
#include <vector>

#include "binding/status.h"
#include "binding/text.h"
#include "binding/unlocked.h"
#include "binding/view_ledger.h"

namespace pytarn {

template <class Camera>
struct CameraMembers {
    using Options = typename Camera::CaptureOptions;
    using Transform = typename Camera::CustomTransformOptions;
    using Floats = std::vector<float>;

    // Destroy works on the handle inside the Python object: what the library
    // leaves there stays there. While views of the camera's maps live, the
    // camera is closed (so its device is free) and emptied in Python at once,
    // and the library destroys it when the last of those views goes.
    static void destroy(Camera& camera) {
        ViewLedger& ledger = ViewLedger::get();
        const LibraryObject object = library_object(camera);
        if (!ledger.viewed(object)) {
            ledger.release_unless_viewed(object, [&camera] { unlocked([&] { Camera::Destroy(camera); }); });
            return;
        }
        Camera handle = camera;
        unlocked([&] {
            if (camera.IsOpen()) camera.Close();
        });
        ledger.defer(object, [handle]() mutable { unlocked([&] { Camera::Destroy(handle); }); });
        camera = Camera();
    }

    // A map the camera owns: its views keep the camera's memory. The ledger
    // counts the getter while the library works, so a Destroy on another
    // thread meanwhile waits for it, and the map is tied to the camera before
    // the lock is let go again (no view of it can be taken untied). The
    // library gets a copy of the handle: that Destroy empties the Python
    // object's.
    template <class Map, Map (Camera::*Getter)()>
    static Map owned_map(Camera& camera) {
        ViewLedger& ledger = ViewLedger::get();
        const LibraryObject owner = library_object(camera);
        Camera handle = camera;
        ledger.begin_map_getter(owner);
        Map map;
        try {
            map = unlocked([&] { return (handle.*Getter)(); });
        } catch (...) {
            ledger.end_map_getter(LibraryObject(), owner);
            throw;
        }
        ledger.end_map_getter(library_object(map), owner);
        return map;
    }

    // The library gets a copy of the record, made with the lock released.
    template <bool (Camera::*Member)(Options const&)>
    static bool with_options_copy(Camera& camera, const Options& opts) {
        return unlocked([&] {
            const Options copy = opts;
            return (camera.*Member)(copy);
        });
    }

    // Capture2D's options overload. A call that omits the record gets the
    // default one, and the library would capture with the defaults and keep
    // them, silently replacing the settings the program loaded or captured
    // with. Such a call (recognised by the default record itself) goes to the
    // library's overload without options, which uses the current settings.
    template <class WithoutOptions, class WithOptions>
    static bool capture_2d(const Options& opts, const Options* defaults, WithoutOptions without, WithOptions with) {
        return &opts == defaults ? unlocked(without) : unlocked(with);
    }

    static bool set_custom_transformation(Camera& camera, const Transform& transform) {
        return unlocked([&] {
            const Transform copy = transform;
            return camera.SetCustomTransformation(copy);
        });
    }

    static std::tuple<bool, Transform> get_custom_transformation(Camera& camera) {
        return status_tuple([&](Transform& transform) { return camera.GetCustomTransformation(transform); },
                            Transform());
    }

    static std::tuple<bool, Tarn::Size> get_camera_resolution(Camera& camera) {
        return status_tuple([&](Tarn::Size& size) { return camera.GetCameraResolution(size); }, Tarn::Size());
    }

    static std::tuple<bool, float> get_projector_temperature(Camera& camera) {
        return status_tuple([&](float& celsius) { return camera.GetProjectorTemperature(celsius); }, 0.0f);
    }

    template <class T, bool (Camera::*Member)(T*, T*)>
    static std::tuple<bool, T, T> range(Camera& camera) {
        return status_tuple([&](T& min, T& max) { return (camera.*Member)(&min, &max); }, T(0), T(0));
    }

    static bool save_encoded_images_data(Camera& camera, const TextArg& directory) {
        return unlocked([&] { return camera.SaveEncodedImagesData(directory.c_str()); });
    }

    static bool auto_white_balance(Camera& camera, int frames, const Options& opts, const Tarn::ROI& roi) {
        return unlocked([&] { return camera.AutoWhiteBalance(frames, opts, roi); });
    }

    static std::tuple<bool, Options> load_capture_option_parameters(Camera& camera) {
        return status_tuple([&](Options& opts) { return camera.LoadCaptureOptionParameters(opts); }, Options());
    }

    // Record in, record out: the library works on a copy of `opts`; the
    // argument (or the default record) is never changed.
    template <bool (Camera::*Member)(Options&, Tarn::ROI const&)>
    static std::tuple<bool, Options> auto_setting(Camera& camera, const Options& opts, const Tarn::ROI& roi) {
        return status_tuple([&](Options& local) { return (camera.*Member)(local, roi); }, opts);
    }

    static std::tuple<bool, Options> auto_noise_removal_setting(Camera& camera, const Options& opts) {
        return status_tuple([&](Options& local) { return camera.GetAutoNoiseRemovalSetting(local); }, opts);
    }

    template <bool (Camera::*Member)(const char*)>
    static bool with_file(Camera& camera, const TextArg& filename) {
        return unlocked([&] { return (camera.*Member)(filename.c_str()); });
    }

    static std::tuple<bool, Tarn::ROIRange> get_roi_range(Camera& camera) {
        return status_tuple([&](Tarn::ROIRange& range) { return camera.GetRoiRange(range); }, Tarn::ROIRange());
    }

    static std::tuple<bool, Tarn::ProtectiveCoverStatus> get_protective_cover_status(Camera& camera) {
        return status_tuple([&](Tarn::ProtectiveCoverStatus& status) { return camera.GetProtectiveCoverStatus(status); },
                            Tarn::ProtectiveCoverStatus_Unknown);
    }

    // Calibration arrays: 16 values of a 4x4 matrix; 9 intrinsics and 5
    // distortion coefficients. The lists always have these lengths.
    static Floats identity_matrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
    static Floats zeros(std::size_t count) { return Floats(count, 0.0f); }
};

// The members every camera class binds the same way, one call per member so
// each class keeps its own registration order.
template <class Camera>
void def_open_close(py::class_<Camera>& type) {
    type.def("Open", &Camera::Open, unlocked_call())
        .def("IsOpen", &Camera::IsOpen, unlocked_call())
        .def("Close", &Camera::Close, unlocked_call())
        .def("IsValid", &Camera::IsValid, unlocked_call())
        .def("IsPhysicallyConnected", &Camera::IsPhysicallyConnected, unlocked_call());
}

template <class Camera>
void def_protective_cover(py::class_<Camera>& type) {
    type.def("OpenProtectiveCover", &Camera::OpenProtectiveCover, unlocked_call())
        .def("CloseProtectiveCover", &Camera::CloseProtectiveCover, unlocked_call())
        .def("ResetProtectiveCover", &Camera::ResetProtectiveCover, unlocked_call())
        .def("OpenProtectiveCoverAsync", &Camera::OpenProtectiveCoverAsync, unlocked_call())
        .def("CloseProtectiveCoverAsync", &Camera::CloseProtectiveCoverAsync, unlocked_call())
        .def("GetProtectiveCoverStatus", &CameraMembers<Camera>::get_protective_cover_status);
}

template <class Camera>
void def_settings_files(py::class_<Camera>& type) {
    using M = CameraMembers<Camera>;
    type.def("LoadSettingFromFile", &M::template with_file<&Camera::LoadSettingFromFile>)
        .def("SaveSettingToFile", &M::template with_file<&Camera::SaveSettingToFile>)
        .def("CheckRoi", &Camera::CheckRoi, unlocked_call())
        .def("AutoAdjustRoi", &Camera::AutoAdjustRoi, unlocked_call())
        .def("GetRoiRange", &M::get_roi_range);
}

// SaveCaptureOptionParameters to GetAutoNoiseRemovalSetting, in that order.
template <class Camera>
void def_capture_option_parameters(py::class_<Camera>& type, const py::object& default_options,
                                   const py::object& default_roi) {
    using M = CameraMembers<Camera>;
    type.def("SaveCaptureOptionParameters", &M::template with_options_copy<&Camera::SaveCaptureOptionParameters>)
        .def("LoadCaptureOptionParameters", &M::load_capture_option_parameters)
        .def("GetAutoCaptureSetting", &M::template auto_setting<&Camera::GetAutoCaptureSetting>,
             py::arg("opts") = default_options, py::arg("roi") = default_roi)
        .def("GetAutoHdrCaptureSetting", &M::template auto_setting<&Camera::GetAutoHdrCaptureSetting>,
             py::arg("opts") = default_options, py::arg("roi") = default_roi)
        .def("GetAutoNoiseRemovalSetting", &M::auto_noise_removal_setting);
}

}  // namespace pytarn
