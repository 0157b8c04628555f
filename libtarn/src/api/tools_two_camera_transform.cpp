// Tarn::GetTwoCameraTransformByCodedCircleMarker: where one camera stands
// relative to another, from the coded markers both see.
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "api/tool_inputs.h"
#include "core/operation.h"
#include "geometry/rigid_fit.h"

using namespace tarnsim;

// Markers of both views matched by code, their centres read from each map,
// and the rigid fit (outliers left out, see rigid_fit.h) of the second map's
// positions to the first's: p2 = R p1 + t, mm. Outputs are written only on
// success.
int Tarn::GetTwoCameraTransformByCodedCircleMarker(PointMap const& map1, Image const& image1, PointMap const& map2,
                                                   Image const& image2, CodedCircleMarkerType const& type,
                                                   double* rotation9, double* translation3) {
    // Returns the number of marker pairs the fit used, or kErrorCode on failure.
    return run(
        OperationId::GetTwoCameraTransformByCodedCircleMarker, kErrorCode,
        journal("map1", map1, "image1", image1, "map2", map2, "image2", image2, "N", type.N, "rotation",
                static_cast<const void*>(rotation9), "translation", static_cast<const void*>(translation3)),
        [&](Operation& op) -> Expected<int> {
            const std::string name = op.name();
            // Output pointers are checked before the marker type and handles, so nothing is
            // resolved when an output is null.
            if (!rotation9 || !translation3)
                return Failure{ErrorCode::InvalidArgument, name + ": null rotation or translation"};
            TARN_TRY(check_marker_type(name, type));
            TARN_ASSIGN_OR_RETURN(const ImageWithMap first, resolve_image_with_map(name, "the first camera", image1, map1));
            TARN_ASSIGN_OR_RETURN(const ImageWithMap second,
                                  resolve_image_with_map(name, "the second camera", image2, map2));
            // Both views use the caller's marker type, which check_marker_type has already
            // accepted.
            const std::vector<MarkerPoint> in_first = marker_points_of(first, type);
            const std::vector<MarkerPoint> in_second = marker_points_of(second, type);
            const MarkerPairs pairs = pair_by_code(in_first, in_second);
            // At least 3 markers shared by code are required before any fit is tried, whatever
            // their layout.
            if (pairs.codes.size() < 3)
                return Failure{ErrorCode::NotFound, name + ": the cameras share " + std::to_string(pairs.codes.size()) +
                                                        " markers with 3D centres (first camera " +
                                                        std::to_string(in_first.size()) + ", second " +
                                                        std::to_string(in_second.size()) + "); at least 3 are needed"};
            RigidFit fit;
            // Uses the default RigidFitOptions, so outlier rejection and the minimum pair count
            // are rigid_fit.h's defaults.
            const RigidFitStatus status = fit_rigid(pairs.first, pairs.second, fit);
            if (status == RigidFitStatus::Degenerate)
                return Failure{ErrorCode::InvalidArgument,
                               name + ": the shared markers lie on one line, so the rotation is undetermined"};
            if (status != RigidFitStatus::Ok)
                return Failure{ErrorCode::NotFound, name + ": fewer than 3 of the " +
                                                        std::to_string(pairs.codes.size()) +
                                                        " shared markers agree on one rigid motion"};
            // The rotation is written row-major: rotation9[3r + c] is m[r][c]. For example,
            // rotation9[5] holds m[1][2].
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) rotation9[3 * r + c] = fit.b_from_a.rotation.m[r][c];
            translation3[0] = fit.b_from_a.translation.x;
            translation3[1] = fit.b_from_a.translation.y;
            translation3[2] = fit.b_from_a.translation.z;
            // This is the count of pairs the fit kept, not pairs.codes.size().
            return fit.used_count;
        });
}
