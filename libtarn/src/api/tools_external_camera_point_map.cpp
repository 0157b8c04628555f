// Tarn::GetExternalCameraPointMap: a point map re-gridded onto an external
// camera's pixels.
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "containers/containers.h"
#include "containers/point_maps.h"
#include "core/operation.h"
#include "geometry/lens.h"
#include "scene/geometry.h"

using namespace tarnsim;

namespace {

// Matrices arrive as floats: orthonormal to float precision only.
constexpr double kFloatRotationTolerance = 1e-5;

// Adds the operation's name to every message by hand, since this lambda takes no Operation to ask
// for it.
Failure refuse(int code, const std::string& why) { return Failure{code, "GetExternalCameraPointMap: " + why}; }

}  // namespace

// Each valid point goes into the external camera's frame (the inverse of the
// extrinsic, which takes that frame to the map's) and onto the pixel its
// projection falls in; where several land on one pixel the nearest (smallest
// z) wins. Normals, when the map has them, turn with the points.
Tarn::PointMap Tarn::GetExternalCameraPointMap(PointMap const& map, int width, int height, float const* intrinsics9,
                                               float const* distortion5, float const* extrinsic16) {
    // An empty PointMap() is what the caller gets on every failure.
    return run(
        OperationId::GetExternalCameraPointMap, PointMap(),
        journal("map", map, "width", width, "height", height, "intrinsics", static_cast<const void*>(intrinsics9),
                "distortion", static_cast<const void*>(distortion5), "extrinsic", static_cast<const void*>(extrinsic16)),
        [&]() -> Expected<PointMap> {
            if (!intrinsics9 || !distortion5 || !extrinsic16)
                return refuse(ErrorCode::InvalidArgument, "null intrinsics, distortion or extrinsic matrix");
            auto source = point_map_registry().find(map);
            if (!source) return refuse(ErrorCode::InvalidHandle, "the handle names no live point map");
            // Normals are carried only when the type says so and the normal array matches the
            // point array in length. Otherwise the result holds points only.
            const bool normals =
                source->type == PointMapType::PointsNormals && source->normals.size() == source->points.count;
            // Bytes per cell are 24 for points alone and 48 with normals. These are checked
            // against width x height before anything is allocated.
            TARN_TRY(check_grid_size(width, height, 3 * sizeof(double) * (normals ? 2 : 1),
                                     "GetExternalCameraPointMap: the point map"));
            TARN_ASSIGN_OR_RETURN(const Lens lens,
                                  lens_from_values(intrinsics9, distortion5).within("GetExternalCameraPointMap"));
            double matrix[16];
            // The float extrinsic is widened to double; kFloatRotationTolerance then allows for
            // its float rounding in the rigidity test.
            for (int i = 0; i < 16; ++i) matrix[i] = double(extrinsic16[i]);
            scene::Pose map_from_camera;
            if (!scene::pose_from_matrix(matrix, map_from_camera, kFloatRotationTolerance))
                return refuse(ErrorCode::InvalidArgument, "the extrinsic matrix is not a rigid transform (row-major 4x4)");
            const scene::Pose camera_from_map = map_from_camera.inverse();
            // Bounds (x² + y²) / z² of a point in camera space. Points whose angle off the axis
            // exceeds it are dropped before project_point.
            const double visible = visible_radius_squared(lens, width, height);

            PointMap result;
            try {
                // depth starts at infinity, so the first point to reach a pixel always wins it.
                // Pixels no point reaches are not written by this loop.
                std::vector<double> depth(std::size_t(width) * std::size_t(height), std::numeric_limits<double>::infinity());
                TARN_ASSIGN_OR_RETURN(result, make_point_map(normals ? PointMapType::PointsNormals
                                                                     : PointMapType::PointsOnly,
                                                             width, height));
                TARN_ASSIGN_OR_RETURN(const auto target, find_point_map(result));
                const double* in = source->points.data;
                const double* in_normals = normals ? source->normals.data() : nullptr;
                double* out = target->points.data;
                double* out_normals = normals ? target->normals.data() : nullptr;
                // i + 2 < count stops at the last whole triple, so a count that is not a multiple
                // of 3 leaves its tail unread.
                for (std::size_t i = 0; i + 2 < source->points.count; i += 3) {
                    const scene::Vec3 p{in[i], in[i + 1], in[i + 2]};
                    // (0, 0, 0) counts as an empty cell. Summing the coordinates lets one isfinite
                    // test catch a NaN or infinity in any of the three.
                    if ((p.x == 0 && p.y == 0 && p.z == 0) || !std::isfinite(p.x + p.y + p.z)) continue;
                    const scene::Vec3 q = camera_from_map.apply(p);
                    // Written as !(q.z > 0), the test also drops a NaN depth along with points
                    // behind or on the camera plane.
                    if (!(q.z > 0.0) || (q.x * q.x + q.y * q.y) > visible * q.z * q.z) continue;
                    double u, v;
                    project_point(lens, q, u, v);
                    // u in [-0.5, width - 0.5) rounds to a column in 0..width-1 through floor(u +
                    // 0.5). For example, u = 3.49 gives column 3 and u = 3.5 gives column 4; rows
                    // work the same way.
                    if (!(u >= -0.5 && u < width - 0.5 && v >= -0.5 && v < height - 0.5)) continue;
                    const std::size_t pixel = std::size_t(std::floor(v + 0.5)) * std::size_t(width) + std::size_t(std::floor(u + 0.5));
                    // Strict less-than keeps the earlier point when two land on one pixel at equal
                    // depth.
                    if (!(q.z < depth[pixel])) continue;
                    depth[pixel] = q.z;
                    out[3 * pixel] = q.x, out[3 * pixel + 1] = q.y, out[3 * pixel + 2] = q.z;
                    if (out_normals) {
                        // Normals are directions, so only the rotation of camera_from_map applies,
                        // not its translation.
                        const scene::Vec3 n =
                            camera_from_map.rotate({in_normals[i], in_normals[i + 1], in_normals[i + 2]});
                        out_normals[3 * pixel] = n.x, out_normals[3 * pixel + 1] = n.y, out_normals[3 * pixel + 2] = n.z;
                    }
                }
            } catch (const std::bad_alloc&) {
                return refuse(ErrorCode::OutOfMemory, "no memory for a " + std::to_string(width) + " x " +
                                                          std::to_string(height) + " point map");
            }
            return result;
        });
}
