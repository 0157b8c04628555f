// Calibration tools the simulated library does not compute yet: each fails
// cleanly, writes no out-value and says so.
#include <string>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "last_error.h"
#include "operation.h"

using namespace tarnsim;

namespace {

template <class Result>
Result not_simulated(Operation& op, const char* name, Result result) {
    if (!op.scripted_failure())
        set_last_error(Tarn::ErrorCode::Unsupported, std::string(name) + " is not simulated yet");
    return result;
}

}  // namespace

int Tarn::GetExternalCameraExtrinsicMatrix(Image const& image1, PointMap const& map1, unsigned char const* external1,
                                           Image const& image2, PointMap const& map2, unsigned char const* external2,
                                           Image const& image3, PointMap const& map3, unsigned char const* external3,
                                           int width, int height, float const* intrinsics9, float const* distortion5,
                                           float* matrix16, double& rms_px) {
    Operation op("GetExternalCameraExtrinsicMatrix");
    op.arg("image1", image1).arg("map1", map1).arg("external1", static_cast<const void*>(external1))
        .arg("image2", image2).arg("map2", map2).arg("external2", static_cast<const void*>(external2))
        .arg("image3", image3).arg("map3", map3).arg("external3", static_cast<const void*>(external3))
        .arg("width", width).arg("height", height).arg("intrinsics", static_cast<const void*>(intrinsics9))
        .arg("distortion", static_cast<const void*>(distortion5)).arg("matrix", static_cast<const void*>(matrix16))
        .arg("rms", static_cast<const void*>(&rms_px));
    return not_simulated(op, "GetExternalCameraExtrinsicMatrix", 0);
}

Tarn::PointMap Tarn::GetExternalCameraPointMap(PointMap const& map, int width, int height, float const* intrinsics9,
                                               float const* distortion5, float const* extrinsic16) {
    Operation op("GetExternalCameraPointMap");
    op.arg("map", map).arg("width", width).arg("height", height)
        .arg("intrinsics", static_cast<const void*>(intrinsics9)).arg("distortion", static_cast<const void*>(distortion5))
        .arg("extrinsic", static_cast<const void*>(extrinsic16));
    return not_simulated(op, "GetExternalCameraPointMap", PointMap());
}
