// The members of X1 and X2, written once: each class's file journals its
// arguments into an Operation and forwards here with its Mode. Every call
// applies the scripted scenario first; TARNSIM_FAIL still writes the
// out-values a successful call would write, TARNSIM_FAIL_NO_OUTPUT none.
#pragma once

#include <string>

#include "cameras/capture_settings.h"
#include "cameras/virtual_camera.h"
#include "operation.h"

namespace tarnsim::cameras {

struct Call {
    Operation& op;
    const char* name;
    Mode mode;
    const Tarn::HandleValue& handle;
};

Tarn::HandleValue create(Operation& op, const char* name, Mode mode, const Tarn::Device& device, Tarn::CameraID camid);
void destroy(Operation& op, const char* name, Mode mode, Tarn::HandleValue& handle);
bool open(const Call& c);
bool is_open(const Call& c);
void close(const Call& c);
bool is_valid(const Call& c);
bool is_connected(const Call& c);

bool capture(const Call& c, const CaptureSettings* settings);
// `camera` NONE: the camera's own (X1).
bool capture_2d(const Call& c, const CaptureSettings* settings, Tarn::CameraID camera);
Tarn::Image image(const Call& c, Tarn::CameraID camera);
Tarn::PointMap point_map(const Call& c);
Tarn::HandleValue owned_map(const Call& c, MapKind kind);

bool set_bandwidth(const Call& c, float ratio);
bool set_custom(const Call& c, unsigned select, const double matrix[16]);
bool get_custom(const Call& c, unsigned& select, double matrix[16]);
bool resolution(const Call& c, Tarn::Size& size);
bool projector_temperature(const Call& c, float& celsius);
bool camera_temperature(const Call& c, Tarn::CameraID camera, Tarn::CameraTempSelector selector, float& celsius);
bool exposure_range(const Call& c, int* min, int* max);
bool gain_range(const Call& c, float* min, float* max);
bool gamma_range(const Call& c, float* min, float* max);
bool extrinsic(const Call& c, Tarn::CameraID camera, float* matrix16);
bool intrinsic(const Call& c, Tarn::CameraID camera, float* intrinsics9, float* distortion5);
bool check_roi(const Call& c, const Tarn::ROI& roi);
Tarn::ROI auto_adjust_roi(const Call& c, const Tarn::ROI& roi);
bool roi_range(const Call& c, Tarn::ROIRange& range);

bool set_balance(const Call& c, Tarn::BalanceSelector selector, float ratio);
bool get_balance(const Call& c, Tarn::BalanceSelector selector, float* ratio);
bool balance_range(const Call& c, Tarn::BalanceSelector selector, float* min, float* max);
bool auto_white_balance(const Call& c, int frames, const CaptureSettings& settings, const Tarn::ROI& roi);

bool move_cover(const Call& c, bool open, bool wait);
bool reset_cover(const Call& c);
bool cover_status(const Call& c, Tarn::ProtectiveCoverStatus& status);

// For members the simulation does not offer yet: Unsupported, naming them.
bool not_simulated(const Call& c);

}  // namespace tarnsim::cameras
