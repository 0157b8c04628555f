// Tarn::X1: the members X1 and X2 share are written once
// (api/camera_members.h); X1's own ones follow.
#include "Tarn/X1.h"

#include "api/camera_members.h"

using namespace tarnsim;
using namespace tarnsim::cameras;
using Tarn::X1;

// Every member down to GetProtectiveCoverStatus forwards to the camera_members function of the
// same name, with *this and its own arguments unchanged. X2 repeats the same list, so a change to
// one of these shared members belongs in camera_members, not here.
bool X1::Open() { return camera_members::Open(*this); }
bool X1::IsOpen() { return camera_members::IsOpen(*this); }
void X1::Close() { camera_members::Close(*this); }
bool X1::IsValid() { return camera_members::IsValid(*this); }
bool X1::IsPhysicallyConnected() { return camera_members::IsPhysicallyConnected(*this); }
bool X1::Capture(CaptureOptions const& opts) { return camera_members::Capture(*this, opts); }
bool X1::Capture() { return camera_members::Capture(*this); }
bool X1::SetBandwidth(float ratio) { return camera_members::SetBandwidth(*this, ratio); }
bool X1::SetCustomTransformation(CustomTransformOptions const& opts) {
    return camera_members::SetCustomTransformation(*this, opts);
}
bool X1::GetCustomTransformation(CustomTransformOptions& opts) {
    return camera_members::GetCustomTransformation(*this, opts);
}
bool X1::GetCameraResolution(Size& size) { return camera_members::GetCameraResolution(*this, size); }
bool X1::GetProjectorTemperature(float& celsius) { return camera_members::GetProjectorTemperature(*this, celsius); }
bool X1::GetExposureTimeRange(int* min, int* max) { return camera_members::GetExposureTimeRange(*this, min, max); }
bool X1::GetGainRange(float* min, float* max) { return camera_members::GetGainRange(*this, min, max); }
bool X1::GetGammaRange(float* min, float* max) { return camera_members::GetGammaRange(*this, min, max); }
Tarn::DepthMap X1::GetDepthMap() { return camera_members::GetDepthMap(*this); }
Tarn::PointMap X1::GetPointMap() { return camera_members::GetPointMap(*this); }
Tarn::ConfidenceMap X1::GetConfidenceMap() { return camera_members::GetConfidenceMap(*this); }
bool X1::SaveEncodedImagesData(const char* directory) {
    return camera_members::SaveEncodedImagesData(*this, directory);
}
bool X1::AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi) {
    return camera_members::AutoWhiteBalance(*this, frames, opts, roi);
}
bool X1::SaveCaptureOptionParameters(CaptureOptions const& opts) {
    return camera_members::SaveCaptureOptionParameters(*this, opts);
}
bool X1::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return camera_members::LoadCaptureOptionParameters(*this, opts);
}
bool X1::GetAutoCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return camera_members::GetAutoCaptureSetting(*this, opts, roi);
}
bool X1::GetAutoHdrCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return camera_members::GetAutoHdrCaptureSetting(*this, opts, roi);
}
bool X1::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    return camera_members::GetAutoNoiseRemovalSetting(*this, opts);
}
bool X1::LoadSettingFromFile(const char* filename) { return camera_members::LoadSettingFromFile(*this, filename); }
bool X1::SaveSettingToFile(const char* filename) { return camera_members::SaveSettingToFile(*this, filename); }
bool X1::CheckRoi(ROI roi) { return camera_members::CheckRoi(*this, roi); }
Tarn::ROI X1::AutoAdjustRoi(ROI roi) { return camera_members::AutoAdjustRoi(*this, roi); }
bool X1::GetRoiRange(ROIRange& range) { return camera_members::GetRoiRange(*this, range); }
bool X1::OpenProtectiveCover() { return camera_members::OpenProtectiveCover(*this); }
bool X1::CloseProtectiveCover() { return camera_members::CloseProtectiveCover(*this); }
bool X1::ResetProtectiveCover() { return camera_members::ResetProtectiveCover(*this); }
bool X1::OpenProtectiveCoverAsync() { return camera_members::OpenProtectiveCoverAsync(*this); }
bool X1::CloseProtectiveCoverAsync() { return camera_members::CloseProtectiveCoverAsync(*this); }
bool X1::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return camera_members::GetProtectiveCoverStatus(*this, status);
}

// The caller chooses the single camera here, whereas X2::Create always passes CameraID_Both. For
// X1 mode, cameras::create in camera_calls.cpp requires camid to be one of the device's cameras,
// or the recorded camera on a replay device.
X1 X1::Create(Device const& device, CameraID camid) { return camera_members::Create<X1>(device, camid); }
void X1::Destroy(X1& camera) { camera_members::Destroy(camera); }
// Where X2's versions take a caller's CameraID, the members below pass CameraID_NONE.
// cameras::pick_camera returns an X1 object's own camid whatever id is requested, so this value
// does not choose a camera there.
bool X1::Capture2D(CaptureOptions const& opts) { return camera_members::Capture2D(*this, CameraID_NONE, opts); }
bool X1::Capture2D() { return camera_members::Capture2D(*this, CameraID_NONE); }
Tarn::Image X1::GetImage() { return camera_members::GetImage(*this, CameraID_NONE); }
bool X1::GetCameraTemperature(CameraTempSelector selector, float& celsius) {
    return camera_members::GetCameraTemperature(*this, CameraID_NONE, selector, celsius);
}
bool X1::GetExtrinsicMatrix(float* matrix16) { return camera_members::GetExtrinsicMatrix(*this, CameraID_NONE, matrix16); }
bool X1::GetIntrinsicParameters(float* intrinsics9, float* distortion5) {
    return camera_members::GetIntrinsicParameters(*this, CameraID_NONE, intrinsics9, distortion5);
}

// The balance members exist in X1 and not in X2, and they call cameras::set_balance directly
// inside member(...).run rather than going through camera_members. The first argument to run has
// the method's return type. The journal records the selector and the ratio widened to double.
// set_balance rejects a selector other than red, green or blue, then a monochrome device, then a
// ratio outside kBalanceMin..kBalanceMax, and it stores the ratio only when all of these pass.
bool X1::SetBalanceRatio(BalanceSelector selector, float ratio) {
    return member(*this, OperationId::X1_SetBalanceRatio)
        .run(false, journal("selector", selector, "ratio", double(ratio)),
             [&](const Call& c) { return cameras::set_balance(c, selector, ratio); });
}

// run_writing_outputs is used where the caller passes an output pointer. The journal gets that
// pointer cast to const void*, its address rather than the float, which the call has not yet
// written. get_balance checks the selector, then colour support, then null, before it writes
// *ratio, so on any failure *ratio is left untouched.
bool X1::GetBalanceRatio(BalanceSelector selector, float* ratio) {
    return member(*this, OperationId::X1_GetBalanceRatio)
        .run_writing_outputs(false, journal("selector", selector, "ratio", static_cast<const void*>(ratio)),
                             [&](const Call& c) { return cameras::get_balance(c, selector, ratio); });
}

// balance_range validates the selector even though every valid channel has the same bounds. An
// unknown selector or a monochrome device therefore fails before min and max are checked for null,
// and neither output is written unless all checks pass.
bool X1::GetBalanceRange(BalanceSelector selector, float* min, float* max) {
    return member(*this, OperationId::X1_GetBalanceRange)
        .run_writing_outputs(false,
                             journal("selector", selector, "min", static_cast<const void*>(min), "max",
                                     static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::balance_range(c, selector, min, max); });
}
