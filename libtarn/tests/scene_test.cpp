// The synthetic scene the virtual cameras image: lens model, marker codes and
// print, ground truth, and what the ray caster reports per pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "scene/camera_model.h"
#include "scene/markers.h"
#include "scene/render.h"
#include "scene/scene.h"
#include "scene/tracer.h"

namespace {

using namespace tarnsim::scene;

// The sensor size used by most tests. The settings tests use smaller rigs to keep rendering fast.
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

double distance(const Vec3& a, const Vec3& b) { return norm(a - b); }

// Row-major layout, computed in size_t so large images cannot overflow int. For example, column 5,
// row 2 at width 1280 gives 2565.
std::size_t index_of(const RenderOutput& out, int column, int row) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(column);
}

// Pixel centres lie at whole numbers, so the valid centre range is [0, width − 1] inclusive on
// each axis.
bool inside(const CameraModel& camera, double u, double v) {
    return u >= 0.0 && v >= 0.0 && u <= camera.width - 1.0 && v <= camera.height - 1.0;
}

// Always lights the scene from the projector of the full-size default rig, whatever camera and
// size are passed.
RenderOutput render_with(const Scene& scene, const CameraModel& camera, const RenderSettings& settings = {}) {
    RenderOutput out;
    render(scene, camera, default_rig(kWidth, kHeight).projector_position(), settings, out);
    return out;
}

// ---------------------------------------------------------------- lens model

struct LensCase {
    const char* name;
    double distortion[5];
};

// Ranges from no distortion to a strong one, with both signs of the first coefficient, so the
// round trip is tested away from the easy case.
const LensCase kLenses[] = {
    {"none", {0.0, 0.0, 0.0, 0.0, 0.0}},
    {"default", {-0.03, 0.012, 2e-4, -1.5e-4, 0.0}},
    {"strong barrel", {-0.25, 0.08, 1e-3, -8e-4, -0.01}},
    {"pincushion", {0.12, -0.02, -5e-4, 6e-4, 0.004}},
};

TEST(SceneCameraModel, PixelRayAndProjectionInvertEachOther) {
    for (const LensCase& lens : kLenses) {
        SCOPED_TRACE(lens.name);
        CameraModel camera = make_camera(kWidth, kHeight, kDefaultFovDegrees, lens.distortion);
        // Posed, so the world/camera conversions are part of the round trip.
        camera.world_from_camera = {rotation_y(radians(-3.0)) * rotation_x(radians(1.5)), {100.0, -4.0, 2.5}};
        // The sampling starts on the image's outer edge at -0.5 and steps across the frame, so
        // corners and borders, where distortion is largest, are included.
        for (double v = -0.5; v <= kHeight - 0.5; v += kHeight / 7.0)
            for (double u = -0.5; u <= kWidth - 0.5; u += kWidth / 9.0) {
                const Ray ray = pixel_ray(camera, u, v);
                EXPECT_NEAR(norm(ray.direction), 1.0, 1e-12);
                // Every pixel ray starts at the camera centre in world coordinates.
                EXPECT_LT(distance(ray.origin, camera.world_from_camera.translation), 1e-12);
                // Three depths along the same ray must all project back to the same pixel, so the
                // projection cannot depend on depth.
                for (double depth : {300.0, 800.0, 2500.0}) {
                    const Projection p = project(camera, ray.origin + ray.direction * depth);
                    ASSERT_TRUE(p.in_front);
                    EXPECT_NEAR(p.u, u, 1e-7) << "v " << v << " depth " << depth;
                    EXPECT_NEAR(p.v, v, 1e-7) << "u " << u << " depth " << depth;
                }
            }
    }
}

// EXPECT_EQ rather than NEAR: with zero distortion the model must reduce to the pinhole formula
// bit for bit, and undistort must return its input unchanged.
TEST(SceneCameraModel, WithoutDistortionIsThePlainPinholeExactly) {
    const CameraModel camera = make_camera(kWidth, kHeight, kDefaultFovDegrees);
    const Vec3 point{-123.25, 87.5, 913.0};
    const Projection p = project(camera, point);
    EXPECT_EQ(p.u, camera.fx * (point.x / point.z) + camera.cx);
    EXPECT_EQ(p.v, camera.fy * (point.y / point.z) + camera.cy);
    EXPECT_EQ(p.depth, point.z);
    double x, y;
    undistort(camera.distortion, 0.3125, -0.21875, x, y);
    EXPECT_EQ(x, 0.3125);
    EXPECT_EQ(y, -0.21875);
    // The field of view the rig promises: the image edges 25° off the axis.
    EXPECT_NEAR(2.0 * std::atan(0.5 * kWidth / camera.fx), radians(kDefaultFovDegrees), 1e-12);
}

// A point on the camera plane, z = 0, counts as not in front, just like a point behind the camera.
TEST(SceneCameraModel, PointsBehindTheCameraDoNotProject) {
    const CameraModel camera = make_camera(640, 480, 60.0);
    EXPECT_FALSE(project(camera, {10.0, 5.0, -100.0}).in_front);
    EXPECT_FALSE(project(camera, {10.0, 5.0, 0.0}).in_front);
}

