// A camera as callers describe it to the calibration tools: a row-major 3x3
// intrinsic matrix [fx s cx; 0 fy cy; 0 0 1] and distortion k1 k2 p1 p2 k3,
// the layout GetIntrinsicParameters writes. Projection follows the device
// cameras' model (scene/camera_model.h): pixel (0, 0) is centred on (0, 0).
#pragma once

#include <string>

#include "core/failure.h"
#include "scene/geometry.h"

namespace tarnsim {

struct Lens {
    double fx = 0.0;
    double fy = 0.0;
    double skew = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double distortion[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
};

// The lens of checked values (finite, positive focal lengths, last row
// 0 0 1); InvalidArgument saying which is not.
Expected<Lens> lens_from_values(const float intrinsics9[9], const float distortion5[5]);
Expected<Lens> lens_from_values(const double intrinsics9[9], const double distortion5[5]);

// Pixel of a point in the camera's frame; false for a point not in front of
// it. `jacobian` (2x3 row-major, d(u, v)/d(x, y, z)) when not null.
bool project_point(const Lens& lens, const scene::Vec3& point, double& u, double& v, double* jacobian = nullptr);

// Undistorted normalised coordinates (x/z, y/z) of a pixel.
void normalised_from_pixel(const Lens& lens, double u, double v, double& x, double& y);

// Past some radius a distortion polynomial turns back, so points far outside
// the field of view would land inside the image. This is the largest
// undistorted radius² (in normalised coordinates) worth projecting into a
// width x height image: a little beyond its farthest corner, and never past
// the turn.
double visible_radius_squared(const Lens& lens, int width, int height);

}  // namespace tarnsim
