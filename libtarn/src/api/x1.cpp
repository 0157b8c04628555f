// Tarn::X1: a thin layer over the shared camera calls (camera_calls.h).
#include "Tarn/X1.h"

#include "cameras/camera_calls.h"
#include "cameras/options_journal.h"

using namespace tarnsim;
using namespace tarnsim::cameras;
using Tarn::X1;

// Names the operation, journals the handle and makes `c` for the shared call.
#define X1_CALL(member)            \
    Operation op("X1::" member);   \
    op.arg("handle", *this);       \
    const Call c{op, "X1::" member, Mode::X1, *this}

X1 X1::Create(Device const& device, CameraID camid) {
    Operation op("X1::Create");
    op.arg("device", device).arg("camid", camid);
    X1 camera;
    static_cast<Tarn::HandleValue&>(camera) = cameras::create(op, "X1::Create", Mode::X1, device, camid);
    return camera;
}

void X1::Destroy(X1& camera) {
    Operation op("X1::Destroy");
    op.arg("handle", camera);
    cameras::destroy(op, "X1::Destroy", Mode::X1, camera);
}

bool X1::Open() { X1_CALL("Open"); return cameras::open(c); }
bool X1::IsOpen() { X1_CALL("IsOpen"); return cameras::is_open(c); }
void X1::Close() { X1_CALL("Close"); cameras::close(c); }
bool X1::IsValid() { X1_CALL("IsValid"); return cameras::is_valid(c); }
bool X1::IsPhysicallyConnected() { X1_CALL("IsPhysicallyConnected"); return cameras::is_connected(c); }

bool X1::Capture(CaptureOptions const& opts) {
    X1_CALL("Capture");
    journal_options(op, opts);
    const CaptureSettings settings = settings_from(opts);
    return cameras::capture(c, &settings);
}

bool X1::Capture() { X1_CALL("Capture"); return cameras::capture(c, nullptr); }

bool X1::Capture2D(CaptureOptions const& opts) {
    X1_CALL("Capture2D");
    journal_options(op, opts);
    const CaptureSettings settings = settings_from(opts);
    return cameras::capture_2d(c, &settings, CameraID_NONE);
}

bool X1::Capture2D() { X1_CALL("Capture2D"); return cameras::capture_2d(c, nullptr, CameraID_NONE); }

bool X1::SetBandwidth(float ratio) {
    X1_CALL("SetBandwidth");
    op.arg("ratio", double(ratio));
    return cameras::set_bandwidth(c, ratio);
}

bool X1::SetCustomTransformation(CustomTransformOptions const& opts) {
    X1_CALL("SetCustomTransformation");
    op.arg("coordinate_select", opts.coordinate_select);
    return cameras::set_custom(c, opts.coordinate_select, opts.transform);
}

bool X1::GetCustomTransformation(CustomTransformOptions& opts) {
    X1_CALL("GetCustomTransformation");
    // Untouched unless the call writes its outputs.
    unsigned select = opts.coordinate_select;
    const bool ok = cameras::get_custom(c, select, opts.transform);
    opts.coordinate_select = static_cast<CustomTransformOptions::CoordinateSelect>(select);
    return ok;
}

bool X1::GetCameraResolution(Size& size) { X1_CALL("GetCameraResolution"); return cameras::resolution(c, size); }

bool X1::GetProjectorTemperature(float& celsius) {
    X1_CALL("GetProjectorTemperature");
    return cameras::projector_temperature(c, celsius);
}

Tarn::Image X1::GetImage() { X1_CALL("GetImage"); return cameras::image(c, CameraID_NONE); }

bool X1::GetExposureTimeRange(int* min, int* max) {
    X1_CALL("GetExposureTimeRange");
    op.arg("min", static_cast<const void*>(min)).arg("max", static_cast<const void*>(max));
    return cameras::exposure_range(c, min, max);
}

bool X1::GetGainRange(float* min, float* max) {
    X1_CALL("GetGainRange");
    op.arg("min", static_cast<const void*>(min)).arg("max", static_cast<const void*>(max));
    return cameras::gain_range(c, min, max);
}

bool X1::GetGammaRange(float* min, float* max) {
    X1_CALL("GetGammaRange");
    op.arg("min", static_cast<const void*>(min)).arg("max", static_cast<const void*>(max));
    return cameras::gamma_range(c, min, max);
}

bool X1::GetCameraTemperature(CameraTempSelector selector, float& celsius) {
    X1_CALL("GetCameraTemperature");
    op.arg("selector", selector);
    return cameras::camera_temperature(c, CameraID_NONE, selector, celsius);
}

Tarn::DepthMap X1::GetDepthMap() {
    X1_CALL("GetDepthMap");
    DepthMap map;
    static_cast<HandleValue&>(map) = cameras::owned_map(c, MapKind::Depth);
    return map;
}

Tarn::PointMap X1::GetPointMap() { X1_CALL("GetPointMap"); return cameras::point_map(c); }

