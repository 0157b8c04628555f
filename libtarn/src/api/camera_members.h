// The members of Tarn::X1 and Tarn::X2. Each is one run() of the member's
// operation whose body is a shared camera call (cameras/camera_calls.h); the
// camera's handle is journaled first, then the member's arguments. X2's
// members that name one of its cameras take it first and journal it after
// the handle; X1 has a single camera (CameraID_NONE) and journals none.
//
// The members both classes have alike are written once here, as templates
// over the class: x1.cpp and x2.cpp define them as one-line calls
// (`bool X1::Open() { return camera_members::Open(*this); }`) and write out
// only the members of their own.
#pragma once

#include <utility>

#include "Tarn/X1.h"
#include "Tarn/X2.h"
#include "api/options_journal.h"
#include "cameras/camera_calls.h"
#include "core/operation.h"

namespace tarnsim {

// Binds an operation id, the camera mode and a reference to the handle. The handle is held by
// reference, so a CameraMember must be used while the camera it came from is alive; every use
// below runs it at once.
struct CameraMember {
    OperationId id;
    cameras::Mode mode;
    const Tarn::HandleValue& handle;

    // `body` is called with the cameras::Call of this member.
    template <class Failed, class Journal, class Body>
    auto run(ScriptedFailure scripted, const Failed& failed, Journal&& journal, Body&& body) const {
        // The first lambda writes the journal and the second is the body. Both capture by
        // reference, which is sound only because tarnsim::run is called synchronously here.
        return tarnsim::run(
            id, scripted, failed,
            [&](Operation& op) {
                // The handle goes first, so the member's own arguments follow it in every journal.
                op.arg("handle", handle);
                journal(op);
            },
            [&] { return body(cameras::Call{operation_name(id), mode, handle}); });
    }

    // Picks ScriptedFailure::SkipsBody; members that have out-values go through
    // run_writing_outputs instead.
    template <class Failed, class Journal, class Body>
    auto run(const Failed& failed, Journal&& journal, Body&& body) const {
        return run(ScriptedFailure::SkipsBody, failed, std::forward<Journal>(journal), std::forward<Body>(body));
    }

