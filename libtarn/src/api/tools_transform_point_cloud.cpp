// Tarn::TransformPointCloud: a rigid motion applied to a point map in place.
#include <algorithm>
#include <cmath>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "core/operation.h"
#include "geometry/point_cloud.h"

using namespace tarnsim;

// Returns false, leaving the map as it was, whenever an argument or the handle is refused. Every
// check runs before move_point_map.
bool Tarn::TransformPointCloud(double const* rotation9, double const* translation3, PointMap& map) {
    return run(OperationId::TransformPointCloud, false,
               journal("rotation", static_cast<const void*>(rotation9), "translation",
                       static_cast<const void*>(translation3), "map", map),
               [&]() -> Status {
                   // The pointers are checked before they are read. rotation9 must hold 9 doubles
                   // and translation3 must hold 3.
                   if (!rotation9 || !translation3)
                       return Failure{ErrorCode::InvalidArgument, "TransformPointCloud: null rotation or translation"};
                   // A NaN or infinity would spread into every point of the map.
                   const bool finite = std::all_of(rotation9, rotation9 + 9, [](double v) { return std::isfinite(v); }) &&
                                       std::all_of(translation3, translation3 + 3, [](double v) { return std::isfinite(v); });
                   if (!finite)
                       return Failure{ErrorCode::InvalidArgument,
                                      "TransformPointCloud: the rotation and translation must be finite numbers"};
                   // The handle is looked up only after the numbers pass, so bad numbers are
                   // reported even for a stale handle.
                   auto object = point_map_registry().find(map);
                   if (!object)
                       return Failure{ErrorCode::InvalidHandle, "TransformPointCloud: the handle names no live point map"};
                   move_point_map(*object, rotation9, translation3);
                   return {};
               });
}
