// A device driven in single-camera mode: the projector and one camera.
#pragma once

#include "Containers.h"
#include "System.h"

namespace Tarn {

// Handle class whose value is pinned at 8 bytes and 4-byte alignment by the static_assert after
// it. Its shared members are the CameraClass<X1> instantiations of the camera_members templates:
// each runs as one journaled operation whose first argument is this handle, and mode X1 is passed
// down to the cameras calls.
class TARN_API X1 : public HandleValue {
public:
    // Passed to Capture, Capture2D, AutoWhiteBalance and SaveCaptureOptionParameters, and filled
    // by LoadCaptureOptionParameters and the GetAuto* members. Its byte layout is fixed by the
    // static_asserts below, so moving, resizing or inserting a field breaks the build.
    struct CaptureOptions {
        bool calc_normal = false;
        // Sits at offset 1, packed right after calc_normal, so filter_range starts at the next
        // 4-byte boundary, offset 4.
        bool transform_to_camera = true;
        int filter_range = 0;
        bool use_auto_noise_removal = true;
        // Being a double it is placed at offset 16, so bytes 9 to 15 after use_auto_noise_removal
        // are padding.
        double noise_removal_distance = 0.0;
        int noise_removal_point_number = 40;
        int light_contrast_threshold = 3;
        int phase_filter_range = 0;
        int exposure_time_2d = 11;
        int exposure_time_3d = 11;
        int projector_brightness = 240;
        float gain_2d = 0.0f;
        float gain_3d = 0.0f;
        int hdr_exposure_times = 0;
        // Each of these four arrays holds three 4-byte entries, so they sit 12 bytes apart: 60,
        // 72, 84, 96.
        int hdr_exposure_time_content[3] = {11, 20, 50};
        float hdr_gain_content[3] = {0.0f, 0.0f, 0.0f};
        int hdr_scan_times_content[3] = {1, 1, 1};
        int hdr_projector_brightness_content[3] = {240, 240, 240};
        unsigned int calc_normal_radius = 5;
        float gamma_2d = 1.0f;
        float gamma_3d = 1.0f;
        bool use_projector_capturing_2d_image = true;
        SmoothnessLevel smoothness = SmoothnessLevel_Off;
        double downsample_distance = 0.0;
        CaptureMode capture_mode = CaptureMode_Normal;
        double confidence_threshold = 0.0;
        // The ROI fills offsets 152 to 167; truncate_z_min follows at 168.
        ROI roi;
        // The defaults are -9999 and 9999.
        double truncate_z_min = -9999.0;
        double truncate_z_max = 9999.0;
        int bilateral_filter_kernal_size = 0;
        double bilateral_filter_depth_sigma = 0.0;
        double bilateral_filter_space_sigma = 0.0;
        int scan_times = 1;
        bool use_auto_bilateral_filter = true;
        int reflection_filter_threshold = 0;
        double smooth_sigma = 1.75;
        // Last field, at offset 232; the struct is padded up to 240 to keep its 8-byte alignment.
        bool enable_2d_in_capture = true;
    };

    // 136 bytes: the 4-byte selector, 4 bytes of padding, then 16 doubles (128 bytes) starting at
    // offset 8.
    struct CustomTransformOptions {
        // The underlying type is unsigned int because GetCustomTransformation reads the selector
        // through an unsigned and casts it back, so a value read that way is stored here without
        // any range check.
        enum CoordinateSelect : unsigned int {
            CoordinateSelect_Disabled = 0,
            CoordinateSelect_Camera = 1,
            CoordinateSelect_CaliBoard = 2,
        };
        CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
        // Defaults to the identity: indices 0, 5, 10 and 15 are 1, all others 0.
        double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major 4x4
    };

