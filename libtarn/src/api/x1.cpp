// Tarn::X1: each member runs its operation over the shared camera calls
// (cameras/camera_calls.h).
#include "Tarn/X1.h"

#include "api/camera_member.h"
#include "api/options_journal.h"

using namespace tarnsim;
using namespace tarnsim::cameras;
using Tarn::X1;

namespace {

CameraMember member(const X1& camera, OperationId id) { return {id, Mode::X1, camera}; }

template <class Map>
Map map_handle(const Tarn::HandleValue& handle) {
    Map map;
    static_cast<Tarn::HandleValue&>(map) = handle;
    return map;
}

}  // namespace

X1 X1::Create(Device const& device, CameraID camid) {
    return run(OperationId::X1_Create, X1(), journal("device", device, "camid", camid), [&](Operation& op) {
        X1 camera;
        static_cast<Tarn::HandleValue&>(camera) = cameras::create(op.name(), Mode::X1, device, camid);
        return camera;
    });
}

void X1::Destroy(X1& camera) {
    run(OperationId::X1_Destroy, kNoResult, journal("handle", camera),
        [&](Operation& op) { cameras::destroy(op.name(), Mode::X1, camera); });
}

bool X1::Open() { return member(*this, OperationId::X1_Open).run(false, journal(), cameras::open); }
bool X1::IsOpen() { return member(*this, OperationId::X1_IsOpen).run(false, journal(), cameras::is_open); }
void X1::Close() { member(*this, OperationId::X1_Close).run(kNoResult, journal(), cameras::close); }
bool X1::IsValid() { return member(*this, OperationId::X1_IsValid).run(false, journal(), cameras::is_valid); }

bool X1::IsPhysicallyConnected() {
    return member(*this, OperationId::X1_IsPhysicallyConnected).run(false, journal(), cameras::is_connected);
}

bool X1::Capture(CaptureOptions const& opts) {
    return member(*this, OperationId::X1_Capture).run(false, journal_options(opts), [&](const Call& c) {
        const CaptureSettings settings = settings_from(opts);
        return cameras::capture(c, &settings);
    });
}

bool X1::Capture() {
    return member(*this, OperationId::X1_Capture).run(false, journal(),
                                                      [](const Call& c) { return cameras::capture(c, nullptr); });
}

bool X1::Capture2D(CaptureOptions const& opts) {
    return member(*this, OperationId::X1_Capture2D).run(false, journal_options(opts), [&](const Call& c) {
        const CaptureSettings settings = settings_from(opts);
        return cameras::capture_2d(c, &settings, CameraID_NONE);
    });
}

bool X1::Capture2D() {
    return member(*this, OperationId::X1_Capture2D).run(false, journal(), [](const Call& c) {
        return cameras::capture_2d(c, nullptr, CameraID_NONE);
    });
}

bool X1::SetBandwidth(float ratio) {
    return member(*this, OperationId::X1_SetBandwidth).run(false, journal("ratio", double(ratio)), [&](const Call& c) {
        return cameras::set_bandwidth(c, ratio);
    });
}

bool X1::SetCustomTransformation(CustomTransformOptions const& opts) {
    return member(*this, OperationId::X1_SetCustomTransformation)
        .run(false, journal("coordinate_select", opts.coordinate_select),
             [&](const Call& c) { return cameras::set_custom(c, opts.coordinate_select, opts.transform); });
}

bool X1::GetCustomTransformation(CustomTransformOptions& opts) {
    return member(*this, OperationId::X1_GetCustomTransformation)
        .run_writing_outputs(false, journal(), [&](const Call& c) {
            unsigned select = opts.coordinate_select;
            const bool ok = cameras::get_custom(c, select, opts.transform);
            opts.coordinate_select = static_cast<CustomTransformOptions::CoordinateSelect>(select);
            return ok;
        });
}

bool X1::GetCameraResolution(Size& size) {
    return member(*this, OperationId::X1_GetCameraResolution)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::resolution(c, size); });
}