    // For the members with out-values: TARNSIM_FAIL still writes them.
    template <class Failed, class Journal, class Body>
    auto run_writing_outputs(const Failed& failed, Journal&& journal, Body&& body) const {
        // Same as run, with ScriptedFailure::WritesOutputs in place of SkipsBody.
        return run(ScriptedFailure::WritesOutputs, failed, std::forward<Journal>(journal), std::forward<Body>(body));
    }
};

// The members both classes have, in the order of TARN_CAMERA_MEMBERS.
enum class SharedMember : unsigned short {
// Each entry becomes an enumerator, so values count up from 0 in macro order and work as offsets
// into each class's block of operation ids.
#define TARN_SHARED_MEMBER(member) member,
    TARN_CAMERA_MEMBERS(TARN_SHARED_MEMBER)
#undef TARN_SHARED_MEMBER
};

// Only declared, so member() or the templates used with any class other than X1 or X2 fail to
// compile.
template <class Camera>
struct CameraClass;
template <>
struct CameraClass<Tarn::X1> {
    static constexpr cameras::Mode mode = cameras::Mode::X1;
    // The id that SharedMember offsets are added to for X1.
    static constexpr OperationId first = OperationId::X1_Create;  // of the shared members
};
template <>
struct CameraClass<Tarn::X2> {
    static constexpr cameras::Mode mode = cameras::Mode::X2;
    static constexpr OperationId first = OperationId::X2_Create;
};

// Adds the member's ordinal to the class's first id: if GetImage were the tenth entry (value 9),
// X1's id would be X1_Create + 9.
constexpr OperationId shared_operation(OperationId first, SharedMember member) {
    return OperationId(static_cast<unsigned>(first) + static_cast<unsigned>(member));
}
// Checks the last shared member for both classes, so an id added to or dropped from either block
// of OperationId entries shifts that member and fails here.
static_assert(shared_operation(OperationId::X1_Create, SharedMember::GetProtectiveCoverStatus) ==
                      OperationId::X1_GetProtectiveCoverStatus &&
                  shared_operation(OperationId::X2_Create, SharedMember::GetProtectiveCoverStatus) ==
                      OperationId::X2_GetProtectiveCoverStatus,
              "the shared members of each class are listed together, in one order");

// For members a class has alone, which are named by their own OperationId rather than by
// SharedMember.
template <class Camera>
CameraMember member(const Camera& camera, OperationId id) {
    return {id, CameraClass<Camera>::mode, camera};
}

template <class Camera>
CameraMember member(const Camera& camera, SharedMember shared) {
    // Translates a SharedMember into this class's OperationId, then builds the member as above.
    return member(camera, shared_operation(CameraClass<Camera>::first, shared));
}

// A map the camera owns, as the handle type of its kind.
template <class Map>
Map map_handle(const Tarn::HandleValue& handle) {
    // Default-constructs the map and overwrites its HandleValue base, so the result names the same
    // handle the camera holds.
    Map map;
    static_cast<Tarn::HandleValue&>(map) = handle;
    return map;
}
// The same for a handle that may not have been made.
template <class Map>
Expected<Map> map_handle(Expected<Tarn::HandleValue> handle) {
    // A failure is moved across into Expected<Map> without building a map.
    if (!handle) return std::move(handle).failure();
    return map_handle<Map>(*handle);
}

namespace camera_members {

using cameras::Call;
using cameras::CaptureSettings;
using cameras::settings_from;
using cameras::MapKind;

// `rest` of a member's journal, after the camera it names where the class
// has more than one.
template <class Camera, class Journal>
auto journal_camera(Tarn::CameraID which, Journal rest) {
    // Captures `which` and `rest` by value, so the journal does not depend on the caller's frame.
    // if constexpr leaves the "camera" argument out of X1 instantiations entirely.
    return [which, rest](Operation& op) {
        if constexpr (CameraClass<Camera>::mode == cameras::Mode::X2) op.arg("camera", which);
        rest(op);
    };
}

// X1 journals the camera it was asked for; X2 always takes both.
template <class Camera>
Camera Create(const Tarn::Device& device, Tarn::CameraID camid) {
    // Uses the free run() instead of CameraMember because no handle exists yet to journal. A
    // failure returns a default-constructed Camera.
    constexpr cameras::Mode mode = CameraClass<Camera>::mode;
    return run(
        shared_operation(CameraClass<Camera>::first, SharedMember::Create), Camera(),
        [&](Operation& op) {
            op.arg("device", device);
            if constexpr (mode == cameras::Mode::X1) op.arg("camid", camid);
        },
        [&](Operation& op) { return map_handle<Camera>(cameras::create(op.name(), mode, device, camid)); });
}

template <class Camera>
void Destroy(Camera& camera) {
    // Also uses the free run(), journaling the camera itself as "handle", and produces kNoResult
    // because Destroy returns void.
    run(shared_operation(CameraClass<Camera>::first, SharedMember::Destroy), kNoResult, journal("handle", camera),
        [&](Operation& op) { return cameras::destroy(op.name(), CameraClass<Camera>::mode, camera); });
}

template <class Camera>
bool Capture2D(Camera& camera, Tarn::CameraID which, typename Camera::CaptureOptions const& opts) {
    return member(camera, SharedMember::Capture2D)
        .run(false, journal_camera<Camera>(which, journal_options(opts)), [&](const Call& c) {
            // Built inside the body, so the conversion happens only when the body runs. The
            // pointer passed on is valid only until the lambda returns.
            const CaptureSettings settings = settings_from(opts);
            return cameras::capture_2d(c, &settings, which);
        });
}

template <class Camera>
bool Capture2D(Camera& camera, Tarn::CameraID which) {
    // Passes nullptr for the settings; with journal() nothing follows the camera in the journal.
    return member(camera, SharedMember::Capture2D).run(false, journal_camera<Camera>(which, journal()), [&](const Call& c) {
        return cameras::capture_2d(c, nullptr, which);
    });
}

template <class Camera>
Tarn::Image GetImage(Camera& camera, Tarn::CameraID which) {
    // A failure returns a default Tarn::Image.
    return member(camera, SharedMember::GetImage)
        .run(Tarn::Image(), journal_camera<Camera>(which, journal()),
             [&](const Call& c) { return cameras::image(c, which); });
}

template <class Camera>
bool GetCameraTemperature(Camera& camera, Tarn::CameraID which, Tarn::CameraTempSelector selector, float& celsius) {
    // The selector is journaled after the camera, and celsius is written even on a scripted
    // failure.
    return member(camera, SharedMember::GetCameraTemperature)
        .run_writing_outputs(false, journal_camera<Camera>(which, journal("selector", selector)), [&](const Call& c) {
            return cameras::camera_temperature(c, which, selector, celsius);
        });
}

template <class Camera>
bool GetExtrinsicMatrix(Camera& camera, Tarn::CameraID which, float* matrix16) {
    // The cast to const void* makes the journal record the buffer's address rather than its float
    // contents.
    return member(camera, SharedMember::GetExtrinsicMatrix)
        .run_writing_outputs(false, journal_camera<Camera>(which, journal("matrix16", static_cast<const void*>(matrix16))),
                             [&](const Call& c) { return cameras::extrinsic(c, which, matrix16); });
}

template <class Camera>
bool GetIntrinsicParameters(Camera& camera, Tarn::CameraID which, float* intrinsics9, float* distortion5) {
    // Both buffer addresses are journaled, intrinsics9 first.
    return member(camera, SharedMember::GetIntrinsicParameters)
        .run_writing_outputs(false,
                             journal_camera<Camera>(which, journal("intrinsics9", static_cast<const void*>(intrinsics9),
                                                                   "distortion5", static_cast<const void*>(distortion5))),
                             [&](const Call& c) { return cameras::intrinsic(c, which, intrinsics9, distortion5); });
}

template <class Camera>
bool Open(Camera& camera) { return member(camera, SharedMember::Open).run(false, journal(), cameras::open); }

template <class Camera>
bool IsOpen(Camera& camera) { return member(camera, SharedMember::IsOpen).run(false, journal(), cameras::is_open); }

// Produces kNoResult as its failure value because Close returns void.
template <class Camera>
void Close(Camera& camera) { member(camera, SharedMember::Close).run(kNoResult, journal(), cameras::close); }

template <class Camera>
bool IsValid(Camera& camera) { return member(camera, SharedMember::IsValid).run(false, journal(), cameras::is_valid); }

template <class Camera>
bool IsPhysicallyConnected(Camera& camera) {
    return member(camera, SharedMember::IsPhysicallyConnected).run(false, journal(), cameras::is_connected);
}

template <class Camera>
bool Capture(Camera& camera, typename Camera::CaptureOptions const& opts) {
    // Journals the full options, while the body hands the device a CaptureSettings pointer
    // converted from them.
    return member(camera, SharedMember::Capture).run(false, journal_options(opts), [&](const Call& c) {
        const CaptureSettings settings = settings_from(opts);
        return cameras::capture(c, &settings);
    });
}

template <class Camera>
bool Capture(Camera& camera) {
    // The body captures nothing and passes null settings.
    return member(camera, SharedMember::Capture).run(false, journal(),
                                                      [](const Call& c) { return cameras::capture(c, nullptr); });
}

template <class Camera>
bool SetBandwidth(Camera& camera, float ratio) {
    // Journaled widened to double; the body still receives the original float.
    return member(camera, SharedMember::SetBandwidth).run(false, journal("ratio", double(ratio)), [&](const Call& c) {
        return cameras::set_bandwidth(c, ratio);
    });
}

template <class Camera>
bool SetCustomTransformation(Camera& camera, typename Camera::CustomTransformOptions const& opts) {
    // Journals only the selector; the 16 transform values reach set_custom but not the journal.
    return member(camera, SharedMember::SetCustomTransformation)
        .run(false, journal("coordinate_select", opts.coordinate_select),
             [&](const Call& c) { return cameras::set_custom(c, opts.coordinate_select, opts.transform); });
}

template <class Camera>
bool GetCustomTransformation(Camera& camera, typename Camera::CustomTransformOptions& opts) {
    return member(camera, SharedMember::GetCustomTransformation)
        .run_writing_outputs(false, journal(), [&](const Call& c) {
            // Starts from the caller's selector, so if get_custom leaves `select` as it is, opts
            // keeps its old value.
            unsigned select = opts.coordinate_select;
            Status ok = cameras::get_custom(c, select, opts.transform);
            // The cast back happens whether or not the call succeeded; then the Status is
            // returned.
            opts.coordinate_select = static_cast<typename Camera::CustomTransformOptions::CoordinateSelect>(select);
            return ok;
        });
}

template <class Camera>
bool GetCameraResolution(Camera& camera, Tarn::Size& size) {
    // Through run_writing_outputs, so size is written even on a scripted failure.
    return member(camera, SharedMember::GetCameraResolution)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::resolution(c, size); });
}

