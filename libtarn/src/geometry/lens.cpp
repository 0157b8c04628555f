/*
 * Builds a checked Lens from a caller's intrinsic matrix and distortion coefficients, and converts
 * between camera-frame points, pixels and undistorted normalised coordinates through
 * scene::distort and scene::undistort. project_point and normalised_from_pixel apply the same fx,
 * skew, cx, fy, cy map in opposite directions. visible_radius_squared bounds how far from the axis
 * projection into an image of a given size still makes sense.
 */
#include "geometry/lens.h"

#include <algorithm>
#include <cmath>

#include "Tarn/ErrorCodes.h"
#include "scene/camera_model.h"

namespace tarnsim {
namespace {

// One template serves the float and double arrays, and each value is widened to double. k is
// row-major, so k[3], k[6] and k[7] are the zero entries and k[8] is the 1.
template <class Value>
Expected<Lens> checked_lens(const Value* k, const Value* d) {
    const auto refuse = [](const char* why) { return Failure{Tarn::ErrorCode::InvalidArgument, why}; };
    if (!k || !d) return refuse("null intrinsics or distortion");
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(double(k[i]))) return refuse("the intrinsics are not finite");
    for (int i = 0; i < 5; ++i)
        if (!std::isfinite(double(d[i]))) return refuse("the distortion coefficients are not finite");
    if (!(k[0] > 0) || !(k[4] > 0)) return refuse("the focal lengths fx and fy must be positive");
    if (k[3] != 0 || k[6] != 0 || k[7] != 0 || k[8] != 1)
        return refuse("the intrinsic matrix must be [fx s cx; 0 fy cy; 0 0 1]");
    Lens lens;
    lens.fx = double(k[0]);
    lens.skew = double(k[1]);
    lens.cx = double(k[2]);
    lens.fy = double(k[4]);
    lens.cy = double(k[5]);
    for (int i = 0; i < 5; ++i) lens.distortion[i] = double(d[i]);
    return lens;
}

// Distorted radius of an undistorted radius along the x axis (tangential
// terms are small and covered by the margin).
double distorted_radius(const double d[5], double r) {
    const double r2 = r * r;
    return r * (1.0 + r2 * (d[0] + r2 * (d[1] + r2 * d[4])));
}

}  // namespace

Expected<Lens> lens_from_values(const float k[9], const float d[5]) { return checked_lens(k, d); }

Expected<Lens> lens_from_values(const double k[9], const double d[5]) { return checked_lens(k, d); }

bool project_point(const Lens& lens, const scene::Vec3& p, double& u, double& v, double* jacobian) {
    // The negated test also rejects a NaN depth.
    if (!(p.z > 0.0)) return false;
    const double inv_z = 1.0 / p.z;
    const double x = p.x * inv_z, y = p.y * inv_z;
    double xd, yd, j[4];
    scene::distort(lens.distortion, x, y, xd, yd, jacobian ? j : nullptr);
    u = lens.fx * xd + lens.skew * yd + lens.cx;
    v = lens.fy * yd + lens.cy;
    if (!jacobian) return true;
    // d(u, v)/d(xd, yd) · d(xd, yd)/d(x, y) · d(x, y)/d(p).
    const double a = lens.fx * j[0] + lens.skew * j[2], b = lens.fx * j[1] + lens.skew * j[3];
    const double c = lens.fy * j[2], e = lens.fy * j[3];
    jacobian[0] = a * inv_z;
    jacobian[1] = b * inv_z;
    jacobian[2] = -(a * x + b * y) * inv_z;
    jacobian[3] = c * inv_z;
    jacobian[4] = e * inv_z;
    jacobian[5] = -(c * x + e * y) * inv_z;
    return true;
}

void normalised_from_pixel(const Lens& lens, double u, double v, double& x, double& y) {
    // yd is solved first, because u depends on it through the skew term.
    const double yd = (v - lens.cy) / lens.fy;
    const double xd = (u - lens.cx - lens.skew * yd) / lens.fx;
    scene::undistort(lens.distortion, xd, yd, x, y);
}

double visible_radius_squared(const Lens& lens, int width, int height) {
    double corner = 0.0;
    // The corners at −0.5 and size − 0.5 are pixel edges, since pixel centres sit on whole
    // numbers. Their radii are measured in distorted normalised coordinates.
    for (double u : {-0.5, width - 0.5})
        for (double v : {-0.5, height - 0.5}) {
            const double yd = (v - lens.cy) / lens.fy;
            const double xd = (u - lens.cx - lens.skew * yd) / lens.fx;
            corner = std::max(corner, std::hypot(xd, yd));
        }
    const double wanted = 1.1 * corner;
    // Walk outwards until the distorted radius covers the image or turns.
    constexpr double kStep = 1e-3, kLimit = 20.0;
    double previous = 0.0;
    for (double r = kStep; r < kLimit; r += kStep) {
        const double rd = distorted_radius(lens.distortion, r);
        if (rd >= wanted) return r * r;
        // For example, with only k1 = −0.5, the distorted radius peaks near r ≈ 0.82. If the image
        // needs more than that, the walk stops at the peak and returns about 0.67.
        if (rd <= previous) return (r - kStep) * (r - kStep);
        previous = rd;
    }
    return kLimit * kLimit;
}

}  // namespace tarnsim
