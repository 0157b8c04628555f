/*
 * Reads coded markers from an image and gives each detected centre a 3D position taken from a
 * point map of the same size, then pairs two such sets by code. surface_point_at gathers the valid
 * map cells in a disc around the sub-pixel centre and fits x, y and z as affine functions of the
 * pixel offset. It then drops samples whose residual is far above the median and fits once more;
 * the fit's constant term is the position. detect_marker_points keeps only markers whose position
 * can be read, and pair_by_code joins two results through code-to-index maps.
 */
#include "markers/marker_points.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>

#include "markers/marker_detector.h"

namespace tarnsim {

namespace {

using scene::Vec3;

// Pixels within this radius of the centre feed the fit: inside a marker's
// centre dot at every distance the markers can be read from, so the patch is
// flat and white (good depth).
constexpr double kWindowRadius = 4.0;
// Fewest valid points the fit accepts, of the ~50 in the window.
constexpr int kMinSamples = 12;
// A point is off the fit when its residual exceeds
// max(kOffFitFloorMm, kOffFitFactor * median residual).
constexpr double kOffFitFloorMm = 0.02;
constexpr double kOffFitFactor = 3.0;

// One map cell: its offset (du, dv) from the queried (u, v) in pixels, and the 3D point it holds.
struct Sample {
    double du, dv;
    Eigen::Vector3d point;
};

// A cell holding (0, 0, 0) is the grid's "no point" value; cells with a NaN or infinite coordinate
// are rejected too.
bool valid(const double* p) {
    return (p[0] != 0.0 || p[1] != 0.0 || p[2] != 0.0) && std::isfinite(p[0]) && std::isfinite(p[1]) &&
           std::isfinite(p[2]);
}

// Least-squares affine fit over the samples flagged in `use`; the value at
// offset (0, 0) and the coefficients, one column per coordinate.
bool fit_affine(const std::vector<Sample>& samples, const std::vector<bool>& use, Eigen::Matrix3d& coefficients) {
    // Normal equations of the fit: normal sums b·bᵀ and right sums b·pᵀ, with b = (1, du, dv). Row
    // 0 of the solution is the value at offset zero and rows 1 and 2 are the slopes per pixel in
    // du and dv; each column is one coordinate.
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d right = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!use[i]) continue;
        const Eigen::Vector3d basis(1.0, samples[i].du, samples[i].dv);
        normal += basis * basis.transpose();
        right += basis * samples[i].point.transpose();
    }
    Eigen::LDLT<Eigen::Matrix3d> solver(normal);
    // Rejects a system too close to singular, such as samples on a single line, where the slopes
    // are undetermined; the negated comparison also rejects a NaN rcond.
    if (solver.info() != Eigen::Success || !(solver.rcond() > 1e-9)) return false;
    coefficients = solver.solve(right);
    return coefficients.allFinite();
}

// Samples on every side of the centre, so the fit interpolates.
bool surrounds(const std::vector<Sample>& samples, const std::vector<bool>& use) {
    bool left = false, right = false, above = false, below = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!use[i]) continue;
        // Only offsets beyond half a pixel count as a side, so a sample in the centre's own row or
        // column marks no side along that axis.
        left |= samples[i].du < -0.5, right |= samples[i].du > 0.5;
        above |= samples[i].dv < -0.5, below |= samples[i].dv > 0.5;
    }
    return left && right && above && below;
}

int count(const std::vector<bool>& use) { return static_cast<int>(std::count(use.begin(), use.end(), true)); }

}  // namespace

