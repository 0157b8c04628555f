// Filters that remove points of a finished point grid: they clear `valid`
// for the pixels they drop and leave the coordinates for the caller to clear.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/geometry.h"

namespace tarnsim::cameras {

struct PointGrid {
    int width = 0;
    int height = 0;
    double fx = 1.0;  // focal length of the grid's camera, pixels: sizes a pixel's footprint
    // x, y, z a pixel, row by row; the capture's result arrays, so the
    // filters run without copying them.
    const double* xyz = nullptr;
    std::uint8_t* valid = nullptr;  // 1 where the pixel still has a point
};

// Drops clusters (4-connected neighbours closer than `distance`, or a few
// pixel footprints when `distance` is 0) of fewer than `min_points` points.
// Clusters do not depend on how they are found, so neither does the result
// on `threads`.
void remove_isolated_points(const PointGrid& grid, double distance, int min_points, int threads = 2);

// Keeps roughly one point per `distance` mm: a regular pixel lattice whose
// pitch follows the footprint of a pixel at the point's depth.
void downsample(const PointGrid& grid, double distance);

}  // namespace tarnsim::cameras
