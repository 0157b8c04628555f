// Coded circle markers of an image with the 3D positions of their centres,
// read from a point map of the same size, and markers of two sets paired by
// code.
#pragma once

#include <vector>

#include "Tarn/Records.h"
#include "scene/geometry.h"

namespace tarnsim {

struct MarkerPoint {
    int code = 0;
    double u = 0.0;  // sub-pixel centre; pixel (0, 0) has its centre at (0, 0)
    double v = 0.0;
    scene::Vec3 position;  // the point map's frame, mm
};

// A point map's values as the library stores them: width x height cells of
// x, y, z in row order, (0, 0, 0) for no point.
struct PointGrid {
    const double* points = nullptr;
    int width = 0;
    int height = 0;
};

// The surface point at sub-pixel (u, v): x, y and z are each fitted by least
// squares as an affine function of the pixel offset over the valid points
// within a few pixels, then points far off the fit (depth edges, spikes) are
// dropped and the fit repeated. Within ~1e-3 mm of the surface on a
// noiseless flat patch at the cameras' resolution (the fit's only bias is
// the perspective curvature over a few pixels), and it averages noise
// instead of picking one pixel. False when
// the neighbourhood holds too few valid points or does not surround (u, v).
bool surface_point_at(const PointGrid& grid, double u, double v, scene::Vec3& position);

// Detects the markers (detect_coded_markers) in an image of the grid's size
// (`channels` 1 grey or 3 BGR) and reads each centre's position; markers
// without a valid position are dropped. Sorted by code, as the detector
// returns them.
std::vector<MarkerPoint> detect_marker_points(const unsigned char* pixels, int channels, const PointGrid& grid,
                                              const Tarn::CodedCircleMarkerType& type);

// Positions of the markers both sets hold, in ascending code order. A code
// found more than once in either set is ambiguous and left out.
struct MarkerPairs {
    std::vector<int> codes;
    std::vector<scene::Vec3> first;
    std::vector<scene::Vec3> second;
};
MarkerPairs pair_by_code(const std::vector<MarkerPoint>& first, const std::vector<MarkerPoint>& second);

}  // namespace tarnsim
