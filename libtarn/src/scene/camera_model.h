// Pinhole cameras with Brown-Conrady lens distortion, and the default rig of
// a device: left and right camera, an optional colour camera and the
// projector.
//
// Pixel coordinates: (u, v) = (column, row) with the centre of pixel (0, 0)
// at (0, 0); the image covers u in [-0.5, width - 0.5].
// Distortion maps undistorted normalised coordinates (x, y) = (X/Z, Y/Z) to
//   xd = x·(1 + k1 r² + k2 r⁴ + k3 r⁶) + 2 p1 x y + p2 (r² + 2 x²)
//   yd = y·(1 + k1 r² + k2 r⁴ + k3 r⁶) + p1 (r² + 2 y²) + 2 p2 x y
// and u = fx·xd + cx, v = fy·yd + cy. All-zero distortion is the identity,
// exactly.
#pragma once

#include "scene/geometry.h"

namespace tarnsim::scene {

struct CameraModel {
    int width = 0;
    int height = 0;
    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double distortion[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // k1, k2, p1, p2, k3
    Pose world_from_camera;
};

struct Projection {
    double u = 0.0;
    double v = 0.0;
    double depth = 0.0;  // z in the camera's frame
    bool in_front = false;  // depth > 0; u and v mean nothing otherwise
};

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit
};

// Normalised undistorted (x, y) to distorted, and the 2x2 Jacobian
// d(xd, yd)/d(x, y) (row-major) when `jacobian` is not null.
void distort(const double distortion[5], double x, double y, double& xd, double& yd, double* jacobian = nullptr);

// Inverse of distort() by Newton's method, to ~1e-15. `jacobian`, when not
// null, receives d(x, y)/d(xd, yd) at the solution. With `from_guess`, x and
// y on entry are the starting point (a neighbouring pixel's solution saves
// steps).
void undistort(const double distortion[5], double xd, double yd, double& x, double& y, double* jacobian = nullptr,
               bool from_guess = false);

bool has_distortion(const CameraModel& camera);

Projection project_from_camera(const CameraModel& camera, const Vec3& point_in_camera);
Projection project(const CameraModel& camera, const Vec3& point_in_world);

// The viewing ray of pixel (u, v), in the camera's frame (origin 0) and in
// the world.
Vec3 pixel_direction_in_camera(const CameraModel& camera, double u, double v);
Ray pixel_ray(const CameraModel& camera, double u, double v);

// Focal length for a horizontal field of view, principal point near the
// image centre, given distortion; pose is the identity.
CameraModel make_camera(int width, int height, double horizontal_fov_degrees, const double distortion[5] = nullptr);

struct DeviceRig {
    CameraModel left;   // the device's reference frame: identity pose
    CameraModel right;  // 100 mm along +x, toed in by 3° towards the left camera's axis
    CameraModel extra;  // colour camera midway, 20 mm below (+y)
    CameraModel projector;  // midway between left and right; pinhole, no distortion
    Vec3 projector_position() const { return projector.world_from_camera.translation; }
};

constexpr double kDefaultBaseline = 100.0;
constexpr double kDefaultToeInDegrees = 3.0;
constexpr double kDefaultFovDegrees = 50.0;

// The rig for a device whose left and right cameras have the given
// resolution; the extra camera takes its own (0: same as the others).
// The extra camera and the projector aim at the left camera's axis at
// `aim_distance`.
DeviceRig default_rig(int width, int height, int extra_width = 0, int extra_height = 0, double aim_distance = 800.0);

}  // namespace tarnsim::scene
