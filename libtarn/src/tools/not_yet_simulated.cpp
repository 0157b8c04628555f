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
    // The Unsupported error naming the call is recorded only when no scripted failure was
    // reported. In either case the caller's result is returned unchanged.
    if (!op.scripted_failure())
        set_last_error(Tarn::ErrorCode::Unsupported, std::string(name) + " is not simulated yet");
    return result;
}

}  // namespace

int Tarn::TestAccuracy(Image const& image, PointMap const& map, float const* reference2d, float const* reference3d,
                       int rows, int cols, float spacing_mm, float* centres2d, float* centres3d, float& error_mean_mm,
                       float& error_max_mm) {
    Operation op("TestAccuracy");
    // Every argument is logged, and out-parameters are logged by address only, so none of them is
    // ever written.
    op.arg("image", image).arg("map", map).arg("reference2d", static_cast<const void*>(reference2d))
        .arg("reference3d", static_cast<const void*>(reference3d)).arg("rows", rows).arg("cols", cols)
        .arg("spacing", double(spacing_mm)).arg("centres2d", static_cast<const void*>(centres2d))
        .arg("centres3d", static_cast<const void*>(centres3d))
        .arg("error_mean", static_cast<const void*>(&error_mean_mm)).arg("error_max", static_cast<const void*>(&error_max_mm));
    // The return value is the Unsupported code itself, so the result and GetLastError agree.
    return not_simulated(op, "TestAccuracy", int(ErrorCode::Unsupported));
}
