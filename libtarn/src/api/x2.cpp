// Tarn::X2: the members X1 and X2 share are written once
// (api/camera_members.h); X2's own ones follow.
#include "Tarn/X2.h"

#include "api/camera_members.h"

using namespace tarnsim;
using namespace tarnsim::cameras;
using Tarn::X2;

// Every member down to GetProtectiveCoverStatus forwards unchanged to camera_members with *this,
// matching X1's list member for member. Only Create and the members that take a CameraID differ.
bool X2::Open() { return camera_members::Open(*this); }
bool X2::IsOpen() { return camera_members::IsOpen(*this); }
void X2::Close() { camera_members::Close(*this); }
bool X2::IsValid() { return camera_members::IsValid(*this); }
bool X2::IsPhysicallyConnected() { return camera_members::IsPhysicallyConnected(*this); }
bool X2::Capture(CaptureOptions const& opts) { return camera_members::Capture(*this, opts); }
bool X2::Capture() { return camera_members::Capture(*this); }
bool X2::SetBandwidth(float ratio) { return camera_members::SetBandwidth(*this, ratio); }
bool X2::SetCustomTransformation(CustomTransformOptions const& opts) {
    return camera_members::SetCustomTransformation(*this, opts);
}
bool X2::GetCustomTransformation(CustomTransformOptions& opts) {
    return camera_members::GetCustomTransformation(*this, opts);
}
bool X2::GetCameraResolution(Size& size) { return camera_members::GetCameraResolution(*this, size); }
bool X2::GetProjectorTemperature(float& celsius) { return camera_members::GetProjectorTemperature(*this, celsius); }
bool X2::GetExposureTimeRange(int* min, int* max) { return camera_members::GetExposureTimeRange(*this, min, max); }
bool X2::GetGainRange(float* min, float* max) { return camera_members::GetGainRange(*this, min, max); }
bool X2::GetGammaRange(float* min, float* max) { return camera_members::GetGammaRange(*this, min, max); }
Tarn::DepthMap X2::GetDepthMap() { return camera_members::GetDepthMap(*this); }
Tarn::PointMap X2::GetPointMap() { return camera_members::GetPointMap(*this); }
Tarn::ConfidenceMap X2::GetConfidenceMap() { return camera_members::GetConfidenceMap(*this); }
bool X2::SaveEncodedImagesData(const char* directory) {
    return camera_members::SaveEncodedImagesData(*this, directory);
}
bool X2::AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi) {
    return camera_members::AutoWhiteBalance(*this, frames, opts, roi);
}
bool X2::SaveCaptureOptionParameters(CaptureOptions const& opts) {
    return camera_members::SaveCaptureOptionParameters(*this, opts);
}
bool X2::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return camera_members::LoadCaptureOptionParameters(*this, opts);
}
bool X2::GetAutoCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return camera_members::GetAutoCaptureSetting(*this, opts, roi);
}
bool X2::GetAutoHdrCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return camera_members::GetAutoHdrCaptureSetting(*this, opts, roi);
}
bool X2::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    return camera_members::GetAutoNoiseRemovalSetting(*this, opts);
}
bool X2::LoadSettingFromFile(const char* filename) { return camera_members::LoadSettingFromFile(*this, filename); }
bool X2::SaveSettingToFile(const char* filename) { return camera_members::SaveSettingToFile(*this, filename); }
bool X2::CheckRoi(ROI roi) { return camera_members::CheckRoi(*this, roi); }
Tarn::ROI X2::AutoAdjustRoi(ROI roi) { return camera_members::AutoAdjustRoi(*this, roi); }
bool X2::GetRoiRange(ROIRange& range) { return camera_members::GetRoiRange(*this, range); }
bool X2::OpenProtectiveCover() { return camera_members::OpenProtectiveCover(*this); }
bool X2::CloseProtectiveCover() { return camera_members::CloseProtectiveCover(*this); }
bool X2::ResetProtectiveCover() { return camera_members::ResetProtectiveCover(*this); }
bool X2::OpenProtectiveCoverAsync() { return camera_members::OpenProtectiveCoverAsync(*this); }
bool X2::CloseProtectiveCoverAsync() { return camera_members::CloseProtectiveCoverAsync(*this); }
bool X2::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return camera_members::GetProtectiveCoverStatus(*this, status);
}

