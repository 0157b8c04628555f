/*
 * Estimates the pose that maps 3D points into a camera's frame from the pixels where the camera
 * sees them. fit_camera_pose undistorts every pixel once into a shared Problem. It splits the
 * sightings into one set per group, plus a set of all of them when there are several groups.
 * add_candidates makes linear poses from each whole set and from random minimal samples of it: a
 * homography for a flat set, a direct linear transform otherwise. The candidate with the lowest
 * truncated reprojection cost is kept, then refined by Levenberg-Marquardt over rounds of inliers
 * chosen from a robust error scale.
 */
#include "geometry/camera_pose.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "Tarn/ErrorCodes.h"

namespace tarnsim {
namespace {

using scene::Pose;
using scene::Vec3;
using Eigen::Matrix3d;
using Eigen::Vector3d;

// A sighting this far off a candidate pose does not support it.
constexpr double kConsensusPx = 3.0;
// Random minimal samples drawn per set of points. With 3 wrong sightings
// among 10, a 4-point sample is clean one time in six, so 60 samples all miss
// with odds of about 1e-5, per set; and the sets of three views back each
// other up. More samples only cost time beside finding the markers.
constexpr int kSamplesPerSet = 60;
// Flatter than this (thickness against extent) counts as a plane.
constexpr double kPlanarRatio = 2e-3;
constexpr unsigned kSeed = 20417;  // fixed: the same input gives the same pose

Vector3d to_eigen(const Vec3& v) { return {v.x, v.y, v.z}; }

// pose.rotation.m is row-major: m[i][j] takes row i, column j of r, and rotation_of reads it back
// the same way.
Pose to_pose(const Matrix3d& r, const Vector3d& t) {
    Pose pose;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) pose.rotation.m[i][j] = r(i, j);
    pose.translation = {t(0), t(1), t(2)};
    return pose;
}

Matrix3d rotation_of(const Pose& pose) {
    Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = pose.rotation.m[i][j];
    return r;
}

// U·Vᵀ from the SVD is the orthogonal matrix closest to m. Negating the last singular direction
// when that product has determinant −1 keeps the result a proper rotation rather than a
// reflection.
Matrix3d nearest_rotation(const Matrix3d& m) {
    Eigen::JacobiSVD<Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Matrix3d d = Matrix3d::Identity();
    d(2, 2) = (svd.matrixU() * svd.matrixV().transpose()).determinant() < 0 ? -1.0 : 1.0;
    return svd.matrixU() * d * svd.matrixV().transpose();
}

bool finite(const Pose& pose) {
    for (const auto& row : pose.rotation.m)
        for (double value : row)
            if (!std::isfinite(value)) return false;
    return std::isfinite(pose.translation.x) && std::isfinite(pose.translation.y) && std::isfinite(pose.translation.z);
}

// Holds references to the caller's sightings and lens, so both must outlive it. normalised is
// indexed like sightings.
struct Problem {
    const std::vector<PointSighting>& sightings;
    const Lens& lens;
    std::vector<Eigen::Vector2d> normalised;  // undistorted x/z, y/z of each sighting
};

// The plane through some points: their centroid, a frame whose z is the
// plane's normal, and how flat they are.
struct PlaneFit {
    Vector3d centre;
    Matrix3d plane_from_points;  // rows: in-plane axes, then the normal
    Vector3d spread;             // singular values, largest first
};

// The columns are the points less their centroid. The left singular vectors give the axes, ordered
// by spread, so the last one is the normal. Flipping it when the determinant is negative makes
// plane_from_points a rotation. indices must not be empty, or the centroid divides by zero.
PlaneFit fit_plane(const Problem& problem, const std::vector<int>& indices) {
    PlaneFit plane;
    plane.centre.setZero();
    for (int i : indices) plane.centre += to_eigen(problem.sightings[i].point);
    plane.centre /= double(indices.size());
    Eigen::Matrix3Xd centred(3, indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k)
        centred.col(Eigen::Index(k)) = to_eigen(problem.sightings[indices[k]].point) - plane.centre;
    Eigen::JacobiSVD<Eigen::Matrix3Xd> svd(centred, Eigen::ComputeFullU);
    Matrix3d axes = svd.matrixU();
    if (axes.determinant() < 0) axes.col(2) *= -1.0;
    plane.plane_from_points = axes.transpose();
    plane.spread = svd.singularValues();
    return plane;
}

// For example, spreads of (1.0, 0.5, 0.001) count as planar, since 0.001 ≤ 0.002. is_collinear is
// written as a negation, so coincident points (all spreads zero) and NaN spreads count as
// collinear.
bool is_planar(const PlaneFit& plane) { return plane.spread(2) <= kPlanarRatio * plane.spread(0); }
bool is_collinear(const PlaneFit& plane) { return !(plane.spread(1) > 1e-6 * plane.spread(0)); }

// Similarity that moves 2D points to their centroid at mean distance sqrt(2).
Matrix3d normalising_transform(const std::vector<Eigen::Vector2d>& points) {
    Eigen::Vector2d centre = Eigen::Vector2d::Zero();
    for (const auto& p : points) centre += p;
    centre /= double(points.size());
    double distance = 0.0;
    for (const auto& p : points) distance += (p - centre).norm();
    distance /= double(points.size());
    // When every point is the same, the mean distance is 0; the scale then stays 1 and only the
    // translation applies.
    const double s = distance > 0.0 ? std::sqrt(2.0) / distance : 1.0;
    Matrix3d t;
    t << s, 0, -s * centre(0), 0, s, -s * centre(1), 0, 0, 1;
    return t;
}

// Pose from a homography between the plane and the normalised image.
bool pose_from_homography(const Problem& problem, const std::vector<int>& indices, const PlaneFit& plane, Pose& out) {
    // The points are taken into the plane's own frame, where their third coordinate is about zero.
    // Each sighting then gives two rows of A·h = 0 between normalised plane and image coordinates,
    // and h is the right singular vector of the smallest singular value.
    const std::size_t n = indices.size();
    std::vector<Eigen::Vector2d> on_plane(n), seen(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Vector3d q = plane.plane_from_points * (to_eigen(problem.sightings[indices[k]].point) - plane.centre);
        on_plane[k] = q.head<2>();
        seen[k] = problem.normalised[indices[k]];
    }
    const Matrix3d tp = normalising_transform(on_plane), ts = normalising_transform(seen);
    Eigen::MatrixXd a(2 * n, 9);
    for (std::size_t k = 0; k < n; ++k) {
        const Vector3d p = tp * on_plane[k].homogeneous();
        const Vector3d s = ts * seen[k].homogeneous();
        const Eigen::Index r = Eigen::Index(2 * k);
        a.row(r) << p(0), p(1), 1, 0, 0, 0, -s(0) * p(0), -s(0) * p(1), -s(0);
        a.row(r + 1) << 0, 0, 0, p(0), p(1), 1, -s(1) * p(0), -s(1) * p(1), -s(1);
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd h = svd.matrixV().col(8);
    Matrix3d hn;
    hn << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8);
    // Undoing both normalisations gives H, proportional to [r1 r2 t] of the plane frame. The scale
    // makes the first two columns unit length on average; for example, norms of 0.9 and 1.1 give a
    // scale of 1.
    const Matrix3d homography = ts.inverse() * hn * tp;
    const double n1 = homography.col(0).norm(), n2 = homography.col(1).norm();
    if (!(n1 > 0.0) || !(n2 > 0.0)) return false;
    double scale = 2.0 / (n1 + n2);
    if (homography(2, 2) * scale < 0.0) scale = -scale;  // the plane's centre lies in front
    Matrix3d r;
    r.col(0) = homography.col(0) * scale;
    r.col(1) = homography.col(1) * scale;
    r.col(2) = r.col(0).cross(r.col(1));
    const Matrix3d camera_from_plane = nearest_rotation(r);
    const Vector3d t = homography.col(2) * scale;
    // camera_from_points = camera_from_plane * plane_from_points.
    const Matrix3d rotation = camera_from_plane * plane.plane_from_points;
    // A camera point is camera_from_plane·plane_from_points·(X − centre) + t, which is rotation·X
    // + (t − rotation·centre).
    out = to_pose(rotation, t - rotation * plane.centre);
    return finite(out);
}

// Pose from the direct linear transform of a non-planar set.
bool pose_from_dlt(const Problem& problem, const std::vector<int>& indices, Pose& out) {
    // The 3D points are centred and scaled to a mean distance of √3 from their centroid, and the
    // pixels are normalised as for the homography. Each sighting gives two rows of the 12 entries
    // of a 3×4 projection, solved by the smallest singular vector.
    const std::size_t n = indices.size();
    Vector3d centre = Vector3d::Zero();
    for (int i : indices) centre += to_eigen(problem.sightings[i].point);
    centre /= double(n);
    double distance = 0.0;
    for (int i : indices) distance += (to_eigen(problem.sightings[i].point) - centre).norm();
    if (!(distance > 0.0)) return false;
    const double s = std::sqrt(3.0) * double(n) / distance;
    std::vector<Eigen::Vector2d> seen(n);
    for (std::size_t k = 0; k < n; ++k) seen[k] = problem.normalised[indices[k]];
    const Matrix3d ts = normalising_transform(seen);
    Eigen::MatrixXd a(2 * n, 12);
    for (std::size_t k = 0; k < n; ++k) {
        const Eigen::Vector4d p = (s * (to_eigen(problem.sightings[indices[k]].point) - centre)).homogeneous();
        const Vector3d q = ts * seen[k].homogeneous();
        const Eigen::Index r = Eigen::Index(2 * k);
        a.row(r) << p.transpose(), Eigen::RowVector4d::Zero(), -q(0) * p.transpose();
        a.row(r + 1) << Eigen::RowVector4d::Zero(), p.transpose(), -q(1) * p.transpose();
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd v = svd.matrixV().col(11);
    Eigen::Matrix<double, 3, 4> pn;
    pn << v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9), v(10), v(11);
    // Built so that tp·[X; 1] = [s(X − centre); 1], the same map that was applied to each point
    // above.
    Eigen::Matrix4d tp = Eigen::Matrix4d::Identity() * s;
    tp.block<3, 1>(0, 3) = -s * centre;
    tp(3, 3) = 1.0;
    Eigen::Matrix<double, 3, 4> p = ts.inverse() * pn * tp;
    // Flipping p flips the sign of every depth together; requiring the centroid's depth to be
    // positive picks the sign that puts the points in front.
    if ((p * centre.homogeneous())(2) < 0.0) p = -p;  // the points' centre lies in front
    // With normalised image coordinates, the left 3×3 block is the scale times a rotation. The
    // mean singular value estimates that scale, and it divides the translation.
    const Matrix3d m = p.leftCols<3>();
    Eigen::JacobiSVD<Matrix3d> msvd(m);
    const double scale = msvd.singularValues().mean();
    if (!(scale > 0.0)) return false;
    out = to_pose(nearest_rotation(m), p.col(3) / scale);
    return finite(out);
}

// Reprojection error in pixels; infinite for a point not in front.
double reprojection_error(const Problem& problem, const Pose& pose, int i) {
    const PointSighting& s = problem.sightings[i];
    double u, v;
    // project_point refuses any point whose depth is not positive, which makes its error infinite.
    if (!project_point(problem.lens, pose.apply(s.point), u, v)) return std::numeric_limits<double>::infinity();
    return std::hypot(u - s.u, v - s.v);
}

// Truncated squared error summed over every sighting: lower is better.
double consensus_cost(const Problem& problem, const Pose& pose) {
    // Each sighting adds min(e², 9), and one that cannot be projected adds 9. For errors of 1, 2
    // and 10 px the cost is 1 + 4 + 9 = 14, so outliers weigh the same however wrong they are.
    double cost = 0.0;
    for (std::size_t i = 0; i < problem.sightings.size(); ++i) {
        const double e = reprojection_error(problem, pose, int(i));
        cost += std::isfinite(e) ? std::min(e * e, kConsensusPx * kConsensusPx) : kConsensusPx * kConsensusPx;
    }
    return cost;
}

// Sum of squared pixel residuals over the masked sightings, and optionally
// the normal equations of a step (rotation vector applied on the left, then
// translation). Infinite when a masked point is not in front.
double residuals(const Problem& problem, const Matrix3d& r, const Vector3d& t, const std::vector<bool>& mask,
                 Eigen::Matrix<double, 6, 6>* jtj, Eigen::Matrix<double, 6, 1>* jtr) {
    // jtr is written whenever jtj is not null, so the two must be given together. Sightings
    // outside mask add nothing.
    double cost = 0.0;
    if (jtj) jtj->setZero(), jtr->setZero();
    for (std::size_t i = 0; i < problem.sightings.size(); ++i) {
        if (!mask[i]) continue;
        const PointSighting& s = problem.sightings[i];
        const Vector3d rotated = r * to_eigen(s.point);
        const Vector3d p = rotated + t;
        // When asked, dp receives project_point's 2×3 row-major d(u, v)/d(point); multiplying by
        // [RX]× carries it to the rotation step, and it applies directly to the translation.
        double u, v, dp[6];
        if (!project_point(problem.lens, {p(0), p(1), p(2)}, u, v, jtj ? dp : nullptr))
            return std::numeric_limits<double>::infinity();
        const Eigen::Vector2d e(u - s.u, v - s.v);
        cost += e.squaredNorm();
        if (!jtj) continue;
        const Eigen::Matrix<double, 2, 3, Eigen::RowMajor> d_point(dp);
        Eigen::Matrix<double, 3, 3> skew;
        skew << 0, -rotated(2), rotated(1), rotated(2), 0, -rotated(0), -rotated(1), rotated(0), 0;
        Eigen::Matrix<double, 2, 6> j;
        j.leftCols<3>() = -d_point * skew;  // d(R'X)/dω = -[R X]x
        j.rightCols<3>() = d_point;
        *jtj += j.transpose() * j;
        *jtr += j.transpose() * e;
    }
    return cost;
}

// Levenberg-Marquardt on the masked sightings from `pose`.
void refine(const Problem& problem, const std::vector<bool>& mask, Pose& pose) {
    // Starts with damping λ = 1e-3. An accepted step lowers the cost, cuts λ tenfold (never below
    // 1e-12) and rebuilds the normal equations at the new pose. A rejected step raises λ tenfold.
    // If the starting cost is infinite, the pose is left as it was.
    Matrix3d r = rotation_of(pose);
    Vector3d t = to_eigen(pose.translation);
    Eigen::Matrix<double, 6, 6> jtj;
    Eigen::Matrix<double, 6, 1> jtr;
    double cost = residuals(problem, r, t, mask, &jtj, &jtr);
    if (!std::isfinite(cost)) return;
    double lambda = 1e-3;
    for (int iteration = 0; iteration < 100 && lambda < 1e12; ++iteration) {
        Eigen::Matrix<double, 6, 6> a = jtj;
        // The damping scales each diagonal entry by (1 + λ); the 1e-12 floor still damps a
        // parameter whose diagonal entry is zero.
        a.diagonal() += lambda * jtj.diagonal().cwiseMax(1e-12);
        const Eigen::Matrix<double, 6, 1> step = a.ldlt().solve(-jtr);
        if (!step.allFinite()) break;
        const Vector3d omega = step.head<3>();
        const double angle = omega.norm();
        const Matrix3d turn =
            angle > 0.0 ? Eigen::AngleAxisd(angle, omega / angle).toRotationMatrix() : Matrix3d::Identity();
        const Matrix3d r_new = turn * r;
        const Vector3d t_new = t + step.tail<3>();
        const double cost_new = residuals(problem, r_new, t_new, mask, nullptr, nullptr);
        if (cost_new < cost) {
            // Convergence is judged before the step is taken, so the final accepted step is still
            // applied.
            const bool converged = cost - cost_new <= 1e-14 * cost || angle + step.tail<3>().norm() < 1e-12;
            r = r_new, t = t_new, cost = cost_new;
            residuals(problem, r, t, mask, &jtj, &jtr);
            lambda = std::max(lambda * 0.1, 1e-12);
            if (converged) break;
        } else {
            lambda *= 10.0;
        }
    }
    // Re-orthogonalised, because products of many small turns drift from an exact rotation.
    pose = to_pose(nearest_rotation(r), t);
}

std::vector<bool> inliers_within(const Problem& problem, const Pose& pose, double threshold) {
    std::vector<bool> mask(problem.sightings.size());
    // The comparison is strict, and an infinite error never passes.
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = reprojection_error(problem, pose, int(i)) < threshold;
    return mask;
}

// Distinct random indices into `pool`.
std::vector<int> sample(const std::vector<int>& pool, int size, std::mt19937& rng) {
    std::vector<int> copy = pool;
    // A partial Fisher-Yates shuffle: slot k swaps with a random slot in [k, size). size must not
    // exceed the pool.
    for (int k = 0; k < size; ++k) std::swap(copy[k], copy[k + int(rng() % unsigned(copy.size() - k))]);
    copy.resize(size);
    return copy;
}

// Candidate poses from one set of points: a fit to all of them and to random
// minimal samples.
void add_candidates(const Problem& problem, const std::vector<int>& set, std::mt19937& rng, std::vector<Pose>& out) {
    // The plane of the whole set and its planar verdict are reused for every sample from it. Four
    // points fix a homography; six fix a DLT. For example, ten non-planar points give one full-set
    // fit plus 60 samples. A set of exactly the minimal size gives only its full fit, since every
    // sample would be the same points.
    const PlaneFit plane = fit_plane(problem, set);
    if (is_collinear(plane)) return;
    const bool planar = is_planar(plane);
    const int minimal = planar ? 4 : 6;
    if (int(set.size()) < minimal) return;
    auto add = [&](const std::vector<int>& indices) {
        Pose pose;
        const bool ok = planar ? pose_from_homography(problem, indices, plane, pose) : pose_from_dlt(problem, indices, pose);
        if (ok) out.push_back(pose);
    };
    add(set);
    if (int(set.size()) == minimal) return;
    for (int k = 0; k < kSamplesPerSet; ++k) add(sample(set, minimal, rng));
}

}  // namespace

