// Point maps: making them, and the units their files may use.
#pragma once

#include <memory>

#include "containers/containers.h"

namespace tarnsim {

// The point map a handle names (never null), else InvalidHandle.
Expected<std::shared_ptr<PointMapObject>> find_point_map(const Tarn::HandleValue& handle);

// Millimetres per file unit.
double millimetres_per(Tarn::PointMapUnit::Enum unit);
bool known_unit(Tarn::PointMapUnit::Enum unit);

// The handle of a new map made elsewhere (the empty handle when the table is
// full).
Tarn::PointMap add_point_map(std::shared_ptr<PointMapObject> map);

// A new point map; with `points` they are copied (own_memory) or viewed,
// otherwise every point starts as "no point" (0, 0, 0). Normals start zero
// unless given.
Expected<Tarn::PointMap> new_point_map(Tarn::PointMapType::Enum type, int width, int height, double* points,
                                       bool own_memory, const double* normals = nullptr);

}  // namespace tarnsim
