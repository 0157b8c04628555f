// Markers with 3D centres: the surface point at a sub-pixel position read
// from a point grid (exact on planes, robust to holes and spikes, refused
// where there is too little around it), markers of a rendered view against
// the scene's truth, and pairing by code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "markers/marker_points.h"
#include "scene/camera_model.h"
#include "scene/render.h"
#include "scene/scene.h"

namespace {

using namespace tarnsim;
using namespace tarnsim::scene;

// A tilted plane seen by a pinhole camera: each pixel holds the exact
// intersection of its ray with the plane.
struct PlaneGrid {
    static constexpr int kWidth = 64, kHeight = 48;
    // About 0.6 mm a pixel at 700 mm, as the default cameras at 800 mm.
    CameraModel camera = make_camera(kWidth, kHeight, 3.2);
    Vec3 normal = normalized({0.3, -0.2, -1.0});
    Vec3 through{0.0, 0.0, 700.0};
    std::vector<double> values;

    PlaneGrid() {
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c) {
                const Vec3 p = at(c, r);
                values.insert(values.end(), {p.x, p.y, p.z});
            }
    }
    Vec3 at(double u, double v) const {
        const Vec3 ray = pixel_direction_in_camera(camera, u, v);
        return ray * (dot(through, normal) / dot(ray, normal));
    }
    double* cell(int c, int r) { return values.data() + 3 * (r * kWidth + c); }
    PointGrid grid() const { return {values.data(), kWidth, kHeight}; }
};

TEST(SurfacePoint, ExactOnAPlaneAtSubPixelPositions) {
    PlaneGrid plane;
    for (const auto& [u, v] : std::vector<std::pair<double, double>>{{20.0, 20.0}, {31.37, 17.81}, {5.5, 42.2}}) {
        Vec3 found;
        ASSERT_TRUE(surface_point_at(plane.grid(), u, v, found)) << u << ", " << v;
        EXPECT_LT(norm(found - plane.at(u, v)), 2e-3) << u << ", " << v;
    }
}

TEST(SurfacePoint, HolesAndSpikesDoNotMoveIt) {
    PlaneGrid plane;
    const double u = 30.4, v = 22.6;
    plane.cell(30, 22)[0] = plane.cell(30, 22)[1] = plane.cell(30, 22)[2] = 0.0;  // no point
    plane.cell(31, 23)[2] += 25.0;  // a spike
    plane.cell(28, 21)[2] = std::nan("");
    Vec3 found;
    ASSERT_TRUE(surface_point_at(plane.grid(), u, v, found));
    EXPECT_LT(norm(found - plane.at(u, v)), 2e-3);
}

TEST(SurfacePoint, RefusedWithoutEnoughAroundIt) {
    PlaneGrid plane;
    Vec3 found{1.0, 2.0, 3.0};
    // Half the neighbourhood lies outside the grid: extrapolating is refused.
    EXPECT_FALSE(surface_point_at(plane.grid(), 63.0, 20.0, found));
    EXPECT_FALSE(surface_point_at(plane.grid(), -3.0, 20.0, found));
    EXPECT_FALSE(surface_point_at(plane.grid(), std::nan(""), 20.0, found));
    for (int r = 0; r < PlaneGrid::kHeight; ++r)  // no points left of column 20
        for (int c = 0; c < 20; ++c) plane.cell(c, r)[0] = plane.cell(c, r)[1] = plane.cell(c, r)[2] = 0.0;
    EXPECT_FALSE(surface_point_at(plane.grid(), 19.0, 20.0, found));
    EXPECT_FALSE(surface_point_at(PointGrid{}, 1.0, 1.0, found));
    EXPECT_EQ(found.x, 1.0);  // untouched
}

TEST(MarkerPoints, CentresOfARenderedViewMatchTheScene) {
    // Turned so the markers lie at varied depths and slants.
    Scene scene = default_scene(800.0);
    const Mat3 turn = rotation_y(radians(12.0)) * rotation_x(radians(-6.0));
    const Vec3 centre{0.0, 0.0, 800.0};
    scene.world_from_scene = {turn, centre - turn * centre};
    const DeviceRig rig = default_rig(1280, 1024);
    RenderOutput out;
    render(scene, rig.left, rig.projector_position(), RenderSettings{}, out);
    const PointGrid grid{&out.points[0].x, out.width, out.height};

    const std::vector<MarkerPoint> found = detect_marker_points(out.intensity.data(), 1, grid, scene.marker_type);
    std::map<int, Vec3> truth;
    for (const MarkerTruth& m : ground_truth(scene).markers) truth[m.code] = m.centre;
    ASSERT_GE(found.size(), 8u);
    double worst = 0.0;
    for (const MarkerPoint& m : found) {
        ASSERT_EQ(truth.count(m.code), 1u) << m.code;
        worst = std::max(worst, norm(m.position - truth[m.code]));
    }
    EXPECT_LT(worst, 0.1);
    std::printf("worst marker centre error: %.4f mm over %zu markers\n", worst, found.size());
}

TEST(MarkerPoints, PairedByCodeLeavingOutAmbiguousCodes) {
    const std::vector<MarkerPoint> first{{3, 0, 0, {3, 0, 0}}, {5, 0, 0, {5, 0, 0}}, {5, 1, 1, {5, 1, 0}},
                                         {8, 0, 0, {8, 0, 0}}, {9, 0, 0, {9, 0, 0}}};
    const std::vector<MarkerPoint> second{{8, 0, 0, {8, 1, 0}}, {3, 0, 0, {3, 1, 0}}, {5, 0, 0, {5, 1, 0}},
                                          {11, 0, 0, {11, 1, 0}}};
    const MarkerPairs pairs = pair_by_code(first, second);
    EXPECT_EQ(pairs.codes, (std::vector<int>{3, 8}));
    ASSERT_EQ(pairs.first.size(), 2u);
    EXPECT_EQ(pairs.first[1].x, 8.0);
    EXPECT_EQ(pairs.second[1].y, 1.0);
}

}  // namespace
