/*
 * Fits a rigid motion b ≈ R a + t to paired points, dropping outliers one at a time. fit_rigid
 * checks and converts the input, then loops: kabsch fits over the pairs flagged in `used`, every
 * pair gets a residual against that fit, and the worst kept pair is dropped while it exceeds a cut
 * built from median_of. spread_enough makes each fit refuse collinear or coincident sets. On
 * success the pose, the RMS over the kept pairs, the flags and all residuals are written to `fit`.
 */
#include "geometry/rigid_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace tarnsim {

namespace {

using scene::Vec3;

Eigen::Vector3d to_eigen(const Vec3& v) { return {v.x, v.y, v.z}; }

// Relative size of the point set's second principal extent below which the
// points count as collinear: the rotation about their line is then unknown.
constexpr double kMinSpreadRatio = 1e-3;
// Absolute extent (mm) below which the points count as one point.
constexpr double kMinSpreadMm = 1e-6;

// Square roots of the scatter matrix's eigenvalues give the set's extent along its principal axes;
// std::max(0.0, ...) absorbs tiny negative eigenvalues from rounding. A line of points has a
// near-zero second extent and fails the ratio test.
bool spread_enough(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& mean) {
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const auto& p : points) scatter += (p - mean) * (p - mean).transpose();
    // Eigenvalues ascending: variances along the principal axes.
    const Eigen::Vector3d variances = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(scatter).eigenvalues();
    const double largest = std::sqrt(std::max(0.0, variances[2]));
    const double second = std::sqrt(std::max(0.0, variances[1]));
    return largest > kMinSpreadMm && second > kMinSpreadRatio * largest;
}

// Kabsch over the pairs flagged in `used`.
RigidFitStatus kabsch(const std::vector<Eigen::Vector3d>& a, const std::vector<Eigen::Vector3d>& b,
                      const std::vector<bool>& used, Eigen::Matrix3d& rotation, Eigen::Vector3d& translation) {
    // Only the pairs still flagged enter the fit; fit_rigid keeps at least three flagged, so n is
    // never zero.
    std::vector<Eigen::Vector3d> in_a, in_b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (used[i]) in_a.push_back(a[i]), in_b.push_back(b[i]);
    const double n = static_cast<double>(in_a.size());
    Eigen::Vector3d mean_a = Eigen::Vector3d::Zero(), mean_b = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < in_a.size(); ++i) mean_a += in_a[i], mean_b += in_b[i];
    mean_a /= n;
    mean_b /= n;
    if (!spread_enough(in_a, mean_a) || !spread_enough(in_b, mean_b)) return RigidFitStatus::Degenerate;
    Eigen::Matrix3d cross = Eigen::Matrix3d::Zero();
    // With cross = Σ (a − ā)(b − b̄)ᵀ = U S Vᵀ, the rotation V Uᵀ best maps the centred a onto the
    // centred b.
    for (std::size_t i = 0; i < in_a.size(); ++i) cross += (in_a[i] - mean_a) * (in_b[i] - mean_b).transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(cross, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d fix = Eigen::Matrix3d::Identity();
    // Coplanar points leave the third axis free; the determinant picks the
    // rotation rather than its mirror image.
    fix(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0.0 ? -1.0 : 1.0;
    rotation = svd.matrixV() * fix * svd.matrixU().transpose();
    // Chosen so that the centroid of a lands exactly on the centroid of b.
    translation = mean_b - rotation * mean_a;
    return RigidFitStatus::Ok;
}

// Takes its own copy because nth_element reorders. For an even size the lower middle is the
// largest element before mid, e.g. {4, 1, 3, 2}: 3 lands at index 2, the largest before it is 2,
// giving 2.5.
double median_of(std::vector<double> values) {
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    if (values.size() % 2) return values[mid];
    return 0.5 * (values[mid] + *std::max_element(values.begin(), values.begin() + mid));
}

}  // namespace

RigidFitStatus fit_rigid(const std::vector<Vec3>& a, const std::vector<Vec3>& b, RigidFit& fit,
                         const RigidFitOptions& options) {
    if (a.size() != b.size()) return RigidFitStatus::InvalidInput;
    std::vector<Eigen::Vector3d> pa, pb;
    for (std::size_t i = 0; i < a.size(); ++i) {
        pa.push_back(to_eigen(a[i]));
        pb.push_back(to_eigen(b[i]));
        if (!pa.back().allFinite() || !pb.back().allFinite()) return RigidFitStatus::InvalidInput;
    }
    // Never fewer than three pairs, whatever the options ask for.
    const int min_pairs = std::max(3, options.min_pairs);
    if (static_cast<int>(a.size()) < min_pairs) return RigidFitStatus::TooFewPairs;

    std::vector<bool> used(a.size(), true);
    int used_count = static_cast<int>(a.size());
    std::vector<double> residuals(a.size());
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    for (;;) {
        const RigidFitStatus status = kabsch(pa, pb, used, rotation, translation);
        if (status != RigidFitStatus::Ok) return status;
        std::vector<double> in_use;
        std::size_t worst = a.size();
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Residuals cover dropped pairs too, so fit.residuals measures every pair against the
            // final motion.
            residuals[i] = (pb[i] - (rotation * pa[i] + translation)).norm();
            if (!used[i]) continue;
            in_use.push_back(residuals[i]);
            // `worst` starts at the a.size() sentinel and takes the first kept pair, then any
            // larger residual.
            if (worst == a.size() || residuals[i] > residuals[worst]) worst = i;
        }
        // With the defaults and a median of 0.2 mm the cut is max(0.5, 0.6) = 0.6 mm: a worst pair
        // at 2.0 mm is dropped and the loop refits; at 0.55 mm it stops.
        const double cut = std::max(options.floor_mm, options.median_factor * median_of(in_use));
        if (residuals[worst] <= cut) break;
        // Each pass drops one pair, so the loop ends either here or at the break.
        if (used_count - 1 < min_pairs) return RigidFitStatus::TooFewPairs;
        used[worst] = false;
        --used_count;
    }

    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (used[i]) sum += residuals[i] * residuals[i];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) fit.b_from_a.rotation.m[r][c] = rotation(r, c);
    fit.b_from_a.translation = {translation.x(), translation.y(), translation.z()};
    // used_count is at least min_pairs here, so the division is never by zero.
    fit.rms_mm = std::sqrt(sum / used_count);
    fit.used = std::move(used);
    fit.residuals = std::move(residuals);
    fit.used_count = used_count;
    return RigidFitStatus::Ok;
}

const char* describe(RigidFitStatus status) {
    switch (status) {
        case RigidFitStatus::Ok: return "fitted";
        case RigidFitStatus::TooFewPairs: return "too few point pairs agree on one rigid motion";
        case RigidFitStatus::Degenerate: return "the points are collinear or coincide, so the rotation is undetermined";
        case RigidFitStatus::InvalidInput: return "the point sets differ in size or hold a non-finite coordinate";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

}  // namespace tarnsim