// There is no camid parameter: an X2 object is always created with CameraID_Both. In X2 mode
// cameras::create checks that the device offers dual-camera mode and does not check the camera id
// at all.
X2 X2::Create(Device const& device) { return camera_members::Create<X2>(device, CameraID_Both); }
void X2::Destroy(X2& camera) { camera_members::Destroy(camera); }
// Here the caller names the camera. In cameras::capture_2d, an X2 request for CameraID_Both
// captures both images, and any other id must pass pick_camera as a single camera of the device.
// That choice is made before the settings are checked.
bool X2::Capture2D(CameraID camera, CaptureOptions const& opts) {
    return camera_members::Capture2D(*this, camera, opts);
}
bool X2::Capture2D(CameraID camera) { return camera_members::Capture2D(*this, camera); }
// GetImage and the calibration getters below go through cameras::pick_camera. Unlike capture_2d,
// it has no CameraID_Both case; it accepts only an id that has_camera reports for the device and
// otherwise fails with InvalidArgument.
Tarn::Image X2::GetImage(CameraID camera) { return camera_members::GetImage(*this, camera); }
bool X2::GetCameraTemperature(CameraID camera, CameraTempSelector selector, float& celsius) {
    return camera_members::GetCameraTemperature(*this, camera, selector, celsius);
}
bool X2::GetExtrinsicMatrix(CameraID camera, float* matrix16) {
    return camera_members::GetExtrinsicMatrix(*this, camera, matrix16);
}
bool X2::GetIntrinsicParameters(CameraID camera, float* intrinsics9, float* distortion5) {
    return camera_members::GetIntrinsicParameters(*this, camera, intrinsics9, distortion5);
}

// The first lambda fills the journal with the shared capture options plus
// line_scanner_scan_time_ms, which is added here by name. The second lambda performs the call.
bool X2::StartFixedLineScan(CaptureOptions const& opts) {
    return member(*this, OperationId::X2_StartFixedLineScan)
        .run(
            false,
            [&](Operation& op) {
                journal_options(op, opts);
                op.arg("line_scanner_scan_time_ms", opts.line_scanner_scan_time_ms);
            },
            [&](const Call& c) {
                // settings lives in this lambda's frame, so the pointer given to start_line_scan
                // is valid only during that call. The overload without options passes nullptr
                // instead.
                const CaptureSettings settings = settings_from(opts);
                return cameras::start_line_scan(c, &settings);
            });
}

// Both StartFixedLineScan overloads use the same OperationId, and this one journals no arguments.
bool X2::StartFixedLineScan() {
    return member(*this, OperationId::X2_StartFixedLineScan).run(false, journal(), [](const Call& c) {
        return cameras::start_line_scan(c, nullptr);
    });
}

// This overload returns the map itself. It gives PointMap() as run's first argument, the slot the
// bool overloads fill with false, and it passes cameras::line_scan_map directly as the call.
Tarn::PointMap X2::GetFixedLineScanPointMap() {
    return member(*this, OperationId::X2_GetFixedLineScanPointMap).run(PointMap(), journal(), cameras::line_scan_map);
}

// run_writing_outputs is used because map is an output. The journal is given the map itself, not
// an address.
bool X2::GetFixedLineScanPointMap(PointMap& map) {
    return member(*this, OperationId::X2_GetFixedLineScanPointMap)
        .run_writing_outputs(false, journal("map", map),
                             [&](const Call& c) { return cameras::line_scan_map_into(c, map); });
}

bool X2::StopFixedLineScan() {
    return member(*this, OperationId::X2_StopFixedLineScan).run(false, journal(), cameras::stop_line_scan);
}

// owned_map asks the camera for a map of MapKind::Correspond and yields a handle, which map_handle
// wraps as a CorrespondMap. cameras::owned_map looks the camera up with camera_of only, so no
// alive or open check happens at that level.
Tarn::CorrespondMap X2::GetCorrespondMap() {
    return member(*this, OperationId::X2_GetCorrespondMap).run(CorrespondMap(), journal(), [](const Call& c) {
        return map_handle<CorrespondMap>(cameras::owned_map(c, MapKind::Correspond));
    });
}
