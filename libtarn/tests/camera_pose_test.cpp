// The camera pose fit: exact recovery from planar views (homography start)
// and from a non-planar set (direct linear start), wrong sightings left out,
// and inputs without a unique pose refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "geometry/camera_pose.h"
#include "geometry/lens.h"
#include "scene/geometry.h"

namespace {

using namespace tarnsim;
using scene::Vec3;

// camera_from_points: the camera looks at points about 800 mm ahead.
const scene::Pose kTruth{scene::rotation_y(scene::radians(-12.0)) * scene::rotation_x(scene::radians(4.0)),
                         {-150.0, 40.0, 20.0}};

Lens test_lens() {
    Lens lens;
    // These intrinsics and the distortion below are shared by the synthetic projections and by
    // every fit, so the fits work with exact data.
    lens.fx = 980.0, lens.fy = 978.0, lens.cx = 517.3, lens.cy = 379.6;
    // Five coefficients, with both radial and tangential terms non-zero, so the fit has to undo
    // real distortion.
    const double distortion[5] = {-0.06, 0.03, 2e-4, -1e-4, 0.0};
    std::copy(distortion, distortion + 5, lens.distortion);
    return lens;
}

// A 5 x 4 grid of points on a plane at 800 mm, moved by `view`.
std::vector<Vec3> plane_points(const scene::Pose& view) {
    // x runs from -200 to 200 in steps of 100 and y from -150 to 150, giving 20 points per view.
    std::vector<Vec3> points;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) points.push_back(view.apply({-200.0 + 100.0 * i, -150.0 + 100.0 * j, 800.0}));
    return points;
}

// Each point is projected through kTruth and the test lens. group tags the view, so sightings from
// one plane can be told apart.
void add_view(std::vector<PointSighting>& sightings, const std::vector<Vec3>& points, int group) {
    const Lens lens = test_lens();
    for (const Vec3& p : points) {
        PointSighting s{p, 0.0, 0.0, group};
        // Projection must succeed for every point; otherwise the sighting would hold the 0, 0 it
        // started with.
        EXPECT_TRUE(project_point(lens, kTruth.apply(p), s.u, s.v));
        sightings.push_back(s);
    }
}

// The largest of the translation distance and the largest change in any rotation entry, so a
// single 1e-6 bound checks both.
double pose_error(const scene::Pose& a, const scene::Pose& b) {
    double worst = scene::norm(a.translation - b.translation);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a.rotation.m[r][c] - b.rotation.m[r][c]));
    return worst;
}

std::vector<PointSighting> three_views() {
    // 60 sightings in all: indices 0 to 19 are view 0, 20 to 39 view 1 and 40 to 59 view 2.
    std::vector<PointSighting> sightings;
    add_view(sightings, plane_points({}), 0);
    add_view(sightings, plane_points({scene::rotation_y(scene::radians(8.0)), {-40.0, 0.0, 30.0}}), 1);
    add_view(sightings, plane_points({scene::rotation_x(scene::radians(-6.0)), {20.0, 30.0, -50.0}}), 2);
    return sightings;
}

struct FitCase {
    const char* name;
    std::vector<PointSighting> sightings;
    std::vector<int> wrong;  // sightings moved off their pixel
};

class CameraPoseFitTest : public ::testing::TestWithParam<int> {};

std::vector<FitCase> fit_cases() {
    std::vector<PointSighting> one_plane;
    add_view(one_plane, plane_points({}), 0);
    // The twelve points lie on a spiral with depth from 750 to 1025, so they are not coplanar.
    std::vector<PointSighting> solid;  // one group, not flat: no homography
    for (int i = 0; i < 12; ++i) {
        const double a = 0.7 * i;
        add_view(solid, {{150.0 * std::cos(a), 120.0 * std::sin(a), 750.0 + 25.0 * i}}, 0);
    }
    return {{"one_plane", one_plane, {}},
            {"three_planes", three_views(), {}},
            {"solid", solid, {}},
            {"three_planes_with_wrong_sightings", three_views(), {3, 25, 47}},
            {"one_plane_with_a_wrong_sighting", one_plane, {7}}};
}

