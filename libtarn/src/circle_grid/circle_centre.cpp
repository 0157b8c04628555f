/*
 * Measures a printed circle's centre in 3D and in the image from a point map and the circle's
 * image weights. Valid points in a ring of 1.3 to 2.4 radii around the outline are fitted with a
 * quadratic in normalised offsets for each of x, y and z. Points far off that fit are dropped and
 * the fit is repeated. Each circle pixel is then weighted by the surface area it covers, giving a
 * 3D area centroid. Gauss-Newton finds the offset where the surface reaches that centroid, and the
 * shared Frame turns it back into pixels.
 */
#include "circle_grid/circle_centre.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnsim {

namespace {

constexpr double kInnerRho = 1.3;  // clear of the blurred outline
constexpr double kOuterRho = 2.4;  // short of a neighbour at three radii
// Each coordinate has six coefficients, so 24 samples leave the least-squares fit well
// overdetermined.
constexpr int kMinPoints = 24;
// Eight 45-degree sectors around the centre, each needing two samples, so no side of the circle
// goes unsampled.
constexpr int kSectors = 8;
constexpr int kMinPerSector = 2;

// Offsets from the outline's centre in circle radii keep the fit well
// conditioned at any image scale.
struct Frame {
    // The scale is the outline's radius, sqrt of its affine map's determinant; with cx 100 and
    // scale 5, pixel column 110 gives x = 2.
    double cx, cy, scale;
    double x(double px) const { return (px - cx) / scale; }
    double y(double py) const { return (py - cy) / scale; }
};

struct Sample {
    double x, y;
    Eigen::Vector3d point;
};

using Coefficients = Eigen::Matrix<double, 6, 3>;

// The term order fixes Coefficients' rows: 0 constant, 1 x, 2 y, 3 x², 4 xy, 5 y².
Eigen::Matrix<double, 1, 6> basis(double x, double y) {
    Eigen::Matrix<double, 1, 6> b;
    b << 1.0, x, y, x * x, x * y, y * y;
    return b;
}

Eigen::Vector3d surface(const Coefficients& c, double x, double y) { return (basis(x, y) * c).transpose(); }
// These are the partial derivatives of surface: d(x²)/dx = 2x and d(xy)/dx = y, likewise for y.
Eigen::Vector3d along_x(const Coefficients& c, double x, double y) {
    return (c.row(1) + 2.0 * x * c.row(3) + y * c.row(4)).transpose();
}
Eigen::Vector3d along_y(const Coefficients& c, double x, double y) {
    return (c.row(2) + x * c.row(4) + 2.0 * y * c.row(5)).transpose();
}

// An all-zero cell means no point, as PointCells stores it.
bool valid_point(const double* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && !(p[0] == 0 && p[1] == 0 && p[2] == 0);
}

std::vector<Sample> ring_samples(const PointCells& map, const markers::Ellipse& e, const Frame& frame) {
    std::vector<Sample> samples;
    const double det = e.a * e.d - e.b * e.c;
    if (!(det > 0.0)) return samples;
    // The inverse of the outline's affine map takes a pixel offset to unit-circle coordinates, so
    // rho² below is the squared distance in radii.
    const double ia = e.d / det, ib = -e.b / det, ic = -e.c / det, id = e.a / det;
    // A pixel offset's x part is a·u + b·v, which is at most rho·hypot(a, b) for |(u, v)| ≤ rho,
    // and likewise for y; the box is clipped to the map.
    const double ext_x = kOuterRho * std::hypot(e.a, e.b), ext_y = kOuterRho * std::hypot(e.c, e.d);
    const int x0 = std::max(0, static_cast<int>(std::floor(e.cx - ext_x)));
    const int x1 = std::min(map.width - 1, static_cast<int>(std::ceil(e.cx + ext_x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(e.cy - ext_y)));
    const int y1 = std::min(map.height - 1, static_cast<int>(std::ceil(e.cy + ext_y)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - e.cx, dy = y - e.cy;
            const double u = ia * dx + ib * dy, v = ic * dx + id * dy;
            const double rho2 = u * u + v * v;
            if (rho2 < kInnerRho * kInnerRho || rho2 > kOuterRho * kOuterRho) continue;
            const double* p = map.points + 3 * (static_cast<std::size_t>(y) * map.width + x);
            if (valid_point(p)) samples.push_back({frame.x(x), frame.y(y), {p[0], p[1], p[2]}});
        }
    return samples;
}

bool surrounds(const std::vector<Sample>& samples) {
    int counts[kSectors] = {};
    for (const Sample& s : samples) {
        // atan2 gives -π to π; the min clamps turn = 1 into the last sector.
        const double turn = (std::atan2(s.y, s.x) + markers::kPi) / (2.0 * markers::kPi);  // 0..1
        ++counts[std::min(kSectors - 1, static_cast<int>(turn * kSectors))];
    }
    return std::all_of(counts, counts + kSectors, [](int c) { return c >= kMinPerSector; });
}

bool fit(const std::vector<Sample>& samples, Coefficients& coefficients) {
    if (static_cast<int>(samples.size()) < kMinPoints || !surrounds(samples)) return false;
    Eigen::MatrixXd design(samples.size(), 6);
    Eigen::MatrixXd values(samples.size(), 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        design.row(i) = basis(samples[i].x, samples[i].y);
        values.row(i) = samples[i].point.transpose();
    }
    // Column pivoting exposes rank; below six, for example with samples along one line, the
    // quadratic is undetermined.
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
    if (qr.rank() < 6) return false;
    coefficients = qr.solve(values);
    return coefficients.allFinite();
}

// Points off the surface (a depth edge, a spike) by more than three robust
// standard deviations of the residuals.
std::vector<Sample> without_outliers(const std::vector<Sample>& samples, const Coefficients& c) {
    std::vector<double> residuals;
    residuals.reserve(samples.size());
    for (const Sample& s : samples) residuals.push_back((surface(c, s.x, s.y) - s.point).norm());
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // 1.4826 times the median residual estimates a normal standard deviation; a median of 0.2
    // gives a cut of 0.89. The 1e-3 floor keeps near-exact fits from discarding everything.
    const double cut = std::max(1e-3, 3.0 * 1.4826 * sorted[sorted.size() / 2]);
    std::vector<Sample> kept;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (residuals[i] <= cut) kept.push_back(samples[i]);
    return kept;
}

}  // namespace

bool measure_circle_centre(const PointCells& map, const markers::Ellipse& outline, const CircleWeights& weights,
                           CircleCentre& centre) {
    const double det = outline.a * outline.d - outline.b * outline.c;
    if (!map.points || !(det > 0.0) || !std::isfinite(outline.cx) || !std::isfinite(outline.cy)) return false;
    // The scale is held at 1 or more so tiny outlines do not inflate the offsets.
    const Frame frame{outline.cx, outline.cy, std::max(1.0, std::sqrt(det))};
    Coefficients c;
    std::vector<Sample> samples = ring_samples(map, outline, frame);
    // The second fit overwrites c and rechecks count and coverage on the reduced set.
    if (!fit(samples, c) || !fit(without_outliers(samples, c), c)) return false;

    // The circle's area centroid on the surface.
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    double total = 0.0;
    for (const CircleWeights::Pixel& p : weights.pixels) {
        const double x = frame.x(p.x), y = frame.y(p.y);
        // |∂S/∂x × ∂S/∂y| is the surface area one unit of offset spans, so foreshortened pixels
        // count for more.
        const double area = along_x(c, x, y).cross(along_y(c, x, y)).norm();
        sum += p.weight * area * surface(c, x, y);
        total += p.weight * area;
    }
    if (!(total > 0.0)) return false;
    const Eigen::Vector3d target = sum / total;

    // Where the surface reaches it: Gauss-Newton from the image centroid.
    Eigen::Vector2d at = Eigen::Vector2d::Zero();
    // The iteration starts at the outline's centre and runs at most eight steps; each step solves
    // the normal equations of the linearised residual.
    for (int step = 0; step < 8; ++step) {
        Eigen::Matrix<double, 3, 2> jacobian;
        jacobian << along_x(c, at[0], at[1]), along_y(c, at[0], at[1]);
        const Eigen::Vector3d residual = surface(c, at[0], at[1]) - target;
        const Eigen::Vector2d delta = (jacobian.transpose() * jacobian).ldlt().solve(jacobian.transpose() * residual);
        if (!delta.allFinite()) return false;
        at -= delta;
        if (delta.norm() < 1e-9) break;
    }
    if (!(at.norm() < kInnerRho)) return false;  // the fit does not reach its own circle: no trustworthy surface
    const Eigen::Vector3d position = surface(c, at[0], at[1]);
    centre.position = {position[0], position[1], position[2]};
    // Offsets are scaled back to pixels about the outline's centre.
    centre.u = frame.cx + frame.scale * at[0];
    centre.v = frame.cy + frame.scale * at[1];
    return true;
}

}  // namespace tarnsim
