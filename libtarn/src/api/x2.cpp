// Tarn::X2: each member runs its operation over the shared camera calls
// (cameras/camera_calls.h).
#include "Tarn/X2.h"

#include "api/camera_member.h"
#include "api/options_journal.h"

using namespace tarnsim;
using namespace tarnsim::cameras;
using Tarn::X2;

namespace {

CameraMember member(const X2& camera, OperationId id) { return {id, Mode::X2, camera}; }

template <class Map>
Map map_handle(const Tarn::HandleValue& handle) {
    Map map;
    static_cast<Tarn::HandleValue&>(map) = handle;
    return map;
}

}  // namespace

X2 X2::Create(Device const& device) {
    return run(OperationId::X2_Create, X2(), journal("device", device), [&](Operation& op) {
        X2 camera;
        static_cast<Tarn::HandleValue&>(camera) = cameras::create(op.name(), Mode::X2, device, CameraID_Both);
        return camera;
    });
}

void X2::Destroy(X2& camera) {
    run(OperationId::X2_Destroy, kNoResult, journal("handle", camera),
        [&](Operation& op) { cameras::destroy(op.name(), Mode::X2, camera); });
}

bool X2::Open() { return member(*this, OperationId::X2_Open).run(false, journal(), cameras::open); }
bool X2::IsOpen() { return member(*this, OperationId::X2_IsOpen).run(false, journal(), cameras::is_open); }
void X2::Close() { member(*this, OperationId::X2_Close).run(kNoResult, journal(), cameras::close); }
bool X2::IsValid() { return member(*this, OperationId::X2_IsValid).run(false, journal(), cameras::is_valid); }

bool X2::IsPhysicallyConnected() {
    return member(*this, OperationId::X2_IsPhysicallyConnected).run(false, journal(), cameras::is_connected);
}

bool X2::Capture(CaptureOptions const& opts) {
    return member(*this, OperationId::X2_Capture).run(false, journal_options(opts), [&](const Call& c) {
        const CaptureSettings settings = settings_from(opts);
        return cameras::capture(c, &settings);
    });
}

bool X2::Capture() {
    return member(*this, OperationId::X2_Capture).run(false, journal(),
                                                      [](const Call& c) { return cameras::capture(c, nullptr); });
}

bool X2::Capture2D(CameraID camera, CaptureOptions const& opts) {
    return member(*this, OperationId::X2_Capture2D)
        .run(
            false,
            [&](Operation& op) {
                op.arg("camera", camera);
                journal_options(op, opts);
            },
            [&](const Call& c) {
                const CaptureSettings settings = settings_from(opts);
                return cameras::capture_2d(c, &settings, camera);
            });
}

bool X2::Capture2D(CameraID camera) {
    return member(*this, OperationId::X2_Capture2D).run(false, journal("camera", camera), [&](const Call& c) {
        return cameras::capture_2d(c, nullptr, camera);
    });
}

bool X2::StartFixedLineScan(CaptureOptions const& opts) {
    return member(*this, OperationId::X2_StartFixedLineScan)
        .run(
            false,
            [&](Operation& op) {
                journal_options(op, opts);
                op.arg("line_scanner_scan_time_ms", opts.line_scanner_scan_time_ms);
            },
            [&](const Call& c) {
                const CaptureSettings settings = settings_from(opts);
                return cameras::start_line_scan(c, &settings);
            });
}

bool X2::StartFixedLineScan() {
    return member(*this, OperationId::X2_StartFixedLineScan).run(false, journal(), [](const Call& c) {
        return cameras::start_line_scan(c, nullptr);
    });
}

Tarn::PointMap X2::GetFixedLineScanPointMap() {
    return member(*this, OperationId::X2_GetFixedLineScanPointMap).run(PointMap(), journal(), cameras::line_scan_map);
}

bool X2::GetFixedLineScanPointMap(PointMap& map) {
    return member(*this, OperationId::X2_GetFixedLineScanPointMap)
        .run_writing_outputs(false, journal("map", map),
                             [&](const Call& c) { return cameras::line_scan_map_into(c, map); });
}

