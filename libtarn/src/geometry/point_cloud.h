// Rigid motions of a point map's values, shared by the tools that move maps.
#pragma once

#include "containers/containers.h"
#include "scene/geometry.h"

namespace tarnsim {

// p' = R p + t for every valid point (row-major R); "no point" (0, 0, 0)
// stays as it is, and normals turn with the points.
void move_point_map(PointMapObject& map, const double rotation9[9], const double translation3[3]);
void move_point_map(PointMapObject& map, const scene::Pose& pose);

}  // namespace tarnsim