template <class Camera>
bool GetProjectorTemperature(Camera& camera, float& celsius) {
    return member(camera, SharedMember::GetProjectorTemperature)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::projector_temperature(c, celsius); });
}

template <class Camera>
bool GetExposureTimeRange(Camera& camera, int* min, int* max) {
    // min and max are journaled as addresses; GetGainRange and GetGammaRange follow the same
    // pattern with float pointers.
    return member(camera, SharedMember::GetExposureTimeRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::exposure_range(c, min, max); });
}

template <class Camera>
bool GetGainRange(Camera& camera, float* min, float* max) {
    return member(camera, SharedMember::GetGainRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::gain_range(c, min, max); });
}

template <class Camera>
bool GetGammaRange(Camera& camera, float* min, float* max) {
    return member(camera, SharedMember::GetGammaRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::gamma_range(c, min, max); });
}

template <class Camera>
Tarn::DepthMap GetDepthMap(Camera& camera) {
    return member(camera, SharedMember::GetDepthMap).run(Tarn::DepthMap(), journal(), [](const Call& c) {
        // The camera owns this map; the result is a DepthMap wrapping that handle, and a failure
        // returns a default DepthMap.
        return map_handle<Tarn::DepthMap>(cameras::owned_map(c, MapKind::Depth));
    });
}

