// The rigid fit of paired points: exact recovery (also of coplanar sets,
// where a plain SVD solution can come out mirrored), gross outliers left
// out while noisy inliers stay, and inputs without a unique answer refused.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/rigid_fit.h"
#include "scene/geometry.h"

namespace {

using namespace tarnsim;
using scene::Vec3;

// A rotation about all three axes plus a translation mostly along z, so that no axis, sign or
// ordering of angles is special. Every fit below is compared against this motion.
const scene::Pose kMotion{scene::rotation_z(scene::radians(25.0)) * scene::rotation_x(scene::radians(-40.0)) *
                              scene::rotation_y(scene::radians(10.0)),
                          {120.0, -35.0, 800.0}};

// Builds the partner set b by applying the pose to each point of a in order, so pair i of a and b
// stays pair i.
std::vector<Vec3> moved(const std::vector<Vec3>& points, const scene::Pose& pose) {
    std::vector<Vec3> out;
    for (const Vec3& p : points) out.push_back(pose.apply(p));
    return out;
}

// Largest absolute difference over the nine matrix entries. It is a max-norm, so a tolerance of
// 1e-12 bounds every single entry.
double rotation_difference(const scene::Mat3& a, const scene::Mat3& b) {
    double worst = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a.m[r][c] - b.m[r][c]));
    return worst;
}

// Scalar triple product (c0 × c1) · c2. It is +1 for a proper rotation and −1 for a mirrored one,
// which is how a reflected coplanar solution would show.
double determinant(const scene::Mat3& r) {
    return scene::dot(scene::cross(r.column(0), r.column(1)), r.column(2));
}

// Deterministic for a given seed, with coordinates uniform in [-200, 200). With flat set, z is 0
// for all points, giving a coplanar set in the xy plane.
std::vector<Vec3> cloud(int count, bool flat, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-200.0, 200.0);
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) points.push_back({coordinate(random), coordinate(random), flat ? 0.0 : coordinate(random)});
    return points;
}

struct ExactCase {
    const char* name;
    int count;
    bool flat;
};

class ExactRecovery : public testing::TestWithParam<ExactCase> {};

// The pairs are noiseless, so the rotation must match to 1e-12, the rms must be essentially zero,
// and no pair may be left out.
TEST_P(ExactRecovery, FindsTheMotion) {
    const std::vector<Vec3> a = cloud(GetParam().count, GetParam().flat, 3);
    RigidFit fit;
    ASSERT_EQ(fit_rigid(a, moved(a, kMotion), fit), RigidFitStatus::Ok);
    EXPECT_LT(rotation_difference(fit.b_from_a.rotation, kMotion.rotation), 1e-12);
    EXPECT_LT(scene::norm(fit.b_from_a.translation - kMotion.translation), 1e-9);
    EXPECT_NEAR(determinant(fit.b_from_a.rotation), 1.0, 1e-12);
    EXPECT_LT(fit.rms_mm, 1e-9);
    EXPECT_EQ(fit.used_count, GetParam().count);
}

// The lambda turns each case's name into the test name, for example ExactRecovery/three_coplanar.
INSTANTIATE_TEST_SUITE_P(PointSets, ExactRecovery,
                         testing::Values(ExactCase{"three", 3, false}, ExactCase{"spread", 12, false},
                                         ExactCase{"coplanar", 10, true}, ExactCase{"three_coplanar", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The noise sigma is 0.05 mm. Against it, a 4 mm shift on pair 2 and a shift of about 36 mm on
// pair 7 must both be excluded, while the eight noisy pairs stay in the fit.
TEST(RigidFit, LeavesOutGrossOutliersAndKeepsNoisyInliers) {
    const std::vector<Vec3> a = cloud(10, true, 5);
    std::vector<Vec3> b = moved(a, kMotion);
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (Vec3& p : b) p = p + Vec3{noise(random), noise(random), noise(random)};
    b[2] = b[2] + Vec3{0.0, 0.0, 4.0};   // a marker that moved
    b[7] = b[7] + Vec3{30.0, -20.0, 0.0};  // a wrong match
    RigidFit fit;
    ASSERT_EQ(fit_rigid(a, b, fit), RigidFitStatus::Ok);
    EXPECT_EQ(fit.used_count, 8);
    EXPECT_FALSE(fit.used[2]);
    EXPECT_FALSE(fit.used[7]);
    // Residuals are still reported for excluded pairs. Pair 7 was moved by hypot(30, 20) ≈ 36.1
    // mm, above 30.
    EXPECT_GT(fit.residuals[7], 30.0);
    EXPECT_LT(rotation_difference(fit.b_from_a.rotation, kMotion.rotation), 1e-3);
    EXPECT_LT(scene::norm(fit.b_from_a.translation - kMotion.translation), 0.3);
    EXPECT_LT(fit.rms_mm, 0.15);
}

// One pair in eight is off by 100 mm. With min_pairs 8, leaving it out would drop to 7 pairs, so
// the fit is refused. With 7, the pair is dropped and the remaining seven fit exactly.
TEST(RigidFit, RejectionNeverGoesBelowTheMinimumOfPairs) {
    const std::vector<Vec3> a = cloud(8, false, 8);
    std::vector<Vec3> b = moved(a, kMotion);
    b[0] = b[0] + Vec3{100.0, 0.0, 0.0};
    RigidFit fit;
    RigidFitOptions options;
    options.min_pairs = 8;
    EXPECT_EQ(fit_rigid(a, b, fit, options), RigidFitStatus::TooFewPairs);
    options.min_pairs = 7;
    ASSERT_EQ(fit_rigid(a, b, fit, options), RigidFitStatus::Ok);
    EXPECT_FALSE(fit.used[0]);
    EXPECT_LT(fit.rms_mm, 1e-9);
}

struct RefusedCase {
    const char* name;
    std::vector<Vec3> a;
    std::vector<Vec3> b;
    RigidFitStatus status;
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithTheReason) {
    RigidFit fit;
    // A sentinel value: a refused fit must leave the output untouched, so -1 must survive the
    // call.
    fit.rms_mm = -1.0;
    EXPECT_EQ(fit_rigid(GetParam().a, GetParam().b, fit), GetParam().status);
    EXPECT_EQ(fit.rms_mm, -1.0);  // nothing written
}

const double kNan = std::nan("");
// Collinear points leave the rotation about their line free, and coincident points leave every
// rotation free, so both are reported as Degenerate. Mismatched sizes and a NaN coordinate are
// caught as InvalidInput.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Refused,
    testing::Values(
        RefusedCase{"two_pairs", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, RigidFitStatus::TooFewPairs},
        RefusedCase{"none", {}, {}, RigidFitStatus::TooFewPairs},
        RefusedCase{"collinear", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {35, 0, 0}},
                    {{0, 0, 5}, {0, 10, 5}, {0, 20, 5}, {0, 35, 5}}, RigidFitStatus::Degenerate},
        RefusedCase{"coincident", {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}}, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
                    RigidFitStatus::Degenerate},
        RefusedCase{"sizes_differ", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}},
                    RigidFitStatus::InvalidInput},
        RefusedCase{"not_finite", {{0, 0, 0}, {10, 0, 0}, {0, kNan, 0}}, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}},
                    RigidFitStatus::InvalidInput}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
