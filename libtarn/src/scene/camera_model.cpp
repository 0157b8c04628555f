/*
 * Implements the pinhole camera with Brown-Conrady distortion: distort() is the forward lens model
 * with its Jacobian, and undistort() inverts it by Newton's method using that Jacobian. The
 * projection and ray functions chain pose, normalisation, distortion and intrinsics in opposite
 * directions. make_camera() and default_rig() build the cameras and projector of a device.
 */
#include "scene/camera_model.h"

#include <cmath>

namespace tarnsim::scene {

void distort(const double d[5], double x, double y, double& xd, double& yd, double* jacobian) {
    const double k1 = d[0], k2 = d[1], p1 = d[2], p2 = d[3], k3 = d[4];
    const double x2 = x * x, y2 = y * y, xy = x * y, r2 = x2 + y2;
    // Horner form of 1 + k1 r² + k2 r⁴ + k3 r⁶.
    const double radial = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
    xd = x * radial + 2.0 * p1 * xy + p2 * (r2 + 2.0 * x2);
    yd = y * radial + p1 * (r2 + 2.0 * y2) + 2.0 * p2 * xy;
    if (!jacobian) return;
    // d(radial)/d(r²); d(r²)/dx = 2x.
    const double dradial = k1 + r2 * (2.0 * k2 + 3.0 * k3 * r2);
    // The off-diagonal terms d(xd)/dy and d(yd)/dx come out equal for this model, so entries 1 and
    // 2 share one expression.
    jacobian[0] = radial + 2.0 * x2 * dradial + 2.0 * p1 * y + 6.0 * p2 * x;
    jacobian[1] = 2.0 * xy * dradial + 2.0 * p1 * x + 2.0 * p2 * y;
    jacobian[2] = 2.0 * xy * dradial + 2.0 * p1 * x + 2.0 * p2 * y;
    jacobian[3] = radial + 2.0 * y2 * dradial + 6.0 * p1 * y + 2.0 * p2 * x;
}

void undistort(const double d[5], double xd, double yd, double& x, double& y, double* jacobian, bool from_guess) {
    if (!from_guess) {
        x = xd;
        y = yd;
    }
    // Seeded with the identity, so that if the loop stops on its first residual check the returned
    // Jacobian is still well defined.
    double j[4] = {1.0, 0.0, 0.0, 1.0};
    // Newton: a few steps for any realistic lens. With zero distortion the
    // first residual is exactly zero, so (x, y) = (xd, yd) exactly. Once a
    // step is below 1e-10 the remaining error is of the order of its square.
    for (int iteration = 0; iteration < 20; ++iteration) {
        double fx, fy;
        distort(d, x, y, fx, fy, j);
        const double rx = fx - xd, ry = fy - yd;
        if (rx == 0.0 && ry == 0.0) break;
        const double det = j[0] * j[3] - j[1] * j[2];
        // A singular or non-finite Jacobian cannot give a step; the current (x, y) is kept as the
        // result.
        if (det == 0.0 || !std::isfinite(det)) break;
        // Solves J·(dx, dy) = (rx, ry) with the explicit 2x2 inverse; the residual is then
        // subtracted.
        const double dx = (j[3] * rx - j[1] * ry) / det;
        const double dy = (j[0] * ry - j[2] * rx) / det;
        x -= dx;
        y -= dy;
        if (std::abs(dx) + std::abs(dy) < 1e-10) break;
    }
    if (!jacobian) return;
    // The inverse of the forward Jacobian at the last point distort() evaluated, which is d(x,
    // y)/d(xd, yd) by the inverse function theorem.
    const double det = j[0] * j[3] - j[1] * j[2];
    jacobian[0] = j[3] / det;
    jacobian[1] = -j[1] / det;
    jacobian[2] = -j[2] / det;
    jacobian[3] = j[0] / det;
}

// Any single non-zero coefficient counts; callers use this to skip undistortion entirely.
bool has_distortion(const CameraModel& camera) {
    for (double k : camera.distortion)
        if (k != 0.0) return true;
    return false;
}

Projection project_from_camera(const CameraModel& camera, const Vec3& p) {
    Projection result;
    result.depth = p.z;
    // Points on or behind the camera plane get no pixel; u and v stay 0.
    result.in_front = p.z > 0.0;
    if (!result.in_front) return result;
    double xd, yd;
    // Division by z gives the normalised coordinates; the lens model acts on those before the
    // intrinsics scale them to pixels.
    distort(camera.distortion, p.x / p.z, p.y / p.z, xd, yd);
    result.u = camera.fx * xd + camera.cx;
    result.v = camera.fy * yd + camera.cy;
    return result;
}

Projection project(const CameraModel& camera, const Vec3& point_in_world) {
    // The pose maps camera to world, so its inverse brings the point into the camera frame.
    return project_from_camera(camera, camera.world_from_camera.inverse().apply(point_in_world));
}

Vec3 pixel_direction_in_camera(const CameraModel& camera, double u, double v) {
    double x, y;
    // Pixel to distorted normalised coordinates, undistorted, then lifted to z = 1 and made unit
    // length.
    undistort(camera.distortion, (u - camera.cx) / camera.fx, (v - camera.cy) / camera.fy, x, y);
    return normalized(Vec3{x, y, 1.0});
}

Ray pixel_ray(const CameraModel& camera, double u, double v) {
    return {camera.world_from_camera.translation,
            camera.world_from_camera.rotate(pixel_direction_in_camera(camera, u, v))};
}

CameraModel make_camera(int width, int height, double horizontal_fov_degrees, const double distortion[5]) {
    CameraModel camera;
    camera.width = width;
    camera.height = height;
    // Half the width over tan of half the field of view; for 1280 px and 50° that is 640 / tan 25°
    // ≈ 1372.5 px, with square pixels.
    camera.fx = camera.fy = 0.5 * width / std::tan(0.5 * radians(horizontal_fov_degrees));
    // Slightly off-centre, as real lenses are; scaled so every resolution of
    // one sensor keeps the same offset in the field of view.
    camera.cx = 0.5 * width - 0.5 + 0.0025 * width;
    camera.cy = 0.5 * height - 0.5 - 0.002 * height;
    if (distortion)
        for (int k = 0; k < 5; ++k) camera.distortion[k] = distortion[k];
    return camera;
}

DeviceRig default_rig(int width, int height, int extra_width, int extra_height, double aim_distance) {
    // Small enough to move the image corners by a few pixels only.
    static const double kLens[5] = {-0.03, 0.012, 2e-4, -1.5e-4, 0.0};
    static const double kColourLens[5] = {-0.05, 0.02, -1e-4, 1e-4, 0.0};
    DeviceRig rig;
    rig.left = make_camera(width, height, kDefaultFovDegrees, kLens);
    rig.right = make_camera(width, height, kDefaultFovDegrees, kLens);
    // Toe-in: the right camera turns about its y axis towards -x.
    rig.right.world_from_camera = {rotation_y(-radians(kDefaultToeInDegrees)), {kDefaultBaseline, 0.0, 0.0}};

    const double half = 0.5 * kDefaultBaseline;
    // Zero (or negative) extra dimensions fall back to the left and right cameras' resolution.
    rig.extra = make_camera(extra_width > 0 ? extra_width : width, extra_height > 0 ? extra_height : height,
                            kDefaultFovDegrees, kColourLens);
    rig.extra.world_from_camera = {
        rotation_y(-std::atan2(half, aim_distance)) * rotation_x(std::atan2(20.0, aim_distance)), {half, 20.0, 0.0}};

    // Passed no distortion, so the projector is a pure pinhole; its principal point is then set to
    // the exact centre of 1280×800.
    rig.projector = make_camera(1280, 800, kDefaultFovDegrees + 6.0);
    rig.projector.cx = 639.5;
    rig.projector.cy = 399.5;
    rig.projector.world_from_camera = {rotation_y(-std::atan2(half, aim_distance)), {half, 0.0, 0.0}};
    return rig;
}

}  // namespace tarnsim::scene
