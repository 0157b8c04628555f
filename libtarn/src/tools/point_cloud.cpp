// Tarn::TransformPointCloud: a rigid motion applied to a point map in place.
#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "containers.h"
#include "last_error.h"
#include "operation.h"

using namespace tarnsim;

// p' = R p + t for every point; "no point" (0, 0, 0) stays as it is, and
// normals turn with the points.
bool Tarn::TransformPointCloud(double const* rotation9, double const* translation3, PointMap& map) {
    Operation op("TransformPointCloud");
    op.arg("rotation", static_cast<const void*>(rotation9)).arg("translation", static_cast<const void*>(translation3))
        .arg("map", map);
    if (op.scripted_failure()) return false;
    if (!rotation9 || !translation3)
        return fail(false, ErrorCode::InvalidArgument, "TransformPointCloud: null rotation or translation");
    auto object = point_map_registry().find(map);
    if (!object) return fail(false, ErrorCode::InvalidHandle, "TransformPointCloud: the handle names no live point map");
    const double* r = rotation9;
    const double* t = translation3;
    double* p = object->points.data;
    for (std::size_t i = 0; i < object->points.count; i += 3) {
        const double x = p[i], y = p[i + 1], z = p[i + 2];
        if (x == 0 && y == 0 && z == 0) continue;
        p[i] = r[0] * x + r[1] * y + r[2] * z + t[0];
        p[i + 1] = r[3] * x + r[4] * y + r[5] * z + t[1];
        p[i + 2] = r[6] * x + r[7] * y + r[8] * z + t[2];
    }
    double* n = object->normals.data();
    for (std::size_t i = 0; i < object->normals.size(); i += 3) {
        const double x = n[i], y = n[i + 1], z = n[i + 2];
        n[i] = r[0] * x + r[1] * y + r[2] * z;
        n[i + 1] = r[3] * x + r[4] * y + r[5] * z;
        n[i + 2] = r[6] * x + r[7] * y + r[8] * z;
    }
    return true;
}