// The extra camera is given its own 1920 × 1080 size, separate from the stereo pair.
TEST(SceneCameraModel, DefaultRigGeometry) {
    const DeviceRig rig = default_rig(kWidth, kHeight, 1920, 1080);
    EXPECT_LT(distance(rig.left.world_from_camera.translation, {}), 1e-12);
    EXPECT_LT(distance(rig.right.world_from_camera.translation, {kDefaultBaseline, 0.0, 0.0}), 1e-12);
    // Toe-in: the right camera's axis turns ~3° towards the left camera's.
    const Vec3 right_axis = rig.right.world_from_camera.rotate({0.0, 0.0, 1.0});
    EXPECT_LT(right_axis.x, 0.0);
    // The axis is a unit vector, so the arccosine of its z component is its angle from the left
    // camera's +z axis.
    EXPECT_NEAR(std::acos(right_axis.z), radians(kDefaultToeInDegrees), 1e-9);
    EXPECT_EQ(rig.extra.width, 1920);
    EXPECT_EQ(rig.extra.height, 1080);
    EXPECT_GT(rig.extra.world_from_camera.translation.y, 0.0);  // below: +y is down
    const Vec3 projector = rig.projector_position();
    EXPECT_GT(projector.x, 0.0);
    EXPECT_LT(projector.x, kDefaultBaseline);
    // Every camera, the projector included, looks at the scene centre.
    for (const CameraModel* camera : {&rig.left, &rig.right, &rig.extra, &rig.projector}) {
        // The scene centre sits 800 mm in front of the left camera on its axis.
        const Projection p = project(*camera, {0.0, 0.0, 800.0});
        ASSERT_TRUE(p.in_front);
        EXPECT_TRUE(inside(*camera, p.u, p.v));
    }
}

// ------------------------------------------------------------- marker codes