bool surface_point_at(const PointGrid& grid, double u, double v, Vec3& position) {
    // ceil(4.0) gives a reach of 4, so for u = 10.3 the columns run from 10 - 4 = 6 to 11 + 4 =
    // 15, clamped to the grid.
    if (!grid.points || grid.width <= 0 || grid.height <= 0 || !std::isfinite(u) || !std::isfinite(v)) return false;
    const int reach = static_cast<int>(std::ceil(kWindowRadius));
    const int c0 = std::max(0, static_cast<int>(std::floor(u)) - reach);
    const int c1 = std::min(grid.width - 1, static_cast<int>(std::ceil(u)) + reach);
    const int r0 = std::max(0, static_cast<int>(std::floor(v)) - reach);
    const int r1 = std::min(grid.height - 1, static_cast<int>(std::ceil(v)) + reach);
    std::vector<Sample> samples;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const double du = c - u, dv = r - v;
            // Keeps only cells inside the disc of radius 4 pixels.
            if (du * du + dv * dv > kWindowRadius * kWindowRadius) continue;
            const double* p = grid.points + 3 * (static_cast<std::size_t>(r) * grid.width + c);
            if (valid(p)) samples.push_back({du, dv, {p[0], p[1], p[2]}});
        }
    std::vector<bool> use(samples.size(), true);
    Eigen::Matrix3d coefficients;
    // Pass 0 fits all valid samples and trims them. Pass 1 re-checks the count and the surrounding
    // on the kept samples, then refits, so the trimming alone can make the call fail.
    for (int pass = 0; pass < 2; ++pass) {
        if (count(use) < kMinSamples || !surrounds(samples, use) || !fit_affine(samples, use, coefficients))
            return false;
        if (pass == 1) break;
        std::vector<double> residuals(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Eigen::Vector3d fitted = coefficients.transpose() * Eigen::Vector3d(1.0, samples[i].du, samples[i].dv);
            residuals[i] = (samples[i].point - fitted).norm();
        }
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        // For example, a median residual of 0.01 mm gives a cut of max(0.02, 0.03) = 0.03 mm. A
        // median of 0.005 mm gives max(0.02, 0.015) = 0.02 mm, so a near-perfect fit does not
        // discard points over tiny residuals.
        const double cut = std::max(kOffFitFloorMm, kOffFitFactor * sorted[sorted.size() / 2]);
        for (std::size_t i = 0; i < samples.size(); ++i) use[i] = residuals[i] <= cut;
    }
    // Row 0 holds the constant terms, which are the fitted point at offset (0, 0), that is, at (u,
    // v) itself.
    position = {coefficients(0, 0), coefficients(0, 1), coefficients(0, 2)};
    return true;
}

std::vector<MarkerPoint> detect_marker_points(const unsigned char* pixels, int channels, const PointGrid& grid,
                                              const Tarn::CodedCircleMarkerType& type) {
    std::vector<MarkerPoint> found;
    for (const Tarn::CodedCircleMarker& marker : detect_coded_markers(pixels, grid.width, grid.height, channels, type)) {
        MarkerPoint point{marker.code, marker.x, marker.y, {}};
        // Markers whose neighbourhood fails the fit are dropped; the rest keep the detector's
        // order.
        if (surface_point_at(grid, marker.x, marker.y, point.position)) found.push_back(point);
    }
    return found;
}

MarkerPairs pair_by_code(const std::vector<MarkerPoint>& first, const std::vector<MarkerPoint>& second) {
    // Code -> index, or -1 once the code is seen twice.
    auto index_of = [](const std::vector<MarkerPoint>& markers) {
        std::map<int, int> index;
        for (std::size_t i = 0; i < markers.size(); ++i) {
            auto inserted = index.emplace(markers[i].code, static_cast<int>(i));
            // A repeated code is set to -1, and a third occurrence fails to emplace again and
            // leaves it at -1, so every copy of that code is skipped.
            if (!inserted.second) inserted.first->second = -1;
        }
        return index;
    };
    const std::map<int, int> in_first = index_of(first), in_second = index_of(second);
    MarkerPairs pairs;
    // A std::map iterates in ascending key order, which gives the pairs their ascending code
    // order.
    for (const auto& [code, i] : in_first) {
        auto other = in_second.find(code);
        if (i < 0 || other == in_second.end() || other->second < 0) continue;
        pairs.codes.push_back(code);
        pairs.first.push_back(first[static_cast<std::size_t>(i)].position);
        pairs.second.push_back(second[static_cast<std::size_t>(other->second)].position);
    }
    return pairs;
}

}  // namespace tarnsim