bool X2::StopFixedLineScan() {
    return member(*this, OperationId::X2_StopFixedLineScan).run(false, journal(), cameras::stop_line_scan);
}

bool X2::SetBandwidth(float ratio) {
    return member(*this, OperationId::X2_SetBandwidth).run(false, journal("ratio", double(ratio)), [&](const Call& c) {
        return cameras::set_bandwidth(c, ratio);
    });
}

bool X2::SetCustomTransformation(CustomTransformOptions const& opts) {
    return member(*this, OperationId::X2_SetCustomTransformation)
        .run(false, journal("coordinate_select", opts.coordinate_select),
             [&](const Call& c) { return cameras::set_custom(c, opts.coordinate_select, opts.transform); });
}

bool X2::GetCustomTransformation(CustomTransformOptions& opts) {
    return member(*this, OperationId::X2_GetCustomTransformation)
        .run_writing_outputs(false, journal(), [&](const Call& c) {
            unsigned select = opts.coordinate_select;
            const bool ok = cameras::get_custom(c, select, opts.transform);
            opts.coordinate_select = static_cast<CustomTransformOptions::CoordinateSelect>(select);
            return ok;
        });
}

bool X2::GetCameraResolution(Size& size) {
    return member(*this, OperationId::X2_GetCameraResolution)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::resolution(c, size); });
}

bool X2::GetProjectorTemperature(float& celsius) {
    return member(*this, OperationId::X2_GetProjectorTemperature)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::projector_temperature(c, celsius); });
}

Tarn::Image X2::GetImage(CameraID camera) {
    return member(*this, OperationId::X2_GetImage).run(Image(), journal("camera", camera), [&](const Call& c) {
        return cameras::image(c, camera);
    });
}

bool X2::GetExposureTimeRange(int* min, int* max) {
    return member(*this, OperationId::X2_GetExposureTimeRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::exposure_range(c, min, max); });
}

bool X2::GetGainRange(float* min, float* max) {
    return member(*this, OperationId::X2_GetGainRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::gain_range(c, min, max); });
}

bool X2::GetGammaRange(float* min, float* max) {
    return member(*this, OperationId::X2_GetGammaRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::gamma_range(c, min, max); });
}

bool X2::GetCameraTemperature(CameraID camera, CameraTempSelector selector, float& celsius) {
    return member(*this, OperationId::X2_GetCameraTemperature)
        .run_writing_outputs(false, journal("camera", camera, "selector", selector), [&](const Call& c) {
            return cameras::camera_temperature(c, camera, selector, celsius);
        });
}

Tarn::DepthMap X2::GetDepthMap() {
    return member(*this, OperationId::X2_GetDepthMap).run(DepthMap(), journal(), [](const Call& c) {
        return map_handle<DepthMap>(cameras::owned_map(c, MapKind::Depth));
    });
}

Tarn::PointMap X2::GetPointMap() {
    return member(*this, OperationId::X2_GetPointMap).run(PointMap(), journal(), cameras::point_map);
}

Tarn::ConfidenceMap X2::GetConfidenceMap() {
    return member(*this, OperationId::X2_GetConfidenceMap).run(ConfidenceMap(), journal(), [](const Call& c) {
        return map_handle<ConfidenceMap>(cameras::owned_map(c, MapKind::Confidence));
    });
}

Tarn::CorrespondMap X2::GetCorrespondMap() {
    return member(*this, OperationId::X2_GetCorrespondMap).run(CorrespondMap(), journal(), [](const Call& c) {
        return map_handle<CorrespondMap>(cameras::owned_map(c, MapKind::Correspond));
    });
}

bool X2::SaveEncodedImagesData(const char* directory) {
    return member(*this, OperationId::X2_SaveEncodedImagesData)
        .run(false, journal("directory", directory),
             [&](const Call& c) { return cameras::save_encoded_images(c, directory); });
}

bool X2::AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi) {
    return member(*this, OperationId::X2_AutoWhiteBalance)
        .run(
            false,
            [&](Operation& op) {
                op.arg("frames", frames);
                journal_options(op, opts);
            },
            [&](const Call& c) { return cameras::auto_white_balance(c, frames, settings_from(opts), roi); });
}