Status fit_camera_pose(const std::vector<PointSighting>& sightings, const Lens& lens, CameraPoseFit& fit) {
    const int n = int(sightings.size());
    if (n < kMinPoseSightings)
        return Failure{Tarn::ErrorCode::NotFound,
                       std::to_string(n) + " point sightings, at least " + std::to_string(kMinPoseSightings) + " needed"};

    Problem problem{sightings, lens, {}};
    problem.normalised.resize(sightings.size());
    for (std::size_t i = 0; i < sightings.size(); ++i)
        normalised_from_pixel(lens, sightings[i].u, sightings[i].v, problem.normalised[i](0), problem.normalised[i](1));

    // For example, sightings with groups 2, 0, 2, 1 form the sets {1}, {3} and {0, 2}, then {0, 1,
    // 2, 3}. Sets too small for their minimal sample add no candidate.
    std::vector<int> groups;
    for (const PointSighting& s : sightings) groups.push_back(s.group);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::vector<std::vector<int>> sets;
    for (int group : groups) {
        sets.emplace_back();
        for (int i = 0; i < n; ++i)
            if (sightings[i].group == group) sets.back().push_back(i);
    }
    // The all-sightings set lets points from different groups, which together need not be flat,
    // give a DLT pose.
    if (sets.size() > 1) {
        sets.emplace_back(n);
        for (int i = 0; i < n; ++i) sets.back()[i] = i;
    }
    // One generator serves every set in sorted group order, so the samples drawn for a set depend
    // on the sets before it. The fixed seed keeps the result repeatable.
    std::mt19937 rng(kSeed);
    std::vector<Pose> candidates;
    for (const auto& set : sets) add_candidates(problem, set, rng, candidates);

    double best_cost = std::numeric_limits<double>::infinity();
    Pose best;
    for (const Pose& candidate : candidates) {
        const double cost = consensus_cost(problem, candidate);
        if (cost < best_cost) best_cost = cost, best = candidate;
    }
    if (candidates.empty())
        return Failure{Tarn::ErrorCode::NotFound, "the points lie on a line or too few share a plane"};


    // Refine on the consensus, then on the sightings that fit the refined
    // pose to within a few of their typical errors, until that set settles.
    std::vector<bool> mask = inliers_within(problem, best, kConsensusPx);
    // σ is 1.4826 × the median error, the usual Gaussian scale of a median. For example, a median
    // of 0.5 px gives σ ≈ 0.74 and a threshold of about 2.97 px, while a median of 0.1 px is
    // floored at 1 px. There are at most five rounds, and the loop stops early when the mask
    // repeats exactly.
    for (int round = 0; round < 5; ++round) {
        refine(problem, mask, best);
        std::vector<double> errors;
        for (int i = 0; i < n; ++i)
            if (mask[i]) errors.push_back(reprojection_error(problem, best, i));
        // No sighting fits the best candidate; the inlier count check below then refuses it.
        if (errors.empty()) break;
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        const double sigma = 1.4826 * errors[errors.size() / 2];
        std::vector<bool> next = inliers_within(problem, best, std::max(1.0, 4.0 * sigma));
        if (next == mask) break;
        mask = std::move(next);
    }

    std::vector<int> kept;
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        if (mask[i]) {
            kept.push_back(i);
            const double e = reprojection_error(problem, best, i);
            squares += e * e;
        }
    const int inliers = int(kept.size());
    // For example, with n = 10 at least 6 sightings must fit, since 2 × 5 ≤ 10 fails.
    if (inliers < kMinPoseSightings || 2 * inliers <= n || !finite(best))  // a majority must agree
        return Failure{Tarn::ErrorCode::NotFound, "the sightings agree on no pose (" + std::to_string(inliers) + " of " +
                                                      std::to_string(n) + " fit one)"};
    // Points on one line leave the rotation about that line unfixed.
    if (is_collinear(fit_plane(problem, kept)))
        return Failure{Tarn::ErrorCode::NotFound, "the points that fit lie on a line"};

    fit.camera_from_points = best;
    fit.inlier = mask;
    fit.inliers = inliers;
    // inliers is at least kMinPoseSightings here, so the division is by a positive count.
    fit.rms_px = std::sqrt(squares / inliers);
    return {};
}

}  // namespace tarnsim