    // Unlike X2::Create this takes a CameraID, and the shared Create journals it as "camid" for X1
    // only.
    static X1 Create(Device const& device, CameraID camid);
    static void Destroy(X1& camera);
    bool Open();
    bool IsOpen();
    void Close();
    bool IsValid();
    bool IsPhysicallyConnected();
    // With options, a CaptureSettings is built from them inside the operation body and passed by
    // pointer; the no-argument overload passes a null settings pointer instead.
    bool Capture(CaptureOptions const& opts);
    bool Capture();
    bool Capture2D(CaptureOptions const& opts);
    bool Capture2D();
    bool SetBandwidth(float ratio);
    bool SetCustomTransformation(CustomTransformOptions const& opts);
    bool GetCustomTransformation(CustomTransformOptions& opts);
    bool GetCameraResolution(Size& size);
    bool GetProjectorTemperature(float& celsius);
    Image GetImage();
    // The pointer values themselves are journaled, not what they point to; the results are written
    // through them even when a scripted failure ends the call.
    bool GetExposureTimeRange(int* min, int* max);
    bool GetGainRange(float* min, float* max);
    bool GetGammaRange(float* min, float* max);
    bool GetCameraTemperature(CameraTempSelector selector, float& celsius);
    DepthMap GetDepthMap();
    PointMap GetPointMap();
    ConfidenceMap GetConfidenceMap();
    bool SaveEncodedImagesData(const char* directory);
    bool SetBalanceRatio(BalanceSelector selector, float ratio);
    bool GetBalanceRatio(BalanceSelector selector, float* ratio);
    bool GetBalanceRange(BalanceSelector selector, float* min, float* max);
    bool AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi);
    // The caller supplies the output buffer; its address is journaled as an untyped pointer.
    bool GetExtrinsicMatrix(float* matrix16);
    bool GetIntrinsicParameters(float* intrinsics9, float* distortion5);
    bool SaveCaptureOptionParameters(CaptureOptions const& opts);
    bool LoadCaptureOptionParameters(CaptureOptions& opts);
    bool GetAutoCaptureSetting(CaptureOptions& opts, ROI const& roi);
    bool GetAutoHdrCaptureSetting(CaptureOptions& opts, ROI const& roi);
    bool GetAutoNoiseRemovalSetting(CaptureOptions& opts);
    bool LoadSettingFromFile(const char* filename);
    bool SaveSettingToFile(const char* filename);
    bool CheckRoi(ROI roi);
    ROI AutoAdjustRoi(ROI roi);
    bool GetRoiRange(ROIRange& range);
    // The blocking and Async forms call the same cover move and differ only in its last argument:
    // true here, false for the Async forms.
    bool OpenProtectiveCover();
    bool CloseProtectiveCover();
    bool ResetProtectiveCover();
    bool OpenProtectiveCoverAsync();
    bool CloseProtectiveCoverAsync();
    bool GetProtectiveCoverStatus(ProtectiveCoverStatus& status);
};

// A data member added to X1 that changes its size or alignment stops the build here.
static_assert(sizeof(X1) == 8 && alignof(X1) == 4, "X1 handle layout");

using X1Options = X1::CaptureOptions;
// 240 bytes with 8-byte alignment: the last field ends at 233 and padding rounds up to the next
// multiple of 8.
static_assert(sizeof(X1Options) == 240 && alignof(X1Options) == 8, "X1::CaptureOptions size");
// Checks every field but calc_normal, which is at 0. For example, smoothness at 124 ends at 128,
// where downsample_distance begins. capture_mode at 136 leaves 4 bytes of padding, so
// confidence_threshold starts at 144.
static_assert(offsetof(X1Options, transform_to_camera) == 1 && offsetof(X1Options, filter_range) == 4 &&
                  offsetof(X1Options, use_auto_noise_removal) == 8 &&
                  offsetof(X1Options, noise_removal_distance) == 16 &&
                  offsetof(X1Options, noise_removal_point_number) == 24 &&
                  offsetof(X1Options, light_contrast_threshold) == 28 &&
                  offsetof(X1Options, phase_filter_range) == 32 && offsetof(X1Options, exposure_time_2d) == 36 &&
                  offsetof(X1Options, exposure_time_3d) == 40 && offsetof(X1Options, projector_brightness) == 44 &&
                  offsetof(X1Options, gain_2d) == 48 && offsetof(X1Options, gain_3d) == 52 &&
                  offsetof(X1Options, hdr_exposure_times) == 56 &&
                  offsetof(X1Options, hdr_exposure_time_content) == 60 &&
                  offsetof(X1Options, hdr_gain_content) == 72 && offsetof(X1Options, hdr_scan_times_content) == 84 &&
                  offsetof(X1Options, hdr_projector_brightness_content) == 96 &&
                  offsetof(X1Options, calc_normal_radius) == 108 && offsetof(X1Options, gamma_2d) == 112 &&
                  offsetof(X1Options, gamma_3d) == 116 &&
                  offsetof(X1Options, use_projector_capturing_2d_image) == 120 &&
                  offsetof(X1Options, smoothness) == 124 && offsetof(X1Options, downsample_distance) == 128 &&
                  offsetof(X1Options, capture_mode) == 136 && offsetof(X1Options, confidence_threshold) == 144 &&
                  offsetof(X1Options, roi) == 152 && offsetof(X1Options, truncate_z_min) == 168 &&
                  offsetof(X1Options, truncate_z_max) == 176 &&
                  offsetof(X1Options, bilateral_filter_kernal_size) == 184 &&
                  offsetof(X1Options, bilateral_filter_depth_sigma) == 192 &&
                  offsetof(X1Options, bilateral_filter_space_sigma) == 200 && offsetof(X1Options, scan_times) == 208 &&
                  offsetof(X1Options, use_auto_bilateral_filter) == 212 &&
                  offsetof(X1Options, reflection_filter_threshold) == 216 &&
                  offsetof(X1Options, smooth_sigma) == 224 && offsetof(X1Options, enable_2d_in_capture) == 232,
              "X1::CaptureOptions field offsets");
// Holds the same layout that X2::CustomTransformOptions asserts, so both classes use one 136-byte
// shape.
static_assert(sizeof(X1::CustomTransformOptions) == 136 && alignof(X1::CustomTransformOptions) == 8 &&
                  offsetof(X1::CustomTransformOptions, transform) == 8,
              "X1::CustomTransformOptions layout");

}  // namespace Tarn
