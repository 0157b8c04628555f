// Tarn::X2: a thin layer over the shared camera calls (camera_calls.h).
#include "Tarn/X2.h"

#include "cameras/camera_calls.h"
#include "cameras/options_journal.h"

using namespace tarnsim;
using namespace tarnsim::cameras;
using Tarn::X2;

// Names the operation, journals the handle and makes `c` for the shared call.
#define X2_CALL(member)            \
    Operation op("X2::" member);   \
    op.arg("handle", *this);       \
    const Call c{op, "X2::" member, Mode::X2, *this}

X2 X2::Create(Device const& device) {
    Operation op("X2::Create");
    op.arg("device", device);
    X2 camera;
    static_cast<Tarn::HandleValue&>(camera) = cameras::create(op, "X2::Create", Mode::X2, device, CameraID_Both);
    return camera;
}

void X2::Destroy(X2& camera) {
    Operation op("X2::Destroy");
    op.arg("handle", camera);
    cameras::destroy(op, "X2::Destroy", Mode::X2, camera);
}

bool X2::Open() { X2_CALL("Open"); return cameras::open(c); }
bool X2::IsOpen() { X2_CALL("IsOpen"); return cameras::is_open(c); }
void X2::Close() { X2_CALL("Close"); cameras::close(c); }
bool X2::IsValid() { X2_CALL("IsValid"); return cameras::is_valid(c); }
bool X2::IsPhysicallyConnected() { X2_CALL("IsPhysicallyConnected"); return cameras::is_connected(c); }

bool X2::Capture(CaptureOptions const& opts) {
    X2_CALL("Capture");
    journal_options(op, opts);
    const CaptureSettings settings = settings_from(opts);
    return cameras::capture(c, &settings);
}

bool X2::Capture() { X2_CALL("Capture"); return cameras::capture(c, nullptr); }

bool X2::Capture2D(CameraID camera, CaptureOptions const& opts) {
    X2_CALL("Capture2D");
    op.arg("camera", camera);
    journal_options(op, opts);
    const CaptureSettings settings = settings_from(opts);
    return cameras::capture_2d(c, &settings, camera);
}

bool X2::Capture2D(CameraID camera) {
    X2_CALL("Capture2D");
    op.arg("camera", camera);
    return cameras::capture_2d(c, nullptr, camera);
}

bool X2::StartFixedLineScan(CaptureOptions const& opts) {
    X2_CALL("StartFixedLineScan");
    journal_options(op, opts);
    op.arg("line_scanner_scan_time_ms", opts.line_scanner_scan_time_ms);
    const CaptureSettings settings = settings_from(opts);
    return cameras::start_line_scan(c, &settings);
}

bool X2::StartFixedLineScan() { X2_CALL("StartFixedLineScan"); return cameras::start_line_scan(c, nullptr); }

Tarn::PointMap X2::GetFixedLineScanPointMap() {
    X2_CALL("GetFixedLineScanPointMap");
    return cameras::line_scan_map(c);
}

bool X2::GetFixedLineScanPointMap(PointMap& map) {
    X2_CALL("GetFixedLineScanPointMap");
    op.arg("map", map);
    return cameras::line_scan_map_into(c, map);
}

bool X2::StopFixedLineScan() { X2_CALL("StopFixedLineScan"); return cameras::stop_line_scan(c); }

bool X2::SetBandwidth(float ratio) {
    X2_CALL("SetBandwidth");
    op.arg("ratio", double(ratio));
    return cameras::set_bandwidth(c, ratio);
}

bool X2::SetCustomTransformation(CustomTransformOptions const& opts) {
    X2_CALL("SetCustomTransformation");
    op.arg("coordinate_select", opts.coordinate_select);
    return cameras::set_custom(c, opts.coordinate_select, opts.transform);
}

bool X2::GetCustomTransformation(CustomTransformOptions& opts) {
    X2_CALL("GetCustomTransformation");
    // Untouched unless the call writes its outputs.
    unsigned select = opts.coordinate_select;
    const bool ok = cameras::get_custom(c, select, opts.transform);
    opts.coordinate_select = static_cast<CustomTransformOptions::CoordinateSelect>(select);
    return ok;
}

bool X2::GetCameraResolution(Size& size) { X2_CALL("GetCameraResolution"); return cameras::resolution(c, size); }

bool X2::GetProjectorTemperature(float& celsius) {
    X2_CALL("GetProjectorTemperature");
    return cameras::projector_temperature(c, celsius);
}

Tarn::Image X2::GetImage(CameraID camera) {
    X2_CALL("GetImage");
    op.arg("camera", camera);
    return cameras::image(c, camera);
}

bool X2::GetExposureTimeRange(int* min, int* max) {
    X2_CALL("GetExposureTimeRange");
    op.arg("min", static_cast<const void*>(min)).arg("max", static_cast<const void*>(max));
    return cameras::exposure_range(c, min, max);
}

bool X2::GetGainRange(float* min, float* max) {
    X2_CALL("GetGainRange");
    op.arg("min", static_cast<const void*>(min)).arg("max", static_cast<const void*>(max));
    return cameras::gain_range(c, min, max);
}

bool X2::GetGammaRange(float* min, float* max) {
    X2_CALL("GetGammaRange");
    op.arg("min", static_cast<const void*>(min)).arg("max", static_cast<const void*>(max));
    return cameras::gamma_range(c, min, max);
}

