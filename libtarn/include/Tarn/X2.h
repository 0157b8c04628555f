// A device driven in dual-camera mode: the projector and two cameras.
#pragma once

#include "Containers.h"
#include "System.h"

namespace Tarn {

// Handle class for the two-camera device. Members that act on a single camera take a CameraID,
// which the shared templates journal as "camera" right after the handle.
class TARN_API X2 : public HandleValue {
public:
    // Has the same purpose as X1::CaptureOptions but a different field order and size (248 bytes),
    // so one cannot stand in for the other. journal_options and settings_from have an overload or
    // instantiation for each.
    struct CaptureOptions {
        // A CameraID here, where X1 has a bool, so it is 4 bytes and projector_brightness follows
        // at offset 4.
        CameraID transform_to_camera = CameraID_Left;
        int projector_brightness = 240;
        // A lone bool at offset 8; calc_normal_radius is aligned up to 12.
        bool calc_normal = false;
        unsigned int calc_normal_radius = 5;
        int light_contrast_threshold = 3;
        int edge_noise_reduction_threshold = 2;
        int exposure_time_2d = 11;
        int exposure_time_3d = 11;
        float gain_2d = 0.0f;
        float gain_3d = 0.0f;
        int hdr_exposure_times = 0;
        // Three 4-byte entries each, at 44, 56 and 68, so gamma_2d lands at 80.
        int hdr_exposure_time_content[3] = {11, 20, 50};
        float hdr_gain_content[3] = {0.0f, 0.0f, 0.0f};
        int hdr_projector_brightness_content[3] = {240, 240, 240};
        float gamma_2d = 1.0f;
        float gamma_3d = 1.0f;
        // An enum at offset 88; use_projector_capturing_2d_image follows at 92.
        ProjectorColor projector_color = ProjectorColor_Blue;
        bool use_projector_capturing_2d_image = true;
        SmoothnessLevel smoothness = SmoothnessLevel_Off;
        bool use_auto_noise_removal = true;
        // Moved to offset 104 for 8-byte alignment after the bool at 100.
        double noise_removal_distance = 0.0;
        int noise_removal_point_number = 40;
        double downsample_distance = 0.0;
        CaptureMode capture_mode = CaptureMode_Normal;
        double confidence_threshold = 0.0;
        int scan_times = 1;
        int hdr_scan_times_content[3] = {1, 1, 1};
        int bilateral_filter_kernal_size = 0;
        double bilateral_filter_depth_sigma = 0.0;
        double bilateral_filter_space_sigma = 0.0;
        // The line_scanner_* ints fill 184 to 199 in declaration order.
        int line_scanner_scan_time_ms = 1000;
        int line_scanner_exposure_time_us = 300;
        int line_scanner_min_distance = 0;
        int line_scanner_max_distance = 0;
        // A bool at 200, so the unsigned short below aligns to 202.
        bool correspond2d = false;
        // 32768 is the middle of the unsigned short range 0 to 65535.
        unsigned short line_scanner_laser_position = 32768;
        // At 204, right after the 2-byte laser position ends.
        bool use_auto_bilateral_filter = true;
        int reflection_filter_threshold = 0;
        double smooth_sigma = 1.75;
        // The 16-byte ROI fills 224 to 239.
        ROI roi;
        // enable_2d_in_capture and pointcloud_completion take bytes 240 and 241. Two padding bytes
        // bring the int to 244, and it ends at exactly 248, so the struct has no tail padding.
        bool enable_2d_in_capture = true;
        bool pointcloud_completion = false;
        int line_scanner_brightness_threshold = 5;
    };

    // Adds a selector for each camera and one for CameraExtra to X1's set, but keeps X1's 136-byte
    // layout.
    struct CustomTransformOptions {
        enum CoordinateSelect : unsigned int {
            CoordinateSelect_Disabled = 0,
            CoordinateSelect_CameraLeft = 1,
            CoordinateSelect_CameraRight = 2,
            CoordinateSelect_CaliBoard = 3,
            CoordinateSelect_CameraExtra = 4,
        };
        CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
        double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major 4x4
    };

