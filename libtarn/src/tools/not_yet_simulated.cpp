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

int Tarn::GetTwoCameraTransformByCodedCircleMarker(PointMap const& map1, Image const& image1, PointMap const& map2,
                                                   Image const& image2, CodedCircleMarkerType const& type,
                                                   double* rotation9, double* translation3) {
    Operation op("GetTwoCameraTransformByCodedCircleMarker");
    op.arg("map1", map1).arg("image1", image1).arg("map2", map2).arg("image2", image2).arg("N", type.N)
        .arg("rotation", static_cast<const void*>(rotation9)).arg("translation", static_cast<const void*>(translation3));
    return not_simulated(op, "GetTwoCameraTransformByCodedCircleMarker", int(ErrorCode::Unsupported));
}

struct Tarn::Compensator_FixedMarkers::State {};

// Construction and destruction are journaled too, so tests can count them.
Tarn::Compensator_FixedMarkers::Compensator_FixedMarkers() : m_state(new State) {
    Operation op("Compensator_FixedMarkers::Compensator_FixedMarkers");
}

Tarn::Compensator_FixedMarkers::~Compensator_FixedMarkers() {
    Operation op("Compensator_FixedMarkers::~Compensator_FixedMarkers");
    delete m_state;
}

int Tarn::Compensator_FixedMarkers::Initialize(PointMap const& map, Image const& image, int min_markers) {
    Operation op("Compensator_FixedMarkers::Initialize");
    op.arg("map", map).arg("image", image).arg("min_markers", min_markers);
    return not_simulated(op, "Compensator_FixedMarkers::Initialize", int(ErrorCode::Unsupported));
}

bool Tarn::Compensator_FixedMarkers::Update(PointMap const& map, Image const& image, double& rms_mm) {
    Operation op("Compensator_FixedMarkers::Update");
    op.arg("map", map).arg("image", image).arg("rms", static_cast<const void*>(&rms_mm));
    return not_simulated(op, "Compensator_FixedMarkers::Update", false);
}

bool Tarn::Compensator_FixedMarkers::Apply(PointMap& map) {
    Operation op("Compensator_FixedMarkers::Apply");
    op.arg("map", map);
    return not_simulated(op, "Compensator_FixedMarkers::Apply", false);
}

int Tarn::TestAccuracy(Image const& image, PointMap const& map, float const* reference2d, float const* reference3d,
                       int rows, int cols, float spacing_mm, float* centres2d, float* centres3d, float& error_mean_mm,
                       float& error_max_mm) {
    Operation op("TestAccuracy");
    op.arg("image", image).arg("map", map).arg("reference2d", static_cast<const void*>(reference2d))
        .arg("reference3d", static_cast<const void*>(reference3d)).arg("rows", rows).arg("cols", cols)
        .arg("spacing", double(spacing_mm)).arg("centres2d", static_cast<const void*>(centres2d))
        .arg("centres3d", static_cast<const void*>(centres3d))
        .arg("error_mean", static_cast<const void*>(&error_mean_mm)).arg("error_max", static_cast<const void*>(&error_max_mm));
    return not_simulated(op, "TestAccuracy", int(ErrorCode::Unsupported));
}
