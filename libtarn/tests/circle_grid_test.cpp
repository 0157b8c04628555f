// The circle-grid finder: lattice assembly and its order on synthetic centre
// sets (orientation, perspective, strays, gaps), and TestAccuracy on rendered
// frames of the default scene against the scene's ground truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/System.h"
#include "Tarn/Tools.h"
#include "circle_grid/circle_grid.h"
#include "scene/camera_model.h"
#include "scene/render.h"
#include "scene/scene.h"

namespace {

using tarnsim::GridCircle;
using tarnsim::markers::Ellipse;
using namespace tarnsim::scene;

struct Point {
    double u, v;
};

// A board of rows x cols circles (spacing 30 px, radius 8 px) whose board
// coordinates (column, row) are mapped to pixels by `place`; perspective
// scales the circle with the local step.
std::vector<Ellipse> lattice(int rows, int cols, const std::function<Point(double, double)>& place) {
    std::vector<Ellipse> circles;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const Point p = place(c, r), q = place(c + 0.01, r);
            const double scale = std::hypot(q.u - p.u, q.v - p.v) / 0.01 / 30.0;
            Ellipse e;
            e.cx = p.u;
            e.cy = p.v;
            e.a = e.d = 8.0 * scale;
            circles.push_back(e);
        }
    return circles;
}

std::function<Point(double, double)> turned(double degrees) {
    const double a = radians(degrees);
    return [a](double c, double r) {
        const double x = 30.0 * c, y = 30.0 * r;
        return Point{400.0 + std::cos(a) * x - std::sin(a) * y, 300.0 + std::sin(a) * x + std::cos(a) * y};
    };
}

// Seen obliquely: a homography that shrinks the far side.
Point oblique(double c, double r) {
    const double x = 30.0 * c, y = 30.0 * r, w = 1.0 + 0.002 * x;
    return {200.0 + x / w, 200.0 + (y - 0.1 * x) / w};
}

struct OrderCase {
    const char* name;
    int board_rows, board_cols;  // the board as laid out
    std::function<Point(double, double)> place;
    int rows, cols;      // asked for
    Point first, second;  // expected board (column, row) of outputs 0 and 1
    Point next_row;       // ... and of output `cols`
};