bool X2::GetExtrinsicMatrix(CameraID camera, float* matrix16) {
    return member(*this, OperationId::X2_GetExtrinsicMatrix)
        .run_writing_outputs(false, journal("camera", camera, "matrix16", static_cast<const void*>(matrix16)),
                             [&](const Call& c) { return cameras::extrinsic(c, camera, matrix16); });
}

bool X2::GetIntrinsicParameters(CameraID camera, float* intrinsics9, float* distortion5) {
    return member(*this, OperationId::X2_GetIntrinsicParameters)
        .run_writing_outputs(false,
                             journal("camera", camera, "intrinsics9", static_cast<const void*>(intrinsics9),
                                     "distortion5", static_cast<const void*>(distortion5)),
                             [&](const Call& c) { return cameras::intrinsic(c, camera, intrinsics9, distortion5); });
}

bool X2::SaveCaptureOptionParameters(CaptureOptions const& opts) {
    return member(*this, OperationId::X2_SaveCaptureOptionParameters)
        .run(false, journal_options(opts), [&](const Call& c) { return cameras::save_options(c, opts); });
}

bool X2::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return member(*this, OperationId::X2_LoadCaptureOptionParameters)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::load_options(c, opts); });
}

bool X2::GetAutoCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return member(*this, OperationId::X2_GetAutoCaptureSetting)
        .run_writing_outputs(false, journal("roi_width", roi.width, "roi_height", roi.height),
                             [&](const Call& c) { return cameras::auto_capture_setting(c, opts, roi, false); });
}

bool X2::GetAutoHdrCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return member(*this, OperationId::X2_GetAutoHdrCaptureSetting)
        .run_writing_outputs(false, journal("roi_width", roi.width, "roi_height", roi.height),
                             [&](const Call& c) { return cameras::auto_capture_setting(c, opts, roi, true); });
}

bool X2::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    return member(*this, OperationId::X2_GetAutoNoiseRemovalSetting)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::auto_noise_removal(c, opts); });
}

bool X2::LoadSettingFromFile(const char* filename) {
    return member(*this, OperationId::X2_LoadSettingFromFile)
        .run(false, journal("filename", filename),
             [&](const Call& c) { return cameras::load_settings_file(c, filename); });
}

bool X2::SaveSettingToFile(const char* filename) {
    return member(*this, OperationId::X2_SaveSettingToFile)
        .run(false, journal("filename", filename),
             [&](const Call& c) { return cameras::save_settings_file(c, filename); });
}

bool X2::CheckRoi(ROI roi) {
    return member(*this, OperationId::X2_CheckRoi)
        .run(false, journal("x", roi.x, "y", roi.y, "width", roi.width, "height", roi.height),
             [&](const Call& c) { return cameras::check_roi(c, roi); });
}

// A failure hands the ROI back unchanged.
Tarn::ROI X2::AutoAdjustRoi(ROI roi) {
    return member(*this, OperationId::X2_AutoAdjustRoi)
        .run(roi, journal("x", roi.x, "y", roi.y, "width", roi.width, "height", roi.height),
             [&](const Call& c) { return cameras::auto_adjust_roi(c, roi); });
}

bool X2::GetRoiRange(ROIRange& range) {
    return member(*this, OperationId::X2_GetRoiRange)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::roi_range(c, range); });
}

bool X2::OpenProtectiveCover() {
    return member(*this, OperationId::X2_OpenProtectiveCover).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, true, true);
    });
}

bool X2::CloseProtectiveCover() {
    return member(*this, OperationId::X2_CloseProtectiveCover).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, false, true);
    });
}

bool X2::ResetProtectiveCover() {
    return member(*this, OperationId::X2_ResetProtectiveCover).run(false, journal(), cameras::reset_cover);
}

bool X2::OpenProtectiveCoverAsync() {
    return member(*this, OperationId::X2_OpenProtectiveCoverAsync).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, true, false);
    });
}

bool X2::CloseProtectiveCoverAsync() {
    return member(*this, OperationId::X2_CloseProtectiveCoverAsync).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, false, false);
    });
}

bool X2::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return member(*this, OperationId::X2_GetProtectiveCoverStatus)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::cover_status(c, status); });
}