template <class Camera>
Tarn::PointMap GetPointMap(Camera& camera) {
    // Unlike the depth and confidence maps, this goes straight to cameras::point_map with no
    // map_handle wrapper.
    return member(camera, SharedMember::GetPointMap).run(Tarn::PointMap(), journal(), cameras::point_map);
}

template <class Camera>
Tarn::ConfidenceMap GetConfidenceMap(Camera& camera) {
    // Same path as GetDepthMap, with MapKind::Confidence.
    return member(camera, SharedMember::GetConfidenceMap).run(Tarn::ConfidenceMap(), journal(), [](const Call& c) {
        return map_handle<Tarn::ConfidenceMap>(cameras::owned_map(c, MapKind::Confidence));
    });
}

template <class Camera>
bool SaveEncodedImagesData(Camera& camera, const char* directory) {
    return member(camera, SharedMember::SaveEncodedImagesData)
        .run(false, journal("directory", directory),
             [&](const Call& c) { return cameras::save_encoded_images(c, directory); });
}

template <class Camera>
bool AutoWhiteBalance(Camera& camera, int frames, typename Camera::CaptureOptions const& opts, Tarn::ROI const& roi) {
    // Journals frames and then the options, but not the ROI, which reaches the body alone.
    return member(camera, SharedMember::AutoWhiteBalance)
        .run(
            false,
            [&](Operation& op) {
                op.arg("frames", frames);
                journal_options(op, opts);
            },
            [&](const Call& c) { return cameras::auto_white_balance(c, frames, settings_from(opts), roi); });
}

template <class Camera>
bool SaveCaptureOptionParameters(Camera& camera, typename Camera::CaptureOptions const& opts) {
    return member(camera, SharedMember::SaveCaptureOptionParameters)
        .run(false, journal_options(opts), [&](const Call& c) { return cameras::save_options(c, opts); });
}

template <class Camera>
bool LoadCaptureOptionParameters(Camera& camera, typename Camera::CaptureOptions& opts) {
    // opts is written in place and, through run_writing_outputs, is filled even on a scripted
    // failure.
    return member(camera, SharedMember::LoadCaptureOptionParameters)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::load_options(c, opts); });
}

template <class Camera>
bool GetAutoCaptureSetting(Camera& camera, typename Camera::CaptureOptions& opts, Tarn::ROI const& roi) {
    // Only the ROI's width and height are journaled, not x and y. The last argument, false, is
    // what separates this from the HDR variant.
    return member(camera, SharedMember::GetAutoCaptureSetting)
        .run_writing_outputs(false, journal("roi_width", roi.width, "roi_height", roi.height),
                             [&](const Call& c) { return cameras::auto_capture_setting(c, opts, roi, false); });
}