TEST(CircleGridAssembly, OrdersRowByRowFromTheTopLeftInEitherOrientation) {
    const OrderCase cases[] = {
        {"upright", 5, 7, turned(0.0), 5, 7, {0, 0}, {1, 0}, {0, 1}},
        {"upright, asked transposed", 5, 7, turned(0.0), 7, 5, {0, 0}, {0, 1}, {1, 0}},
        {"turned 10 degrees", 5, 7, turned(10.0), 5, 7, {0, 0}, {1, 0}, {0, 1}},
        {"upside down", 5, 7, turned(180.0), 5, 7, {6, 4}, {5, 4}, {6, 3}},
        {"quarter turn", 5, 7, turned(90.0), 5, 7, {0, 4}, {1, 4}, {0, 3}},
        {"quarter turn, asked as seen", 5, 7, turned(90.0), 7, 5, {0, 4}, {0, 3}, {1, 4}},
        {"square turned 40 degrees", 4, 4, turned(40.0), 4, 4, {0, 0}, {1, 0}, {0, 1}},
        {"square turned 50 degrees", 4, 4, turned(50.0), 4, 4, {0, 3}, {0, 2}, {1, 3}},
        {"oblique", 6, 9, oblique, 6, 9, {0, 0}, {1, 0}, {0, 1}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Ellipse> circles = lattice(c.board_rows, c.board_cols, c.place);
        const auto found = tarnsim::assemble_grid(circles, c.rows, c.cols);
        ASSERT_TRUE(found) << found.failure().message;
        const std::vector<GridCircle>& grid = *found;
        ASSERT_EQ(grid.size(), std::size_t(c.rows * c.cols));
        auto expect_at = [&](std::size_t k, Point board) {
            const Point p = c.place(board.u, board.v);
            EXPECT_NEAR(grid[k].outline.cx, p.u, 1e-9) << "output " << k;
            EXPECT_NEAR(grid[k].outline.cy, p.v, 1e-9) << "output " << k;
        };
        expect_at(0, c.first);
        expect_at(1, c.second);
        expect_at(c.cols, c.next_row);
        for (std::size_t k = 0; k < grid.size(); ++k) {
            EXPECT_EQ(grid[k].row, int(k) / c.cols);
            EXPECT_EQ(grid[k].column, int(k) % c.cols);
        }
    }
}

TEST(CircleGridAssembly, IgnoresStraySpotsAndFindsTheGridAmongThem) {
    std::vector<Ellipse> circles = lattice(5, 7, turned(5.0));
    auto spot = [](double u, double v, double radius) {
        Ellipse e;
        e.cx = u, e.cy = v, e.a = e.d = radius;
        return e;
    };
    circles.insert(circles.begin(), spot(385.0, 285.0, 3.0));   // a small speck next to a corner
    circles.push_back(spot(400.0 + 7 * 30.0, 300.0, 20.0));    // a big blot where an eighth column would be
    circles.push_back(spot(415.0, 315.0, 8.0));                 // a same-size spot between four circles
    circles.push_back(spot(900.0, 700.0, 8.0));                 // far away
    const auto grid = tarnsim::assemble_grid(circles, 5, 7);
    ASSERT_TRUE(grid) << grid.failure().message;
    ASSERT_EQ(grid->size(), 35u);
    for (const GridCircle& g : *grid) EXPECT_NEAR(g.outline.a, 8.0, 1e-9);
}

struct RefusalCase {
    const char* name;
    int rows, cols;
    int missing;  // index of a circle left out, -1 for none
    const char* reason;
};

TEST(CircleGridAssembly, RefusesGridsOfAnotherSizeOrWithGaps) {
    const RefusalCase cases[] = {
        {"fewer rows asked", 4, 7, -1, "found a 5 x 7 grid"},
        {"more asked than found", 6, 7, -1, "found a 5 x 7 grid"},
        {"square asked", 5, 5, -1, "found a 5 x 7 grid"},
        {"a circle missing inside", 5, 7, 17, "with gaps"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Ellipse> circles = lattice(5, 7, turned(0.0));
        if (c.missing >= 0) circles.erase(circles.begin() + c.missing);
        const auto grid = tarnsim::assemble_grid(circles, c.rows, c.cols);
        ASSERT_FALSE(grid);
        EXPECT_EQ(grid.failure().code, Tarn::ErrorCode::NotFound);
        EXPECT_NE(grid.failure().message.find(c.reason), std::string::npos) << grid.failure().message;
    }
}

// --- TestAccuracy on rendered frames -------------------------------------

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

struct Rendered {
    Tarn::Image image;
    Tarn::PointMap map;
    std::vector<Point> truth2d;  // the grid's centres projected, row by row of the board
    std::vector<Vec3> truth3d;
    ~Rendered() {
        Tarn::Image::Destroy(image, true);
        Tarn::PointMap::Destroy(map, true);
    }
};

std::unique_ptr<Rendered> render_board(const Scene& scene, double noise) {
    const DeviceRig rig = default_rig(kWidth, kHeight);
    RenderSettings settings;
    settings.sensor.noise_sigma = noise;
    RenderOutput out;
    render(scene, rig.left, rig.projector_position(), settings, out);
    auto r = std::make_unique<Rendered>();
    r->image = Tarn::Image::Create(Tarn::ImageType::Mono8, {kWidth, kHeight}, out.intensity.data(), true);
    std::vector<double> xyz;
    for (const Vec3& p : out.points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
    r->map = Tarn::PointMap::Create(Tarn::PointMapType::PointsOnly, {kWidth, kHeight}, xyz.data(), true);
    for (const GridCircleTruth& t : ground_truth(scene).grid) {
        const Projection p = project(rig.left, t.centre);
        r->truth2d.push_back({p.u, p.v});
        r->truth3d.push_back(t.centre);
    }
    return r;
}

struct Measured {
    int result = 0;
    std::vector<float> centres2d, centres3d;
    float mean = -1.0f, largest = -1.0f;
};

Measured measure(const Rendered& r, int rows, int cols, float spacing, const float* reference2d = nullptr,
                 const float* reference3d = nullptr) {
    Measured m;
    m.centres2d.assign(2 * rows * cols, -1.0f);
    m.centres3d.assign(3 * rows * cols, -1.0f);
    m.result = Tarn::TestAccuracy(r.image, r.map, reference2d, reference3d, rows, cols, spacing, m.centres2d.data(),
                                  m.centres3d.data(), m.mean, m.largest);
    return m;
}

// Worst 2D (px) and 3D (mm) distance of each measured centre from the truth
// nearest to it.
void worst_errors(const Rendered& r, const Measured& m, double& px, double& mm) {
    px = mm = 0.0;
    for (std::size_t k = 0; k < m.centres2d.size() / 2; ++k) {
        std::size_t best = 0;
        for (std::size_t t = 1; t < r.truth2d.size(); ++t)
            if (std::hypot(r.truth2d[t].u - m.centres2d[2 * k], r.truth2d[t].v - m.centres2d[2 * k + 1]) <
                std::hypot(r.truth2d[best].u - m.centres2d[2 * k], r.truth2d[best].v - m.centres2d[2 * k + 1]))
                best = t;
        px = std::max(px, std::hypot(r.truth2d[best].u - m.centres2d[2 * k], r.truth2d[best].v - m.centres2d[2 * k + 1]));
        const Vec3 p{m.centres3d[3 * k], m.centres3d[3 * k + 1], m.centres3d[3 * k + 2]};
        mm = std::max(mm, norm(p - r.truth3d[best]));
    }
}

struct SceneCase {
    const char* name;
    double distance;
    double tilt;  // degrees the scene turns about the board's centre
    double noise;
    double px, mm, error_mm;  // bounds: 2D and 3D centres, the reported largest error
};

TEST(TestAccuracy, MeasuresTheRenderedBoardAgainstGroundTruth) {
    const SceneCase cases[] = {
        {"800 mm", 800.0, 0.0, 0.0, 0.04, 0.02, 0.02},
        {"500 mm, turned -25 degrees", 500.0, -25.0, 0.0, 0.05, 0.02, 0.02},  // perspective
        {"1200 mm, image noise", 1200.0, -15.0, 2.0, 0.08, 0.06, 0.06},
    };
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = default_scene(c.distance);
        const Vec3 centre = ground_truth(scene).world_from_board.translation;
        const Mat3 turn = rotation_y(radians(c.tilt)) * rotation_x(radians(0.5 * c.tilt));
        scene.world_from_scene = {turn, centre - turn * centre};
        const auto r = render_board(scene, c.noise);
        const Measured m = measure(*r, 5, 7, 20.0f);
        ASSERT_EQ(m.result, 35) << Tarn::GetLastErrorMessage();
        double px, mm;
        worst_errors(*r, m, px, mm);
        std::printf("[ info ] %s: worst 2D %.4f px, worst 3D %.4f mm, reported mean %.4f max %.4f mm\n", c.name, px,
                    mm, m.mean, m.largest);
        EXPECT_LT(px, c.px);
        EXPECT_LT(mm, c.mm);
        EXPECT_LT(m.largest, c.error_mm);
        EXPECT_LE(m.mean, m.largest);
    }
}

TEST(TestAccuracy, ComparesWithReferencesInTheirOrder) {
    const auto r = render_board(default_scene(), 0.0);
    const Measured plain = measure(*r, 5, 7, 20.0f);
    ASSERT_EQ(plain.result, 35) << Tarn::GetLastErrorMessage();
    // References in reverse order, nudged by a pixel: the output follows them.
    std::vector<float> ref2d, ref3d;
    for (int k = 34; k >= 0; --k) {
        ref2d.insert(ref2d.end(), {plain.centres2d[2 * k] + 1.0f, plain.centres2d[2 * k + 1] - 1.0f});
        // The board's true layout in its own frame, 1 mm off at one circle.
        ref3d.insert(ref3d.end(), {float((k % 7) * 20.0 + (k == 0 ? 1.0 : 0.0)), float((k / 7) * 20.0), 0.0f});
    }
    const Measured m = measure(*r, 5, 7, 20.0f, ref2d.data(), ref3d.data());
    ASSERT_EQ(m.result, 35) << Tarn::GetLastErrorMessage();
    for (int k = 0; k < 35; ++k) {
        EXPECT_EQ(m.centres2d[2 * k], plain.centres2d[2 * (34 - k)]);
        EXPECT_EQ(m.centres3d[3 * k + 2], plain.centres3d[3 * (34 - k) + 2]);
    }
    // One reference point 1 mm off: the fit spreads it, the largest error is
    // most of that millimetre.
    EXPECT_GT(m.largest, 0.8f);
    EXPECT_LT(m.largest, 1.0f);

    ref2d[0] += 20.0f;  // now between circles
    const Measured off = measure(*r, 5, 7, 20.0f, ref2d.data(), nullptr);
    EXPECT_EQ(off.result, Tarn::ErrorCode::NotFound);
    EXPECT_EQ(off.centres2d[0], -1.0f) << "nothing written on failure";
}

}  // namespace
