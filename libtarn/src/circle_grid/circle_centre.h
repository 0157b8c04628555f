// The centre of a printed circle in 3D and in the image, from the circle's
// weights in the image and the point map of the same view.
#pragma once

#include "circle_grid/circle_grid.h"
#include "scene/geometry.h"

namespace tarnsim {

// A point map's values as the library stores them: width x height cells of
// x, y, z in row order, (0, 0, 0) for no point.
struct PointCells {
    const double* points = nullptr;
    int width = 0;
    int height = 0;
};

struct CircleCentre {
    scene::Vec3 position;  // the map's frame, mm
    double u = 0.0;        // where the map shows that point, pixel (0, 0) centred on (0, 0)
    double v = 0.0;
};

// The surface under the circle: x, y and z are each fitted by least squares
// as a quadratic function of the pixel offset over the valid points of the
// light ring around it (1.3 to 2.4 radii), so depth over dark print is not
// needed and perspective and lens distortion are absorbed; points far off the
// fit are dropped and the fit repeated. The circle's centre is then the
// centroid of its area on that surface (each pixel's weight times the area
// it covers there), which a centroid in the image is not under perspective;
// (u, v) is where the surface fit puts that centre. False when the ring
// holds too few valid points or leaves a side of the circle uncovered.
bool measure_circle_centre(const PointCells& map, const markers::Ellipse& outline, const CircleWeights& weights,
                           CircleCentre& centre);

}  // namespace tarnsim
