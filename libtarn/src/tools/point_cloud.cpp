// Tarn::TransformPointCloud: a rigid motion applied to a point map in place.
#include "tools/point_cloud.h"

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "last_error.h"
#include "operation.h"

namespace tarnsim {

// rotation9 is row-major and each point becomes R·p + t. points.count is a number of doubles, so
// the loop advances three at a time.
void move_point_map(PointMapObject& map, const double rotation9[9], const double translation3[3]) {
    const double* r = rotation9;
    const double* t = translation3;
    double* p = map.points.data;
    for (std::size_t i = 0; i < map.points.count; i += 3) {
        const double x = p[i], y = p[i + 1], z = p[i + 2];
        // An all-zero triple marks a pixel without a point. It is skipped so it stays empty
        // instead of moving to t.
        if (x == 0 && y == 0 && z == 0) continue;
        p[i] = r[0] * x + r[1] * y + r[2] * z + t[0];
        p[i + 1] = r[3] * x + r[4] * y + r[5] * z + t[1];
        p[i + 2] = r[6] * x + r[7] * y + r[8] * z + t[2];
    }
    // Normals are directions, so they are only rotated. An empty normals vector leaves this loop
    // with nothing to do.
    double* n = map.normals.data();
    for (std::size_t i = 0; i < map.normals.size(); i += 3) {
        const double x = n[i], y = n[i + 1], z = n[i + 2];
        n[i] = r[0] * x + r[1] * y + r[2] * z;
        n[i + 1] = r[3] * x + r[4] * y + r[5] * z;
        n[i + 2] = r[6] * x + r[7] * y + r[8] * z;
    }
}

void move_point_map(PointMapObject& map, const scene::Pose& pose) {
    double rotation[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[3 * r + c] = pose.rotation.m[r][c];
    const double translation[3] = {pose.translation.x, pose.translation.y, pose.translation.z};
    move_point_map(map, rotation, translation);
}

}  // namespace tarnsim

using namespace tarnsim;

bool Tarn::TransformPointCloud(double const* rotation9, double const* translation3, PointMap& map) {
    Operation op("TransformPointCloud");
    op.arg("rotation", static_cast<const void*>(rotation9)).arg("translation", static_cast<const void*>(translation3))
        .arg("map", map);
    if (op.scripted_failure()) return false;
    // The null checks come before the registry lookup, so a bad pointer is reported as
    // InvalidArgument even when the handle is also stale.
    if (!rotation9 || !translation3)
        return fail(false, ErrorCode::InvalidArgument, "TransformPointCloud: null rotation or translation");
    // The handle is resolved to its live object. A destroyed or unknown map is refused with
    // InvalidHandle and nothing is changed.
    auto object = point_map_registry().find(map);
    if (!object) return fail(false, ErrorCode::InvalidHandle, "TransformPointCloud: the handle names no live point map");
    move_point_map(*object, rotation9, translation3);
    return true;
}