Tarn::ConfidenceMap X1::GetConfidenceMap() {
    X1_CALL("GetConfidenceMap");
    ConfidenceMap map;
    static_cast<HandleValue&>(map) = cameras::owned_map(c, MapKind::Confidence);
    return map;
}

bool X1::SaveEncodedImagesData(const char* directory) {
    X1_CALL("SaveEncodedImagesData");
    op.arg("directory", directory);
    return cameras::save_encoded_images(c, directory);
}

bool X1::SetBalanceRatio(BalanceSelector selector, float ratio) {
    X1_CALL("SetBalanceRatio");
    op.arg("selector", selector).arg("ratio", double(ratio));
    return cameras::set_balance(c, selector, ratio);
}

bool X1::GetBalanceRatio(BalanceSelector selector, float* ratio) {
    X1_CALL("GetBalanceRatio");
    op.arg("selector", selector).arg("ratio", static_cast<const void*>(ratio));
    return cameras::get_balance(c, selector, ratio);
}

bool X1::GetBalanceRange(BalanceSelector selector, float* min, float* max) {
    X1_CALL("GetBalanceRange");
    op.arg("selector", selector).arg("min", static_cast<const void*>(min)).arg("max", static_cast<const void*>(max));
    return cameras::balance_range(c, selector, min, max);
}

bool X1::AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi) {
    X1_CALL("AutoWhiteBalance");
    op.arg("frames", frames);
    journal_options(op, opts);
    return cameras::auto_white_balance(c, frames, settings_from(opts), roi);
}

bool X1::GetExtrinsicMatrix(float* matrix16) {
    X1_CALL("GetExtrinsicMatrix");
    op.arg("matrix16", static_cast<const void*>(matrix16));
    return cameras::extrinsic(c, CameraID_NONE, matrix16);
}

bool X1::GetIntrinsicParameters(float* intrinsics9, float* distortion5) {
    X1_CALL("GetIntrinsicParameters");
    op.arg("intrinsics9", static_cast<const void*>(intrinsics9)).arg("distortion5", static_cast<const void*>(distortion5));
    return cameras::intrinsic(c, CameraID_NONE, intrinsics9, distortion5);
}

bool X1::SaveCaptureOptionParameters(CaptureOptions const& opts) {
    X1_CALL("SaveCaptureOptionParameters");
    journal_options(op, opts);
    return cameras::save_options(c, opts);
}

bool X1::LoadCaptureOptionParameters(CaptureOptions& opts) {
    X1_CALL("LoadCaptureOptionParameters");
    return cameras::load_options(c, opts);
}

bool X1::GetAutoCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    X1_CALL("GetAutoCaptureSetting");
    op.arg("roi_width", roi.width).arg("roi_height", roi.height);
    return cameras::auto_capture_setting(c, opts, roi, false);
}

bool X1::GetAutoHdrCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    X1_CALL("GetAutoHdrCaptureSetting");
    op.arg("roi_width", roi.width).arg("roi_height", roi.height);
    return cameras::auto_capture_setting(c, opts, roi, true);
}

bool X1::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    X1_CALL("GetAutoNoiseRemovalSetting");
    return cameras::auto_noise_removal(c, opts);
}

bool X1::LoadSettingFromFile(const char* filename) {
    X1_CALL("LoadSettingFromFile");
    op.arg("filename", filename);
    return cameras::load_settings_file(c, filename);
}

bool X1::SaveSettingToFile(const char* filename) {
    X1_CALL("SaveSettingToFile");
    op.arg("filename", filename);
    return cameras::save_settings_file(c, filename);
}

bool X1::CheckRoi(ROI roi) {
    X1_CALL("CheckRoi");
    op.arg("x", roi.x).arg("y", roi.y).arg("width", roi.width).arg("height", roi.height);
    return cameras::check_roi(c, roi);
}

Tarn::ROI X1::AutoAdjustRoi(ROI roi) {
    X1_CALL("AutoAdjustRoi");
    op.arg("x", roi.x).arg("y", roi.y).arg("width", roi.width).arg("height", roi.height);
    return cameras::auto_adjust_roi(c, roi);
}

bool X1::GetRoiRange(ROIRange& range) { X1_CALL("GetRoiRange"); return cameras::roi_range(c, range); }
bool X1::OpenProtectiveCover() { X1_CALL("OpenProtectiveCover"); return cameras::move_cover(c, true, true); }
bool X1::CloseProtectiveCover() { X1_CALL("CloseProtectiveCover"); return cameras::move_cover(c, false, true); }
bool X1::ResetProtectiveCover() { X1_CALL("ResetProtectiveCover"); return cameras::reset_cover(c); }
bool X1::OpenProtectiveCoverAsync() { X1_CALL("OpenProtectiveCoverAsync"); return cameras::move_cover(c, true, false); }
bool X1::CloseProtectiveCoverAsync() { X1_CALL("CloseProtectiveCoverAsync"); return cameras::move_cover(c, false, false); }

bool X1::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    X1_CALL("GetProtectiveCoverStatus");
    return cameras::cover_status(c, status);
}
