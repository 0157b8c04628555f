// Filters that remove points of a finished point grid: a removed pixel gets
// the (0, 0, 0) point. `valid` marks the pixels that still have a point.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/geometry.h"

namespace tarnsim::cameras {

struct PointGrid {
    int width = 0;
    int height = 0;
    double fx = 1.0;  // focal length of the grid's camera, pixels: sizes a pixel's footprint
    std::vector<scene::Vec3> points;
    std::vector<std::uint8_t> valid;
};

// Drops clusters (4-connected neighbours closer than `distance`, or a few
// pixel footprints when `distance` is 0) of fewer than `min_points` points.
void remove_isolated_points(PointGrid& grid, double distance, int min_points);

// Keeps roughly one point per `distance` mm: a regular pixel lattice whose
// pitch follows the footprint of a pixel at the point's depth.
void downsample(PointGrid& grid, double distance);

}  // namespace tarnsim::cameras