bool X1::GetProjectorTemperature(float& celsius) {
    return member(*this, OperationId::X1_GetProjectorTemperature)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::projector_temperature(c, celsius); });
}

Tarn::Image X1::GetImage() {
    return member(*this, OperationId::X1_GetImage).run(Image(), journal(), [](const Call& c) {
        return cameras::image(c, CameraID_NONE);
    });
}

bool X1::GetExposureTimeRange(int* min, int* max) {
    return member(*this, OperationId::X1_GetExposureTimeRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::exposure_range(c, min, max); });
}

bool X1::GetGainRange(float* min, float* max) {
    return member(*this, OperationId::X1_GetGainRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::gain_range(c, min, max); });
}

bool X1::GetGammaRange(float* min, float* max) {
    return member(*this, OperationId::X1_GetGammaRange)
        .run_writing_outputs(false, journal("min", static_cast<const void*>(min), "max", static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::gamma_range(c, min, max); });
}

bool X1::GetCameraTemperature(CameraTempSelector selector, float& celsius) {
    return member(*this, OperationId::X1_GetCameraTemperature)
        .run_writing_outputs(false, journal("selector", selector), [&](const Call& c) {
            return cameras::camera_temperature(c, CameraID_NONE, selector, celsius);
        });
}

Tarn::DepthMap X1::GetDepthMap() {
    return member(*this, OperationId::X1_GetDepthMap).run(DepthMap(), journal(), [](const Call& c) {
        return map_handle<DepthMap>(cameras::owned_map(c, MapKind::Depth));
    });
}

Tarn::PointMap X1::GetPointMap() {
    return member(*this, OperationId::X1_GetPointMap).run(PointMap(), journal(), cameras::point_map);
}

Tarn::ConfidenceMap X1::GetConfidenceMap() {
    return member(*this, OperationId::X1_GetConfidenceMap).run(ConfidenceMap(), journal(), [](const Call& c) {
        return map_handle<ConfidenceMap>(cameras::owned_map(c, MapKind::Confidence));
    });
}

bool X1::SaveEncodedImagesData(const char* directory) {
    return member(*this, OperationId::X1_SaveEncodedImagesData)
        .run(false, journal("directory", directory),
             [&](const Call& c) { return cameras::save_encoded_images(c, directory); });
}

bool X1::SetBalanceRatio(BalanceSelector selector, float ratio) {
    return member(*this, OperationId::X1_SetBalanceRatio)
        .run(false, journal("selector", selector, "ratio", double(ratio)),
             [&](const Call& c) { return cameras::set_balance(c, selector, ratio); });
}

bool X1::GetBalanceRatio(BalanceSelector selector, float* ratio) {
    return member(*this, OperationId::X1_GetBalanceRatio)
        .run_writing_outputs(false, journal("selector", selector, "ratio", static_cast<const void*>(ratio)),
                             [&](const Call& c) { return cameras::get_balance(c, selector, ratio); });
}

bool X1::GetBalanceRange(BalanceSelector selector, float* min, float* max) {
    return member(*this, OperationId::X1_GetBalanceRange)
        .run_writing_outputs(false,
                             journal("selector", selector, "min", static_cast<const void*>(min), "max",
                                     static_cast<const void*>(max)),
                             [&](const Call& c) { return cameras::balance_range(c, selector, min, max); });
}

bool X1::AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi) {
    return member(*this, OperationId::X1_AutoWhiteBalance)
        .run(
            false,
            [&](Operation& op) {
                op.arg("frames", frames);
                journal_options(op, opts);
            },
            [&](const Call& c) { return cameras::auto_white_balance(c, frames, settings_from(opts), roi); });
}

bool X1::GetExtrinsicMatrix(float* matrix16) {
    return member(*this, OperationId::X1_GetExtrinsicMatrix)
        .run_writing_outputs(false, journal("matrix16", static_cast<const void*>(matrix16)),
                             [&](const Call& c) { return cameras::extrinsic(c, CameraID_NONE, matrix16); });
}