    // Takes no CameraID; the shared Create journals "camid" only for X1, so X2's journal records
    // the device alone.
    static X2 Create(Device const& device);
    static void Destroy(X2& camera);
    bool Open();
    bool IsOpen();
    void Close();
    bool IsValid();
    bool IsPhysicallyConnected();
    bool Capture(CaptureOptions const& opts);
    bool Capture();
    // Fixed line scan members are X2's own and are not generated from the shared templates.
    bool StartFixedLineScan(CaptureOptions const& opts);
    bool StartFixedLineScan();
    PointMap GetFixedLineScanPointMap();
    // This overload fills the caller's map and reports success as a bool, where the other returns
    // the map itself.
    bool GetFixedLineScanPointMap(PointMap& map);
    bool StopFixedLineScan();
    // The camera argument is journaled right after the handle and before the options.
    bool Capture2D(CameraID camera, CaptureOptions const& opts);
    bool Capture2D(CameraID camera);
    bool SetBandwidth(float ratio);
    bool SetCustomTransformation(CustomTransformOptions const& opts);
    bool GetCustomTransformation(CustomTransformOptions& opts);
    bool GetCameraResolution(Size& size);
    bool GetProjectorTemperature(float& celsius);
    Image GetImage(CameraID camera);
    PointMap GetPointMap();
    ConfidenceMap GetConfidenceMap();
    // X2 alone has this; the options' correspond2d flag is its only other correspond-related
    // member.
    CorrespondMap GetCorrespondMap();
    bool SaveEncodedImagesData(const char* directory);
    DepthMap GetDepthMap();
    bool AutoWhiteBalance(int frames, CaptureOptions const& opts, ROI const& roi);
    // The CameraID is journaled before the buffer address, as with GetIntrinsicParameters and
    // GetCameraTemperature.
    bool GetExtrinsicMatrix(CameraID camera, float* matrix16);
    bool GetIntrinsicParameters(CameraID camera, float* intrinsics9, float* distortion5);
    bool GetExposureTimeRange(int* min, int* max);
    bool GetGainRange(float* min, float* max);
    bool GetGammaRange(float* min, float* max);
    bool GetCameraTemperature(CameraID camera, CameraTempSelector selector, float& celsius);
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
    bool OpenProtectiveCover();
    bool CloseProtectiveCover();
    bool ResetProtectiveCover();
    bool OpenProtectiveCoverAsync();
    bool CloseProtectiveCoverAsync();
    bool GetProtectiveCoverStatus(ProtectiveCoverStatus& status);
};

// Pins the handle at 8 bytes with 4-byte alignment, as for X1.
static_assert(sizeof(X2) == 8 && alignof(X2) == 4, "X2 handle layout");

using X2Options = X2::CaptureOptions;
// 248 bytes with 8-byte alignment, 8 more than X1's options.
static_assert(sizeof(X2Options) == 248 && alignof(X2Options) == 8, "X2::CaptureOptions size");
// Checks every field but transform_to_camera, which is at 0. Each offset is the end of the
// previous field rounded up to its alignment, e.g. scan_times at 144 plus 4 puts
// hdr_scan_times_content at 148.
static_assert(offsetof(X2Options, projector_brightness) == 4 && offsetof(X2Options, calc_normal) == 8 &&
                  offsetof(X2Options, calc_normal_radius) == 12 &&
                  offsetof(X2Options, light_contrast_threshold) == 16 &&
                  offsetof(X2Options, edge_noise_reduction_threshold) == 20 &&
                  offsetof(X2Options, exposure_time_2d) == 24 && offsetof(X2Options, exposure_time_3d) == 28 &&
                  offsetof(X2Options, gain_2d) == 32 && offsetof(X2Options, gain_3d) == 36 &&
                  offsetof(X2Options, hdr_exposure_times) == 40 &&
                  offsetof(X2Options, hdr_exposure_time_content) == 44 && offsetof(X2Options, hdr_gain_content) == 56 &&
                  offsetof(X2Options, hdr_projector_brightness_content) == 68 && offsetof(X2Options, gamma_2d) == 80 &&
                  offsetof(X2Options, gamma_3d) == 84 && offsetof(X2Options, projector_color) == 88 &&
                  offsetof(X2Options, use_projector_capturing_2d_image) == 92 &&
                  offsetof(X2Options, smoothness) == 96 && offsetof(X2Options, use_auto_noise_removal) == 100 &&
                  offsetof(X2Options, noise_removal_distance) == 104 &&
                  offsetof(X2Options, noise_removal_point_number) == 112 &&
                  offsetof(X2Options, downsample_distance) == 120 && offsetof(X2Options, capture_mode) == 128 &&
                  offsetof(X2Options, confidence_threshold) == 136 && offsetof(X2Options, scan_times) == 144 &&
                  offsetof(X2Options, hdr_scan_times_content) == 148 &&
                  offsetof(X2Options, bilateral_filter_kernal_size) == 160 &&
                  offsetof(X2Options, bilateral_filter_depth_sigma) == 168 &&
                  offsetof(X2Options, bilateral_filter_space_sigma) == 176 &&
                  offsetof(X2Options, line_scanner_scan_time_ms) == 184 &&
                  offsetof(X2Options, line_scanner_exposure_time_us) == 188 &&
                  offsetof(X2Options, line_scanner_min_distance) == 192 &&
                  offsetof(X2Options, line_scanner_max_distance) == 196 && offsetof(X2Options, correspond2d) == 200 &&
                  offsetof(X2Options, line_scanner_laser_position) == 202 &&
                  offsetof(X2Options, use_auto_bilateral_filter) == 204 &&
                  offsetof(X2Options, reflection_filter_threshold) == 208 &&
                  offsetof(X2Options, smooth_sigma) == 216 && offsetof(X2Options, roi) == 224 &&
                  offsetof(X2Options, enable_2d_in_capture) == 240 &&
                  offsetof(X2Options, pointcloud_completion) == 241 &&
                  offsetof(X2Options, line_scanner_brightness_threshold) == 244,
              "X2::CaptureOptions field offsets");
// Holds the same layout as X1::CustomTransformOptions, even though X2's selector enum has more
// values.
static_assert(sizeof(X2::CustomTransformOptions) == 136 && alignof(X2::CustomTransformOptions) == 8 &&
                  offsetof(X2::CustomTransformOptions, transform) == 8,
              "X2::CustomTransformOptions layout");

}  // namespace Tarn