TEST(SceneMarkerCodes, CanonicalCodeIsTheSmallestRotation) {
    struct Case {
        int bits, n, canonical;
    };
    // The canonical code is the smallest value among the n cyclic rotations. For the 6-bit 011010,
    // the rotations are 011010, 110100, 101001, 010011, 100110 and 001101; the smallest is 001101.
    // Zero stays zero.
    const Case cases[] = {
        {0b000000000001, 12, 0b000000000001}, {0b100000000000, 12, 0b000000000001},
        {0b110000000001, 12, 0b000000000111}, {0b101100000000, 12, 0b000000001011},
        {0b011010, 6, 0b001101},              {0b000000000000, 12, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(canonical_code(c.bits, c.n), c.canonical) << c.bits;
    // Every rotation of a code has the same canonical code.
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(canonical_code(static_cast<int>(rotate_code(0b000100110111, 12, k)), 12), 0b000100110111);
}

TEST(SceneMarkerCodes, ValidCodesAreCanonicalAndAsymmetric) {
    // Aperiodic binary necklaces: 335 of 12 bits, 9 of 6 bits.
    EXPECT_EQ(valid_codes(12).size(), 335u);
    // Only the 12-bit set is then checked member by member.
    EXPECT_EQ(valid_codes(6).size(), 9u);
    for (int code : valid_codes(12)) {
        std::set<std::uint32_t> rotations;
        // Twelve distinct rotations means the code has no rotational symmetry, so a read ring
        // fixes the marker's orientation.
        for (int k = 0; k < 12; ++k) rotations.insert(rotate_code(static_cast<std::uint32_t>(code), 12, k));
        EXPECT_EQ(rotations.size(), 12u) << code;
        EXPECT_EQ(canonical_code(code, 12), code);
    }
    // All-zero and all-one have a single rotation. 0b000001000001 repeats every 6 bits.
    EXPECT_FALSE(is_valid_code(0, 12));
    EXPECT_FALSE(is_valid_code(0xfff, 12));
    EXPECT_FALSE(is_valid_code(0b000001000001, 12));  // half-turn symmetric
    EXPECT_FALSE(is_valid_code(0b000000000110, 12));  // not the smallest rotation
    EXPECT_TRUE(is_valid_code(0b000000000011, 12));
}

// ------------------------------------------------------------- marker print

TEST(SceneMarkerPrint, RingsAndSectorsFollowTheDocumentedLayout) {
    Tarn::CodedCircleMarkerType type;
    const int code = 0b000100110111;
    // With a dot radius of 8, the ring radii come out at 16 and 24, twice and three times the dot
    // radius under the default type.
    const MarkerPattern p = make_marker_pattern(code, type, 8.0);
    EXPECT_EQ(p.r1, 16.0);
    EXPECT_EQ(p.r2, 24.0);
    // The dot reaches to 8, the gap lies between 8 and 16, and black also lies beyond 24. The
    // corner at (28, 28) is still black while (29, 0) is Outside, so the print's square edge lies
    // between 28 and 29.
    EXPECT_EQ(marker_texel(p, 0.0, 0.0), Texel::White);
    EXPECT_EQ(marker_texel(p, 7.9, 0.0), Texel::White);
    EXPECT_EQ(marker_texel(p, 0.0, 12.0), Texel::Black);   // gap
    EXPECT_EQ(marker_texel(p, 25.0, 0.0), Texel::Black);   // beyond the ring
    EXPECT_EQ(marker_texel(p, 28.0, 28.0), Texel::Black);  // square corner
    EXPECT_EQ(marker_texel(p, 29.0, 0.0), Texel::Outside);
    // Sector k at angle (k + ½)·30°, counted from +x towards -y.
    for (int k = 0; k < 12; ++k) {
        // A radius of 20 lies midway in the ring. y is negated so the angle grows towards -y.
        const double angle = radians((k + 0.5) * 30.0);
        const double x = 20.0 * std::cos(angle), y = -20.0 * std::sin(angle);
        EXPECT_EQ(marker_sector(x, y, 12), k);
        // Bit k of the code sets sector k's colour: white for 1, black for 0.
        EXPECT_EQ(marker_texel(p, x, y), (code >> k) & 1 ? Texel::White : Texel::Black) << "sector " << k;
    }
}

// marker_uniform_radius promises a disc in which the texel colour does not change. The dense grid
// probes that promise near every edge, inside and outside the print.
TEST(SceneMarkerPrint, UniformRadiusNeverCrossesAnEdge) {
    Tarn::CodedCircleMarkerType type;
    const MarkerPattern p = make_marker_pattern(0b000100110111, type, 8.0);
    // A dense grid over the square and a little beyond: a disc of the
    // reported radius (shrunk by rounding) is one colour all round.
    for (double y = -31.0; y <= 31.0; y += 0.37)
        for (double x = -31.0; x <= 31.0; x += 0.41) {
            // Shrinking the radius by 0.1 % keeps rounding at an exact edge from flipping a
            // sample.
            const double r = marker_uniform_radius(p, x, y) * 0.999;
            const Texel centre = marker_texel(p, x, y);
            for (int k = 0; k < 24; ++k) {
                // Twenty-four directions at 15° steps around the disc.
                const double a = k * kPi / 12.0;
                ASSERT_EQ(marker_texel(p, x + r * std::cos(a), y + r * std::sin(a)), centre) << x << ", " << y;
            }
        }
}

// -------------------------------------------------------------------- scene

TEST(SceneDefault, MarkersAreDistinctValidCodesOnTheBorder) {
    const Scene scene = default_scene();
    ASSERT_GE(scene.markers.size(), 8u);
    std::set<int> codes;
    for (const MarkerPlacement& m : scene.markers) {
        // Codes are checked against the scene's own bit count N, not a fixed 12.
        EXPECT_TRUE(is_valid_code(m.code, scene.marker_type.N)) << m.code;
        codes.insert(m.code);
    }
    EXPECT_EQ(codes.size(), scene.markers.size());
    // The marker radius must lie between 6 and 10 mm.
    EXPECT_GE(scene.marker_radius, 6.0);
    EXPECT_LE(scene.marker_radius, 10.0);
    EXPECT_EQ(scene.boxes.size(), 4u) << "two solids and the groove's two walls";
    EXPECT_TRUE(scene.groove.present);
    EXPECT_EQ(scene.spheres.size(), 1u);
    EXPECT_EQ(scene.cylinders.size(), 1u);
}

TEST(SceneDefault, GroundTruthFollowsTheScenePose) {
    Scene scene = default_scene();
    const SceneTruth before = ground_truth(scene);
    // The board carries 35 grid circles.
    ASSERT_EQ(before.grid.size(), 35u);
    // Grid circles lie on the tilted board, a little in front of the plane.
    for (const GridCircleTruth& g : before.grid) {
        EXPECT_LT(g.centre.z, scene.working_distance - 2.0);
        EXPECT_GT(g.centre.z, scene.working_distance - 20.0);
    }
    // grid[1] and grid[7] each lie 20 mm from grid[0].
    EXPECT_NEAR(distance(before.grid[1].centre, before.grid[0].centre), 20.0, 1e-9);
    EXPECT_NEAR(distance(before.grid[7].centre, before.grid[0].centre), 20.0, 1e-9);
    // Marker centres lie exactly on the plane at the working distance.
    for (const MarkerTruth& m : before.markers) EXPECT_NEAR(m.centre.z, scene.working_distance, 1e-9);

    // Moving the scene must move the ground truth as a rigid body: centres through apply, normals
    // through rotate only, since directions do not translate.
    const Pose move{rotation_y(radians(2.0)) * rotation_z(radians(-1.0)), {5.0, -3.0, 10.0}};
    scene.world_from_scene = move;
    const SceneTruth after = ground_truth(scene);
    ASSERT_EQ(after.markers.size(), before.markers.size());
    for (std::size_t i = 0; i < after.markers.size(); ++i) {
        EXPECT_EQ(after.markers[i].code, before.markers[i].code);
        EXPECT_LT(distance(after.markers[i].centre, move.apply(before.markers[i].centre)), 1e-9);
        EXPECT_LT(distance(after.markers[i].normal, move.rotate(before.markers[i].normal)), 1e-12);
    }
    for (std::size_t i = 0; i < after.grid.size(); ++i)
        EXPECT_LT(distance(after.grid[i].centre, move.apply(before.grid[i].centre)), 1e-9);
}

// The ray through the left camera's principal point must meet the plane at (0, 0, working
// distance), with the plane's normal facing back towards the camera, along -z.
TEST(SceneDefault, PrincipalRayMeetsThePlaneAtTheWorkingDistance) {
    const DeviceRig rig = default_rig(kWidth, kHeight);
    for (double working_distance : {500.0, 800.0, 1300.0}) {
        Scene scene = default_scene(working_distance);
        // Only the plane: at short range the layout crowds the centre.
        scene.boxes.clear(), scene.spheres.clear(), scene.cylinders.clear(), scene.board.present = false;
        const Ray ray = pixel_ray(rig.left, rig.left.cx, rig.left.cy);
        const SceneTracer tracer(scene, Pose{});
        Hit hit;
        // The t range [0, 1e9] admits any hit ahead of the camera.
        ASSERT_TRUE(tracer.nearest(ray.origin, ray.direction, 0.0, 1e9, hit));
        EXPECT_EQ(hit.surface, Surface::Plane);
        const Vec3 point = ray.origin + ray.direction * hit.t;
        EXPECT_NEAR(point.z, working_distance, 1e-9);
        EXPECT_NEAR(point.x, 0.0, 1e-9);
        EXPECT_NEAR(point.y, 0.0, 1e-9);
        EXPECT_LT(distance(hit.normal, {0.0, 0.0, -1.0}), 1e-12);
    }
}

// ---------------------------------------------------------------- rendering

// One noiseless frame of the default scene per camera, shared by the tests
// that only read it.
class SceneRender : public ::testing::Test {
protected:
    // Runs once for the whole suite. The static pointers keep the rig, scene and both frames alive
    // across its tests, and TearDownTestSuite deletes them.
    static void SetUpTestSuite() {
        rig_ = new DeviceRig(default_rig(kWidth, kHeight));
        scene_ = new Scene(default_scene());
        RenderSettings settings;
        settings.colour = true;
        left_ = new RenderOutput(render_with(*scene_, rig_->left, settings));
        right_ = new RenderOutput(render_with(*scene_, rig_->right, settings));
        // Again into allocated buffers, as a camera rendering frame after frame.
        RenderOutput again = *left_;
        settings.colour = false;
        const auto start = std::chrono::steady_clock::now();
        // The timed grey render only feeds the printed timing; no test reads it afterwards.
        render(*scene_, rig_->left, rig_->projector_position(), settings, again);
        const auto stop = std::chrono::steady_clock::now();
        std::printf("[ timing   ] %dx%d grey, %d threads: %.1f ms\n", kWidth, kHeight, settings.threads,
                    std::chrono::duration<double, std::milli>(stop - start).count());
    }
    static void TearDownTestSuite() {
        delete left_;
        delete right_;
        delete scene_;
        delete rig_;
    }

    static DeviceRig* rig_;
    static Scene* scene_;
    static RenderOutput* left_;
    static RenderOutput* right_;
};

DeviceRig* SceneRender::rig_ = nullptr;
Scene* SceneRender::scene_ = nullptr;
RenderOutput* SceneRender::left_ = nullptr;
RenderOutput* SceneRender::right_ = nullptr;

// Grey level at the nearest pixel.
int sample(const RenderOutput& out, double u, double v) {
    // Rounds to the nearest pixel. -1 for points outside the image can never exceed a grey
    // threshold, so such samples read as black bits.
    const int column = static_cast<int>(std::lround(u)), row = static_cast<int>(std::lround(v));
    if (column < 0 || row < 0 || column >= out.width || row >= out.height) return -1;
    return out.intensity[index_of(out, column, row)];
}

// Reads the ring of a marker in the image as a detector would: samples along
// a circle at (r1 + r2)/2 around the projected centre, sector by sector from
// the marker's +x (found from the ground truth) counter-clockwise on screen.
int read_ring(const RenderOutput& out, const CameraModel& camera, const Scene& scene, const MarkerTruth& m,
              int threshold) {
    // The screen radius and starting angle both come from projecting one ring point along the
    // marker's own x axis. This follows perspective and the marker's in-plane rotation without
    // knowing the camera pose.
    const Projection centre = project(camera, m.centre);
    const double ring = 0.5 * (scene.marker_type.r1_to_r0_ratio + scene.marker_type.r2_to_r0_ratio) *
                        scene.marker_radius;
    const Projection along_x = project(camera, m.centre + m.x_axis * ring);
    const double radius = std::hypot(along_x.u - centre.u, along_x.v - centre.v);
    // v is negated because image rows grow downward, which makes angles run counter-clockwise on
    // screen.
    const double start = std::atan2(-(along_x.v - centre.v), along_x.u - centre.u);
    const int n = scene.marker_type.N;
    int bits = 0;
    for (int k = 0; k < n; ++k) {
        // Sector centres lie at (k + ½) · 360° / n, and bit k is set when that sample is brighter
        // than the threshold.
        const double a = start + (k + 0.5) * 2.0 * kPi / n;
        if (sample(out, centre.u + radius * std::cos(a), centre.v - radius * std::sin(a)) > threshold) bits |= 1 << k;
    }
    return bits;
}

// Each marker's centre is white and its ring reads back its code.
void expect_markers_readable(const Scene& scene, const CameraModel& camera, const RenderOutput& out) {
    for (const MarkerTruth& m : ground_truth(scene).markers) {
        const Projection c = project(camera, m.centre);
        // ASSERT in a helper returns only from the helper, so one marker outside the view ends
        // that call's checks.
        ASSERT_TRUE(inside(camera, c.u, c.v)) << m.code;
        EXPECT_GT(sample(out, c.u, c.v), 130) << m.code;  // the projector's light falls off at the border
        const int bits = read_ring(out, camera, scene, m, 100);
        EXPECT_EQ(bits, m.code);
        // A valid code is its own canonical code, so this also shows the read started at the right
        // sector.
        EXPECT_EQ(canonical_code(bits, scene.marker_type.N), m.code);
    }
}

TEST_F(SceneRender, MarkersShowAWhiteCentreAndTheirCodeInBothCameras) {
    {
        SCOPED_TRACE("left");
        expect_markers_readable(*scene_, rig_->left, *left_);
    }
    SCOPED_TRACE("right");
    expect_markers_readable(*scene_, rig_->right, *right_);
}

TEST(SceneDefaultLayout, MarkersStayReadableAcrossWorkingDistances) {
    const DeviceRig rig = default_rig(kWidth, kHeight);
    // Near and far distances test that the default layout scales the markers and keeps them inside
    // both views.
    for (double working_distance : {600.0, 1200.0}) {
        const Scene scene = default_scene(working_distance);
        for (const CameraModel* camera : {&rig.left, &rig.right}) {
            SCOPED_TRACE(testing::Message() << working_distance << " mm, camera at x "
                                            << camera->world_from_camera.translation.x);
            expect_markers_readable(scene, *camera, render_with(scene, *camera));
        }
    }
}

TEST_F(SceneRender, MarkerCentresAreRecoverableFromTheFilteredEdges) {
    const SceneTruth truth = ground_truth(*scene_);
    // An approximate scale of pixels per millimetre at the plane, taken from the focal length in
    // pixels.
    const double px_per_mm = rig_->left.fx / scene_->working_distance;
    // Inside the gap, so only the centre dot contributes.
    const double window = 0.5 * (1.0 + scene_->marker_type.r1_to_r0_ratio) * scene_->marker_radius * px_per_mm;
    for (const MarkerTruth& m : truth.markers) {
        const Projection c = project(rig_->left, m.centre);
        double sum = 0.0, su = 0.0, sv = 0.0;
        for (int row = static_cast<int>(c.v - window) - 1; row <= static_cast<int>(c.v + window) + 1; ++row)
            for (int column = static_cast<int>(c.u - window) - 1; column <= static_cast<int>(c.u + window) + 1;
                 ++column) {
                if (std::hypot(column - c.u, row - c.v) > window) continue;
                // The weight is the albedo minus the black level: zero on the black gap, full on
                // the dot, and fractional at the filtered dot edge. This makes the weighted mean a
                // sub-pixel centre.
                const double w = left_->albedo[index_of(*left_, column, row)] - scene_->marker_black;
                sum += w, su += w * column, sv += w * row;
            }
        // A zero sum would mean no white dot fell inside the window.
        ASSERT_GT(sum, 0.0);
        // Detection needs 0.2 px; unfiltered edges already miss 0.05.
        EXPECT_LT(std::hypot(su / sum - c.u, sv / sum - c.v), 0.05) << m.code;
    }
}

// Every hit point stored in camera coordinates must project back exactly onto the pixel it was
// traced through.
TEST_F(SceneRender, EveryPointProjectsBackToItsPixel) {
    const RenderOutput& out = *left_;
    std::size_t hits = 0;
    for (int row = 0; row < out.height; ++row)
        for (int column = 0; column < out.width; ++column) {
            const std::size_t p = index_of(out, column, row);
            if (!out.hit[p]) continue;
            ++hits;
            const Projection back = project_from_camera(rig_->left, out.points[p]);
            ASSERT_TRUE(back.in_front);
            ASSERT_NEAR(back.u, column, 1e-6) << row;
            ASSERT_NEAR(back.v, row, 1e-6) << column;
            ASSERT_NEAR(norm(out.normals[p]), 1.0, 1e-9);
            // The point is also the vector from the camera to the surface, so a negative dot
            // product means the normal points back at the camera.
            ASSERT_LT(dot(out.normals[p], out.points[p]), 0.0);  // faces the camera
        }
    EXPECT_EQ(hits, out.hit.size());  // the plane fills the view
}

TEST_F(SceneRender, SurfacesAndTheirPointsAreWhereTheSceneSaysTheyAre) {
    const RenderOutput& out = *left_;
    // Six slots indexed by the Surface enum's values. Five of them must each cover more than 1000
    // pixels.
    std::vector<std::size_t> count(6, 0);
    for (std::size_t p = 0; p < out.hit.size(); ++p) {
        ++count[static_cast<std::size_t>(out.surface[p])];
        const Vec3& point = out.points[p];
        switch (out.surface[p]) {
            case Surface::Plane: ASSERT_NEAR(point.z, scene_->working_distance, 1e-6); break;
            case Surface::Sphere: {
                const SphereSolid& s = scene_->spheres[0];
                // The sphere's centre is given in plane coordinates, so it is first taken into the
                // world frame.
                ASSERT_NEAR(distance(point, world_from_plane(*scene_).apply(s.centre)), s.radius, 1e-6);
                break;
            }
            // Every surface other than the plane and sphere must lie in front of the plane.
            default: ASSERT_LT(point.z, scene_->working_distance); break;  // solids and board stand in front
        }
    }
    for (Surface s : {Surface::Plane, Surface::Board, Surface::Box, Surface::Sphere, Surface::Cylinder})
        EXPECT_GT(count[static_cast<std::size_t>(s)], 1000u) << static_cast<int>(s);
    // Solids have their own colours: the sphere blue, the cylinder yellow.
    auto mean_bgr = [&](Surface surface) {
        double b = 0, g = 0, r = 0, n = 0;
        for (std::size_t p = 0; p < out.hit.size(); ++p)
            if (out.surface[p] == surface && !out.shadow[p])
                b += out.bgr[3 * p], g += out.bgr[3 * p + 1], r += out.bgr[3 * p + 2], ++n;
        // The mean is taken over unshadowed pixels only, so shadow does not skew the colour
        // ratios.
        return Vec3{b / n, g / n, r / n};
    };
    const Vec3 sphere = mean_bgr(Surface::Sphere), cylinder = mean_bgr(Surface::Cylinder);
    const Vec3 plane = mean_bgr(Surface::Plane);
    // bgr is stored as blue, green, red, so x is blue and z is red. The sphere must be clearly
    // blue, the cylinder's green and red must both exceed its blue, and the plane must be about
    // equal in blue and red.
    EXPECT_GT(sphere.x, 1.5 * sphere.z);
    EXPECT_GT(cylinder.y, 1.5 * cylinder.x);
    EXPECT_GT(cylinder.z, 1.5 * cylinder.x);
    EXPECT_NEAR(plane.x, plane.z, 3.0);
}

TEST_F(SceneRender, RightCameraSeesTheSamePoints) {
    const RenderOutput& left = *left_;
    const RenderOutput& right = *right_;
    const Pose right_from_world = rig_->right.world_from_camera.inverse();
    std::size_t tried = 0, landed = 0, agreeing = 0;
    // Every 13th pixel is enough to sample all surfaces while staying fast.
    for (std::size_t p = 0; p < left.hit.size(); p += 13) {
        if (!left.hit[p]) continue;
        ++tried;
        const Vec3 world = rig_->left.world_from_camera.apply(left.points[p]);
        const Projection q = project(rig_->right, world);
        if (!q.in_front || !inside(rig_->right, q.u, q.v)) continue;
        ++landed;
        const std::size_t r = index_of(right, static_cast<int>(std::lround(q.u)), static_cast<int>(std::lround(q.v)));
        // Points agree when the right camera's own point at that pixel is within 3 mm of the same
        // world point.
        if (right.hit[r] && distance(right.points[r], right_from_world.apply(world)) < 3.0) ++agreeing;
    }
    // At least 85 % of the sampled points must land inside the right image.
    EXPECT_GT(landed, tried * 85 / 100);
    EXPECT_GT(agreeing, landed * 95 / 100);  // the rest is hidden from the right camera
}

TEST_F(SceneRender, SolidsShadeThePlaneFromTheProjector) {
    const RenderOutput& out = *left_;
    const Vec3 projector = rig_->projector_position();
    const SceneTracer tracer(*scene_, rig_->left.world_from_camera);
    std::size_t shadowed_plane = 0;
    double lit = 0.0, lit_n = 0.0, dark = 0.0;
    for (std::size_t p = 0; p < out.hit.size(); ++p) {
        // Only plane pixels with the plane's own albedo are counted, which leaves out markers and
        // other printed areas.
        if (out.surface[p] != Surface::Plane || out.albedo[p] != static_cast<float>(scene_->plane_colour.grey()))
            continue;
        if (!out.shadow[p]) {
            lit += out.intensity[p], lit_n += 1.0;
            continue;
        }
        ++shadowed_plane;
        dark = std::max(dark, static_cast<double>(out.intensity[p]));
        // A shadowed point gets no direct projector light, so its cosine term is exactly zero.
        EXPECT_EQ(out.projector_cosine[p], 0.0f);
        // Seen from the projector, something stands in front of the point.
        Hit first;
        // The direction is left unnormalised, so t = 0 is the projector and t = 1 is the point. A
        // hit below 1 − 1e-6 is something standing in between.
        ASSERT_TRUE(tracer.nearest(projector, out.points[p] - projector, 0.0, 1.0, first));
        EXPECT_LT(first.t, 1.0 - 1e-6);
        EXPECT_TRUE(first.surface == Surface::Box || first.surface == Surface::Sphere ||
                    first.surface == Surface::Cylinder || first.surface == Surface::Board);
    }
    EXPECT_GT(shadowed_plane, 500u);
    // The brightest shadowed pixel must stay under 30 % of the mean lit level.
    EXPECT_LT(dark, 0.3 * lit / lit_n);  // ambient light only

    // Without solids in the way, nothing on the plane is in shadow.
    Scene bare = *scene_;
    // With all solids and the board removed, no pixel of the render may be marked as shadowed.
    bare.boxes.clear(), bare.spheres.clear(), bare.cylinders.clear(), bare.board.present = false;
    const RenderOutput empty = render_with(bare, rig_->left);
    EXPECT_EQ(std::count(empty.shadow.begin(), empty.shadow.end(), 1), 0);
}

// Splitting the image across threads must not change any output value. Only the noise seed may
// change it.
TEST(SceneRenderSettings, ResultDoesNotDependOnThreadsButOnTheSeed) {
    const DeviceRig rig = default_rig(320, 256);
    const Scene scene = default_scene();
    RenderSettings settings;
    settings.sensor.noise_sigma = 3.0;
    settings.sensor.seed = 7;
    settings.colour = true;
    settings.threads = 1;
    const RenderOutput one = render_with(scene, rig.left, settings);
    for (int threads : {2, 3, 8}) {
        settings.threads = threads;
        const RenderOutput many = render_with(scene, rig.left, settings);
        EXPECT_EQ(many.intensity, one.intensity) << threads;
        EXPECT_EQ(many.bgr, one.bgr) << threads;
        EXPECT_EQ(many.shadow, one.shadow) << threads;
        // Points are compared with exact equality, so even the floating-point results must not
        // depend on the thread count.
        EXPECT_TRUE(std::equal(many.points.begin(), many.points.end(), one.points.begin(),
                               [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }));
    }
    settings.sensor.seed = 8;
    const RenderOutput reseeded = render_with(scene, rig.left, settings);
    EXPECT_NE(reseeded.intensity, one.intensity);
    // Noise of the requested size, centred on the noiseless image.
    settings.sensor.noise_sigma = 0.0;
    const RenderOutput clean = render_with(scene, rig.left, settings);
    double sum = 0.0, sum2 = 0.0, n = 0.0;
    for (std::size_t p = 0; p < clean.intensity.size(); ++p) {
        // Clipped pixels would bias both the mean and the spread of the noise, so they are
        // skipped.
        if (clean.intensity[p] < 20 || clean.intensity[p] > 235) continue;  // away from the clamps
        const double e = static_cast<double>(one.intensity[p]) - clean.intensity[p];
        sum += e, sum2 += e * e, n += 1.0;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.1);
    // Noise of sigma 3 has variance 9. Rounding to whole grey levels adds a uniform variance of
    // 1/12, so the expected spread is about 3.014.
    EXPECT_NEAR(std::sqrt(sum2 / n), std::sqrt(9.0 + 1.0 / 12.0), 0.2);  // plus rounding
}

TEST(SceneRenderSettings, ExposureGainAndGammaShapeTheBrightness) {
    const DeviceRig rig = default_rig(160, 128);
    Scene scene = default_scene();
    scene.boxes.clear(), scene.spheres.clear(), scene.cylinders.clear(), scene.markers.clear();
    scene.board.present = false;
    // The mean grey level over the whole image, with only the plane and markers left in the scene.
    auto mean_level = [&](double exposure, double gain, double gamma, double brightness) {
        RenderSettings settings;
        settings.sensor.exposure_ms = exposure;
        settings.sensor.gain_db = gain;
        settings.sensor.gamma = gamma;
        settings.projector_brightness = brightness;
        const RenderOutput out = render_with(scene, rig.left, settings);
        double sum = 0.0;
        for (std::uint8_t v : out.intensity) sum += v;
        return sum / static_cast<double>(out.intensity.size());
    };
    struct Case {
        const char* name;
        double exposure, gain, gamma, brightness, factor;  // expected level relative to the base
    };
    const double base = mean_level(5.0, 0.0, 1.0, 240.0);
    // A base between 40 and 100 keeps the doubled cases below saturation, so their ratios stay
    // linear.
    ASSERT_GT(base, 40.0);
    ASSERT_LT(base, 100.0);
    // 6.0206 dB is 20·log10(2), an amplitude gain of 2. It must brighten exactly as much as
    // doubling the exposure.
    const Case cases[] = {
        {"double exposure", 10.0, 0.0, 1.0, 240.0, 2.0},
        {"+6.02 dB gain", 5.0, 6.0206, 1.0, 240.0, 2.0},
        {"half exposure", 2.5, 0.0, 1.0, 240.0, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(mean_level(c.exposure, c.gain, c.gamma, c.brightness) / base, c.factor, 0.02) << c.name;
    // Gamma below 1 lifts mid-tones; projector off leaves only ambient light.
    EXPECT_GT(mean_level(5.0, 0.0, 0.5, 240.0), 1.3 * base);
    const double ambient_only = mean_level(5.0, 0.0, 1.0, 0.0);
    EXPECT_GT(ambient_only, 0.0);
    EXPECT_LT(ambient_only, 0.2 * base);
    // Saturation: long exposure or high gain clips every pixel at 255.
    EXPECT_EQ(mean_level(200.0, 0.0, 1.0, 240.0), 255.0);
    EXPECT_EQ(mean_level(5.0, 40.0, 1.0, 240.0), 255.0);
}

TEST(SceneRenderSettings, MovingTheScenePoseMovesTheImage) {
    const DeviceRig rig = default_rig(kWidth, kHeight);
    Scene scene = default_scene();
    // A small rotation and shift of the whole scene, small enough that all markers should stay in
    // view.
    scene.world_from_scene = {rotation_y(radians(1.5)) * rotation_x(radians(-1.0)), {12.0, -7.0, 25.0}};
    const RenderOutput out = render_with(scene, rig.left);
    expect_markers_readable(scene, rig.left, out);
    // The plane's points lie on the moved plane.
    const Pose plane_from_world = world_from_plane(scene).inverse();
    for (std::size_t p = 0; p < out.hit.size(); p += 97) {
        if (out.surface[p] != Surface::Plane) continue;
        ASSERT_NEAR(plane_from_world.apply(out.points[p]).z, 0.0, 1e-6);
    }
}

// Captures reuse a traced view while the scene's key is unchanged, so
// anything that moves or repaints the scene must change the key.
TEST(SceneKey, ChangesWithEverythingThatShapesARendering) {
    const Scene base = default_scene();
    // The changes below need at least one box, sphere and cylinder, and two markers to swap codes
    // between.
    ASSERT_FALSE(base.boxes.empty() || base.spheres.empty() || base.cylinders.empty() || base.markers.size() < 2);
    std::vector<double> base_key, same_key;
    append_key(base, base_key);
    append_key(default_scene(), same_key);
    // Two scenes built the same way must give equal keys, or captures could never reuse a traced
    // view.
    EXPECT_EQ(base_key, same_key);

    const std::vector<std::pair<const char*, std::function<void(Scene&)>>> changes = {
        {"scene moved", [](Scene& s) { s.world_from_scene.translation.x += 1.0; }},
        {"scene turned", [](Scene& s) { s.world_from_scene.rotation = rotation_y(radians(0.5)); }},
        {"working distance", [](Scene& s) { s.working_distance += 1.0; }},
        {"plane colour", [](Scene& s) { s.plane_colour.g += 0.1; }},
        {"marker moved", [](Scene& s) { s.markers[0].x += 1.0; }},
        {"marker turned", [](Scene& s) { s.markers[0].rotation += 0.1; }},
        {"marker code", [](Scene& s) { std::swap(s.markers[0].code, s.markers[1].code); }},
        {"marker removed", [](Scene& s) { s.markers.pop_back(); }},
        {"marker size", [](Scene& s) { s.marker_radius += 0.5; }},
        {"marker ring", [](Scene& s) { s.marker_type.r2_to_r0_ratio += 0.1; }},
        {"board moved", [](Scene& s) { s.board.plane_from_board.translation.y += 1.0; }},
        {"board removed", [](Scene& s) { s.board.present = false; }},
        {"board circles", [](Scene& s) { s.board.circle_diameter += 1.0; }},
        {"box moved", [](Scene& s) { s.boxes[0].plane_from_box.translation.z -= 1.0; }},
        {"box colour", [](Scene& s) { s.boxes[0].colour.r += 0.1; }},
        {"sphere radius", [](Scene& s) { s.spheres[0].radius += 1.0; }},
        {"cylinder length", [](Scene& s) { s.cylinders[0].half_length += 1.0; }},
        {"box added", [](Scene& s) { s.boxes.push_back(s.boxes[0]); }},
    };
    // Each change is applied to a fresh copy of the base scene, so exactly one property differs
    // when the keys are compared.
    for (const auto& [name, change] : changes) {
        Scene scene = base;
        change(scene);
        std::vector<double> key;
        append_key(scene, key);
        EXPECT_NE(key, base_key) << name;
    }
}

}  // namespace
