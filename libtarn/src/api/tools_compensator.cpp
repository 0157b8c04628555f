// Tarn::Compensator_FixedMarkers: markers fixed in the cell show how far the
// device has drifted since a reference capture, and the drift is taken out
// of later point maps.
#include <algorithm>
#include <mutex>
#include <string>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "api/tool_inputs.h"
#include "core/operation.h"
#include "geometry/point_cloud.h"
#include "geometry/rigid_fit.h"

using namespace tarnsim;

// Calls on one compensator from several threads take turns. A failing call
// leaves what earlier calls stored as it was.
struct Tarn::Compensator_FixedMarkers::State {
    std::mutex mutex;
    int min_markers = 3;
    std::vector<MarkerPoint> reference;  // empty until Initialize succeeds
    bool corrected = false;               // an Update succeeded since
    scene::Pose reference_from_current;
};

namespace {

// Markers whose code the capture holds once; a repeated code cannot be told
// apart from its twin and is left out.
std::vector<MarkerPoint> unambiguous(std::vector<MarkerPoint> markers) {
    std::vector<MarkerPoint> kept;
    for (const MarkerPoint& m : markers) {
        const auto same = [&](const MarkerPoint& other) { return other.code == m.code; };
        if (std::count_if(markers.begin(), markers.end(), same) == 1) kept.push_back(m);
    }
    return kept;
}

}  // namespace

// Construction and destruction cannot fail, but are journaled too, so tests
// can count them.
Tarn::Compensator_FixedMarkers::Compensator_FixedMarkers() : m_state(new State) {
    run(OperationId::Compensator_Construct, ScriptedFailure::NotApplied, kNoResult, journal(), [] {});
}

Tarn::Compensator_FixedMarkers::~Compensator_FixedMarkers() {
    run(OperationId::Compensator_Destruct, ScriptedFailure::NotApplied, kNoResult, journal(), [] {});
    delete m_state;
}

// Records the markers of a reference capture: their 3D centres by code.
// `min_markers` (below 3 means 3) is how many markers this and every later
// Update need. Returns the number recorded, or a negative error code; a new
// reference drops the correction of earlier Updates.
int Tarn::Compensator_FixedMarkers::Initialize(PointMap const& map, Image const& image, int min_markers) {
    return run(
        OperationId::Compensator_Initialize, kErrorCode,
        journal("map", map, "image", image, "min_markers", min_markers), [&](Operation& op) -> Expected<int> {
            const std::string name = op.name();
            const int needed = std::max(3, min_markers);
            TARN_ASSIGN_OR_RETURN(const ImageWithMap capture,
                                  resolve_image_with_map(name, "the reference capture", image, map));
            std::vector<MarkerPoint> markers = unambiguous(marker_points_of(capture, CodedCircleMarkerType{}));
            if (static_cast<int>(markers.size()) < needed)
                return Failure{ErrorCode::NotFound, name + ": " + std::to_string(markers.size()) +
                                                        " markers with 3D centres found, " + std::to_string(needed) +
                                                        " needed"};
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->reference = std::move(markers);
            m_state->min_markers = needed;
            m_state->corrected = false;
            return static_cast<int>(m_state->reference.size());
        });
}

// Finds the reference markers in a later capture and fits the motion that
// takes the capture's frame back to the reference's (outliers, such as a
// marker knocked out of place, left out: see rigid_fit.h). `rms_mm`: the RMS
// residual of the markers used, mm; written only on success.
bool Tarn::Compensator_FixedMarkers::Update(PointMap const& map, Image const& image, double& rms_mm) {
    return run(
        OperationId::Compensator_Update, false,
        journal("map", map, "image", image, "rms", static_cast<const void*>(&rms_mm)), [&](Operation& op) -> Status {
            const std::string name = op.name();
            {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                if (m_state->reference.empty())
                    return Failure{ErrorCode::WrongState, name + ": not initialised; call Initialize first"};
            }
            TARN_ASSIGN_OR_RETURN(const ImageWithMap capture, resolve_image_with_map(name, "the capture", image, map));
            const std::vector<MarkerPoint> current = marker_points_of(capture, CodedCircleMarkerType{});
            std::lock_guard<std::mutex> lock(m_state->mutex);
            const MarkerPairs pairs = pair_by_code(current, m_state->reference);
            const int needed = m_state->min_markers;
            if (static_cast<int>(pairs.codes.size()) < needed)
                return Failure{ErrorCode::NotFound, name + ": " + std::to_string(pairs.codes.size()) + " of the " +
                                                        std::to_string(m_state->reference.size()) +
                                                        " reference markers found, " + std::to_string(needed) +
                                                        " needed"};
            RigidFitOptions options;
            options.min_pairs = needed;
            RigidFit fit;
            const RigidFitStatus status = fit_rigid(pairs.first, pairs.second, fit, options);
            if (status == RigidFitStatus::Degenerate)
                return Failure{ErrorCode::InvalidArgument,
                               name + ": the markers found lie on one line, so the rotation is undetermined"};
            if (status != RigidFitStatus::Ok)
                return Failure{ErrorCode::NotFound, name + ": fewer than " + std::to_string(needed) + " of the " +
                                                        std::to_string(pairs.codes.size()) +
                                                        " markers found agree on one rigid motion"};
            m_state->reference_from_current = fit.b_from_a;
            m_state->corrected = true;
            rms_mm = fit.rms_mm;
            return {};
        });
}

// Moves the map's points (and turns its normals) by the correction of the
// last successful Update, in place.
bool Tarn::Compensator_FixedMarkers::Apply(PointMap& map) {
    return run(OperationId::Compensator_Apply, false, journal("map", map), [&](Operation& op) -> Status {
        const std::string name = op.name();
        scene::Pose correction;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!m_state->corrected)
                return Failure{ErrorCode::WrongState, name + ": no correction yet; call Update after Initialize"};
            correction = m_state->reference_from_current;
        }
        auto object = point_map_registry().find(map);
        if (!object) return Failure{ErrorCode::InvalidHandle, name + ": the handle names no live point map"};
        move_point_map(*object, correction);
        return {};
    });
}
