// Dark circles of a grid board: the marker detector's bright-blob search on
// the inverted image, where the dark circles become bright dots on a dark
// surround, refined by intensity moments over the board's brightness.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "circle_grid/circle_grid.h"

namespace tarnsim {

namespace {

using namespace markers;

// In circle radii: the disc weighed, and the ring around it that gives the
// board's brightness. Both stay clear of the neighbours of a grid whose
// spacing is at least three radii (their outlines start at rho = 2).
constexpr double kDiscRho = 1.35;
constexpr double kSurroundRho = 1.85;
constexpr double kMinContrast = 25.0;
constexpr long long kMaxPixels = 1LL << 26;

// The grey-level centroid of an area-sampled circle is its sub-pixel centre,
// unaffected by a symmetric blur; the area from the total weight fixes the
// scale that blur would otherwise inflate.
bool refine(const GreyImage& inverted, Ellipse& e) {
    CircleWeights weights;
    if (!weigh_circle(inverted, e, weights)) return false;
    IntensityMoments moments;
    for (const CircleWeights::Pixel& p : weights.pixels) moments.add(p.x - e.cx, p.y - e.cy, p.weight);
    return apply_moments(moments, weights.contrast, e);
}

bool ring_levels(const GreyImage& img, const Ellipse& e, double rho, double& lo, double& hi) {
    double mean;
    return mean_on_ellipse(img, e, rho, 48, mean, lo, hi);
}

bool refine_circle(const GreyImage& inverted, const Blob& blob, Ellipse& e) {
    // Compact and elliptical: a filled ellipse has area 4π·sqrt(det cov).
    const double det = blob.cxx * blob.cyy - blob.cxy * blob.cxy;
    if (!(det > 0.0)) return false;
    const double fill = blob.area / (4.0 * kPi * std::sqrt(det));
    if (fill < 0.75 || fill > 1.25) return false;
    const double tr = blob.cxx + blob.cyy, disc = std::sqrt(std::max(0.0, 0.25 * tr * tr - det));
    if (!(0.5 * tr - disc > 0.04 * (0.5 * tr + disc))) return false;  // axis ratio below 0.2

    e.cx = blob.cx;
    e.cy = blob.cy;
    if (!shape_from_moments(blob.cxx, blob.cxy, blob.cyy, e)) return false;
    for (int iteration = 0; iteration < 4; ++iteration)
        if (!refine(inverted, e)) return false;
    // Uniformly dark inside, uniformly light around: rejects print that is
    // merely round, such as a marker's ring or a shadow's end.
    Levels levels;
    if (!measure_levels(inverted, e, kSurroundRho, levels) || levels.white - levels.black < kMinContrast)
        return false;
    const double mid = 0.5 * (levels.white + levels.black);
    double lo, hi;
    if (!ring_levels(inverted, e, 0.5, lo, hi) || !(lo > mid)) return false;
    if (!ring_levels(inverted, e, kSurroundRho, lo, hi) || !(hi < mid)) return false;
    return true;
}

}  // namespace

GreyImage inverted_grey(const unsigned char* pixels, int width, int height, int channels) {
    GreyImage inverted = to_grey(pixels, width, height, channels);
    for (std::uint8_t& value : inverted.data) value = static_cast<std::uint8_t>(255 - value);
    return inverted;
}

bool weigh_circle(const GreyImage& img, const Ellipse& e, CircleWeights& weights) {
    const double det = e.a * e.d - e.b * e.c;
    if (!(det > 0.0) || !std::isfinite(e.cx) || !std::isfinite(e.cy)) return false;
    const double ia = e.d / det, ib = -e.b / det, ic = -e.c / det, id = e.a / det;
    const double ext_x = kSurroundRho * std::hypot(e.a, e.b), ext_y = kSurroundRho * std::hypot(e.c, e.d);
    if (!(e.cx - ext_x >= 0.0 && e.cy - ext_y >= 0.0 && e.cx + ext_x <= img.width - 1.0 &&
          e.cy + ext_y <= img.height - 1.0))
        return false;
    const int x0 = static_cast<int>(std::floor(e.cx - ext_x)), x1 = static_cast<int>(std::ceil(e.cx + ext_x));
    const int y0 = static_cast<int>(std::floor(e.cy - ext_y)), y1 = static_cast<int>(std::ceil(e.cy + ext_y));
    auto rho2_at = [&](double dx, double dy) {
        const double u = ia * dx + ib * dy, v = ic * dx + id * dy;
        return u * u + v * v;
    };
    // Least-squares plane over the ring: normal equations of [1 dx dy].
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
    double inside = 0.0;
    int inside_count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - e.cx, dy = y - e.cy, rho2 = rho2_at(dx, dy);
            if (rho2 < 0.25) inside += img.at(x, y), ++inside_count;
            if (rho2 < kDiscRho * kDiscRho || rho2 > kSurroundRho * kSurroundRho) continue;
            const Eigen::Vector3d basis(1.0, dx, dy);
            normal += basis * basis.transpose();
            rhs += basis * img.at(x, y);
        }
    if (inside_count == 0 || normal(0, 0) < 12.0) return false;
    const Eigen::Vector3d plane = normal.ldlt().solve(rhs);
    if (!plane.allFinite()) return false;
    weights.contrast = inside / inside_count - plane[0];
    if (!(weights.contrast >= kMinContrast)) return false;
    weights.pixels.clear();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - e.cx, dy = y - e.cy;
            if (rho2_at(dx, dy) <= kDiscRho * kDiscRho)
                weights.pixels.push_back({x, y, img.at(x, y) - (plane[0] + plane[1] * dx + plane[2] * dy)});
        }
    return true;
}

std::vector<Ellipse> find_dark_circles(const GreyImage& inverted) {
    std::vector<Ellipse> circles;
    const int width = inverted.width, height = inverted.height;
    if (width < 8 || height < 8 || static_cast<long long>(width) * height > kMaxPixels) return circles;
    // From about 2 px radius (a centre worth measuring) to a fiftieth of the frame.
    const int max_area = std::max(16, width / 4 * (height / 4) / 3);
    for (const Blob& blob : bright_blobs(inverted, 12, max_area)) {
        Ellipse e;
        if (refine_circle(inverted, blob, e)) circles.push_back(e);
    }
    return circles;
}

}  // namespace tarnsim