TEST_P(CameraPoseFitTest, RecoversThePoseAndLeavesOutWrongSightings) {
    FitCase c = fit_cases()[std::size_t(GetParam())];
    SCOPED_TRACE(c.name);
    for (std::size_t k = 0; k < c.wrong.size(); ++k) {
        // The k-th wrong sighting moves by 25 + 30k pixels in u and by 40 in v. For k = 2 that is
        // 85 px, far outside any inlier tolerance.
        c.sightings[std::size_t(c.wrong[k])].u += 25.0 + 30.0 * double(k);
        c.sightings[std::size_t(c.wrong[k])].v -= 40.0;
    }
    CameraPoseFit fit;
    const Status fitted = fit_camera_pose(c.sightings, test_lens(), fit);
    ASSERT_TRUE(fitted) << fitted.failure().message;
    EXPECT_LT(pose_error(fit.camera_from_points, kTruth), 1e-6);
    EXPECT_LT(fit.rms_px, 1e-6);
    // The inlier count must be exactly the total minus the moved sightings, so no good sighting
    // may be dropped.
    EXPECT_EQ(fit.inliers, int(c.sightings.size() - c.wrong.size()));
    for (int i : c.wrong) EXPECT_FALSE(fit.inlier[std::size_t(i)]);
}

// The range 0 to 4 indexes the five cases built by fit_cases.
INSTANTIATE_TEST_SUITE_P(Cases, CameraPoseFitTest, ::testing::Range(0, 5));

TEST(CameraPoseFit, RefusesWhatFixesNoPose) {
    std::vector<PointSighting> few;
    // Five points in one group are refused as too few.
    add_view(few, {{0, 0, 800}, {50, 0, 800}, {0, 50, 800}, {50, 50, 800}, {25, 10, 790}}, 0);
    std::vector<PointSighting> line;
    // These points lie on one line, which fixes no pose.
    for (int i = 0; i < 10; ++i) add_view(line, {{-100.0 + 20.0 * i, 5.0 * i, 800.0}}, 0);
    std::vector<PointSighting> scattered = three_views();  // most sightings wrong
    for (std::size_t i = 0; i < scattered.size(); ++i)
        if (i % 3 != 0) scattered[i].u += 37.0 * double(i % 7 + 1);
    for (const auto& sightings : {few, line, scattered}) {
        CameraPoseFit fit;
        // A sentinel: a refused fit must leave the output untouched.
        fit.rms_px = -1.0;
        const Status fitted = fit_camera_pose(sightings, test_lens(), fit);
        ASSERT_FALSE(fitted);
        EXPECT_EQ(fitted.failure().code, Tarn::ErrorCode::NotFound);
        EXPECT_FALSE(fitted.failure().message.empty());
        EXPECT_EQ(fit.rms_px, -1.0);  // nothing written
    }
}

TEST(Lens, VisibleRadiusStopsWhereDistortionTurnsBack) {
    Lens lens = test_lens();
    // Strong barrel distortion: r(1 - 0.5 r²) peaks at r² = 2/3.
    lens.distortion[0] = -0.5, lens.distortion[1] = 0.0;
    EXPECT_NEAR(visible_radius_squared(lens, 4000, 4000), 2.0 / 3.0, 0.01);
    // None: a little beyond the farthest corner.
    std::fill(lens.distortion, lens.distortion + 5, 0.0);
    // The corner at pixel (-0.5, -0.5) lies 517.8 and 380.1 px from the principal point. Dividing
    // by fx and fy gives normalised coordinates.
    const double corner = std::hypot(517.8 / 980.0, 380.1 / 978.0);
    const double visible = visible_radius_squared(lens, 1024, 768);
    EXPECT_GT(visible, corner * corner);
    EXPECT_LT(visible, 1.3 * corner * corner);
}

}  // namespace