template <class Camera>
bool GetAutoHdrCaptureSetting(Camera& camera, typename Camera::CaptureOptions& opts, Tarn::ROI const& roi) {
    // Identical to GetAutoCaptureSetting except that auto_capture_setting gets true.
    return member(camera, SharedMember::GetAutoHdrCaptureSetting)
        .run_writing_outputs(false, journal("roi_width", roi.width, "roi_height", roi.height),
                             [&](const Call& c) { return cameras::auto_capture_setting(c, opts, roi, true); });
}

template <class Camera>
bool GetAutoNoiseRemovalSetting(Camera& camera, typename Camera::CaptureOptions& opts) {
    // Fills opts in place; nothing past the handle is journaled.
    return member(camera, SharedMember::GetAutoNoiseRemovalSetting)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::auto_noise_removal(c, opts); });
}

template <class Camera>
bool LoadSettingFromFile(Camera& camera, const char* filename) {
    // The file name is journaled as given; the save form below journals it the same way.
    return member(camera, SharedMember::LoadSettingFromFile)
        .run(false, journal("filename", filename),
             [&](const Call& c) { return cameras::load_settings_file(c, filename); });
}

template <class Camera>
bool SaveSettingToFile(Camera& camera, const char* filename) {
    return member(camera, SharedMember::SaveSettingToFile)
        .run(false, journal("filename", filename),
             [&](const Call& c) { return cameras::save_settings_file(c, filename); });
}

template <class Camera>
bool CheckRoi(Camera& camera, Tarn::ROI roi) {
    // All four ROI fields are journaled, in x, y, width, height order.
    return member(camera, SharedMember::CheckRoi)
        .run(false, journal("x", roi.x, "y", roi.y, "width", roi.width, "height", roi.height),
             [&](const Call& c) { return cameras::check_roi(c, roi); });
}

// A failure hands the ROI back unchanged.
template <class Camera>
Tarn::ROI AutoAdjustRoi(Camera& camera, Tarn::ROI roi) {
    // The ROI arrives by value and serves as the failure value, so the caller's copy is never
    // touched.
    return member(camera, SharedMember::AutoAdjustRoi)
        .run(roi, journal("x", roi.x, "y", roi.y, "width", roi.width, "height", roi.height),
             [&](const Call& c) { return cameras::auto_adjust_roi(c, roi); });
}

template <class Camera>
bool GetRoiRange(Camera& camera, Tarn::ROIRange& range) {
    return member(camera, SharedMember::GetRoiRange)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::roi_range(c, range); });
}

template <class Camera>
bool OpenProtectiveCover(Camera& camera) {
    return member(camera, SharedMember::OpenProtectiveCover).run(false, journal(), [](const Call& c) {
        // The arguments (true, true) open the cover; the Async form below passes (true, false).
        return cameras::move_cover(c, true, true);
    });
}

template <class Camera>
bool CloseProtectiveCover(Camera& camera) {
    return member(camera, SharedMember::CloseProtectiveCover).run(false, journal(), [](const Call& c) {
        // The arguments (false, true) close the cover; CloseProtectiveCoverAsync passes (false,
        // false).
        return cameras::move_cover(c, false, true);
    });
}

template <class Camera>
bool ResetProtectiveCover(Camera& camera) {
    // cameras::reset_cover is passed directly, like open and close.
    return member(camera, SharedMember::ResetProtectiveCover).run(false, journal(), cameras::reset_cover);
}

template <class Camera>
bool OpenProtectiveCoverAsync(Camera& camera) {
    return member(camera, SharedMember::OpenProtectiveCoverAsync).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, true, false);
    });
}

template <class Camera>
bool CloseProtectiveCoverAsync(Camera& camera) {
    return member(camera, SharedMember::CloseProtectiveCoverAsync).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, false, false);
    });
}

template <class Camera>
bool GetProtectiveCoverStatus(Camera& camera, Tarn::ProtectiveCoverStatus& status) {
    // status is written even on a scripted failure.
    return member(camera, SharedMember::GetProtectiveCoverStatus)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::cover_status(c, status); });
}

}  // namespace camera_members

}  // namespace tarnsim