bool X1::GetIntrinsicParameters(float* intrinsics9, float* distortion5) {
    return member(*this, OperationId::X1_GetIntrinsicParameters)
        .run_writing_outputs(false,
                             journal("intrinsics9", static_cast<const void*>(intrinsics9), "distortion5",
                                     static_cast<const void*>(distortion5)),
                             [&](const Call& c) { return cameras::intrinsic(c, CameraID_NONE, intrinsics9, distortion5); });
}

bool X1::SaveCaptureOptionParameters(CaptureOptions const& opts) {
    return member(*this, OperationId::X1_SaveCaptureOptionParameters)
        .run(false, journal_options(opts), [&](const Call& c) { return cameras::save_options(c, opts); });
}

bool X1::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return member(*this, OperationId::X1_LoadCaptureOptionParameters)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::load_options(c, opts); });
}

bool X1::GetAutoCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return member(*this, OperationId::X1_GetAutoCaptureSetting)
        .run_writing_outputs(false, journal("roi_width", roi.width, "roi_height", roi.height),
                             [&](const Call& c) { return cameras::auto_capture_setting(c, opts, roi, false); });
}

bool X1::GetAutoHdrCaptureSetting(CaptureOptions& opts, ROI const& roi) {
    return member(*this, OperationId::X1_GetAutoHdrCaptureSetting)
        .run_writing_outputs(false, journal("roi_width", roi.width, "roi_height", roi.height),
                             [&](const Call& c) { return cameras::auto_capture_setting(c, opts, roi, true); });
}

bool X1::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    return member(*this, OperationId::X1_GetAutoNoiseRemovalSetting)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::auto_noise_removal(c, opts); });
}

bool X1::LoadSettingFromFile(const char* filename) {
    return member(*this, OperationId::X1_LoadSettingFromFile)
        .run(false, journal("filename", filename),
             [&](const Call& c) { return cameras::load_settings_file(c, filename); });
}

bool X1::SaveSettingToFile(const char* filename) {
    return member(*this, OperationId::X1_SaveSettingToFile)
        .run(false, journal("filename", filename),
             [&](const Call& c) { return cameras::save_settings_file(c, filename); });
}

bool X1::CheckRoi(ROI roi) {
    return member(*this, OperationId::X1_CheckRoi)
        .run(false, journal("x", roi.x, "y", roi.y, "width", roi.width, "height", roi.height),
             [&](const Call& c) { return cameras::check_roi(c, roi); });
}

// A failure hands the ROI back unchanged.
Tarn::ROI X1::AutoAdjustRoi(ROI roi) {
    return member(*this, OperationId::X1_AutoAdjustRoi)
        .run(roi, journal("x", roi.x, "y", roi.y, "width", roi.width, "height", roi.height),
             [&](const Call& c) { return cameras::auto_adjust_roi(c, roi); });
}

bool X1::GetRoiRange(ROIRange& range) {
    return member(*this, OperationId::X1_GetRoiRange)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::roi_range(c, range); });
}

bool X1::OpenProtectiveCover() {
    return member(*this, OperationId::X1_OpenProtectiveCover).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, true, true);
    });
}

bool X1::CloseProtectiveCover() {
    return member(*this, OperationId::X1_CloseProtectiveCover).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, false, true);
    });
}

bool X1::ResetProtectiveCover() {
    return member(*this, OperationId::X1_ResetProtectiveCover).run(false, journal(), cameras::reset_cover);
}

bool X1::OpenProtectiveCoverAsync() {
    return member(*this, OperationId::X1_OpenProtectiveCoverAsync).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, true, false);
    });
}

bool X1::CloseProtectiveCoverAsync() {
    return member(*this, OperationId::X1_CloseProtectiveCoverAsync).run(false, journal(), [](const Call& c) {
        return cameras::move_cover(c, false, false);
    });
}

bool X1::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return member(*this, OperationId::X1_GetProtectiveCoverStatus)
        .run_writing_outputs(false, journal(), [&](const Call& c) { return cameras::cover_status(c, status); });
}