bool X2::GetCameraTemperature(CameraID camera, CameraTempSelector selector, float& celsius) {
    X2_CALL("GetCameraTemperature");
    op.arg("camera", camera).arg("selector", selector);
    return cameras::camera_temperature(c, camera, selector, celsius);
}

Tarn::DepthMap X2::GetDepthMap() {
    X2_CALL("GetDepthMap");
    DepthMap map;
    static_cast<HandleValue&>(map) = cameras::owned_map(c, MapKind::Depth);
    return map;
}

Tarn::PointMap X2::GetPointMap() { X2_CALL("GetPointMap"); return cameras::point_map(c); }

Tarn::ConfidenceMap X2::GetConfidenceMap() {
    X2_CALL("GetConfidenceMap");
    ConfidenceMap map;
    static_cast<HandleValue&>(map) = cameras::owned_map(c, MapKind::Confidence);
    return map;
}

Tarn::CorrespondMap X2::GetCorrespondMap() {
    X2_CALL("GetCorrespondMap");
    CorrespondMap map;
    static_cast<HandleValue&>(map) = cameras::owned_map(c, MapKind::Correspond);
    return map;
}

bool X2::SaveEncodedImagesData(const char* directory) {
    X2_CALL("SaveEncodedImagesData");
    op.arg("directory", directory);
    return cameras::save_encoded_images(c, directory);
}

bool X2::AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi) {
    X2_CALL("AutoWhiteBalance");
    op.arg("frames", frames);
    journal_options(op, opts);
    return cameras::auto_white_balance(c, frames, settings_from(opts), roi);
}

bool X2::GetExtrinsicMatrix(CameraID camera, float* matrix16) {
    X2_CALL("GetExtrinsicMatrix");
    op.arg("camera", camera).arg("matrix16", static_cast<const void*>(matrix16));
    return cameras::extrinsic(c, camera, matrix16);
}

bool X2::GetIntrinsicParameters(CameraID camera, float* intrinsics9, float* distortion5) {
    X2_CALL("GetIntrinsicParameters");
    op.arg("camera", camera).arg("intrinsics9", static_cast<const void*>(intrinsics9)).arg("distortion5", static_cast<const void*>(distortion5));
    return cameras::intrinsic(c, camera, intrinsics9, distortion5);
}

bool X2::SaveCaptureOptionParameters(CaptureOptions const& opts) {
    X2_CALL("SaveCaptureOptionParameters");
    journal_options(op, opts);
    return cameras::save_options(c, opts);
}

bool X2::LoadCaptureOptionParameters(CaptureOptions& opts) {
    X2_CALL("LoadCaptureOptionParameters");
    return cameras::load_options(c, opts);
}

bool X2::GetAutoCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    X2_CALL("GetAutoCaptureSetting");
    op.arg("roi_width", roi.width).arg("roi_height", roi.height);
    return cameras::auto_capture_setting(c, opts, roi, false);
}

bool X2::GetAutoHdrCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    X2_CALL("GetAutoHdrCaptureSetting");
    op.arg("roi_width", roi.width).arg("roi_height", roi.height);
    return cameras::auto_capture_setting(c, opts, roi, true);
}

bool X2::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    X2_CALL("GetAutoNoiseRemovalSetting");
    return cameras::auto_noise_removal(c, opts);
}

bool X2::LoadSettingFromFile(const char* filename) {
    X2_CALL("LoadSettingFromFile");
    op.arg("filename", filename);
    return cameras::load_settings_file(c, filename);
}

bool X2::SaveSettingToFile(const char* filename) {
    X2_CALL("SaveSettingToFile");
    op.arg("filename", filename);
    return cameras::save_settings_file(c, filename);
}

bool X2::CheckRoi(ROI roi) {
    X2_CALL("CheckRoi");
    op.arg("x", roi.x).arg("y", roi.y).arg("width", roi.width).arg("height", roi.height);
    return cameras::check_roi(c, roi);
}

Tarn::ROI X2::AutoAdjustRoi(ROI roi) {
    X2_CALL("AutoAdjustRoi");
    op.arg("x", roi.x).arg("y", roi.y).arg("width", roi.width).arg("height", roi.height);
    return cameras::auto_adjust_roi(c, roi);
}

bool X2::GetRoiRange(ROIRange& range) { X2_CALL("GetRoiRange"); return cameras::roi_range(c, range); }
bool X2::OpenProtectiveCover() { X2_CALL("OpenProtectiveCover"); return cameras::move_cover(c, true, true); }
bool X2::CloseProtectiveCover() { X2_CALL("CloseProtectiveCover"); return cameras::move_cover(c, false, true); }
bool X2::ResetProtectiveCover() { X2_CALL("ResetProtectiveCover"); return cameras::reset_cover(c); }
bool X2::OpenProtectiveCoverAsync() { X2_CALL("OpenProtectiveCoverAsync"); return cameras::move_cover(c, true, false); }
bool X2::CloseProtectiveCoverAsync() { X2_CALL("CloseProtectiveCoverAsync"); return cameras::move_cover(c, false, false); }

bool X2::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    X2_CALL("GetProtectiveCoverStatus");
    return cameras::cover_status(c, status);
}
