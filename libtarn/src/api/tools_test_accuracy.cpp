// Tarn::TestAccuracy: a circle-grid board measured in an image and its point
// map, compared with the ideal grid or with reference centres.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "api/tool_inputs.h"
#include "circle_grid/circle_centre.h"
#include "circle_grid/circle_grid.h"
#include "containers/containers.h"
#include "core/operation.h"
#include "geometry/rigid_fit.h"

using namespace tarnsim;
using scene::Vec3;

namespace {

// Starts every message built by failure() and is added to assemble_grid's failures through
// after().
constexpr const char* kPrefix = "TestAccuracy: ";
// More circles than any board carries means a mistaken argument.
constexpr long long kMaxCircles = 10000;
// The spacing test is written as !(x > 0 && x < kMaxSpacingMm), so a NaN spacing is refused as
// well.
constexpr double kMaxSpacingMm = 10000.0;
// Larger frames than any sensor are refused rather than converted.
constexpr long long kMaxPixels = 1LL << 26;
// A measured spacing off by more than this fraction means the wrong board or
// the wrong spacing argument, not an inaccurate camera.
constexpr double kSpacingTolerance = 0.1;

// Builds a Failure whose message starts with kPrefix.
Failure failure(int code, const std::string& message) { return Failure{code, kPrefix + message}; }

// Each pattern takes exactly two double conversions. snprintf cuts text that would pass 127
// characters.
std::string format(const char* pattern, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Checks count floats. Callers pass 2 or 3 times the number of circles, so each reference array
// must be at least that long.
bool all_finite(const float* values, long long count) {
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

// Output order follows the 2D references: centre k is the grid circle the
// k-th reference lies on (within 1.5 radii), each circle taken once.
Status order_by_references(std::vector<GridCircle>& grid, const float* reference2d) {
    std::vector<GridCircle> ordered;
    std::vector<char> taken(grid.size(), 0);
    // reference2d is read as one (u, v) pair per circle that assemble_grid returned, in the
    // caller's order.
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const double u = reference2d[2 * k], v = reference2d[2 * k + 1];
        std::size_t best = grid.size();
        double best_distance = 0.0;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const markers::Ellipse& e = grid[i].outline;
            const double d = std::hypot(e.cx - u, e.cy - v);
            // Picks the outline centre nearest the reference; on equal distances the lower index
            // wins.
            if (best == grid.size() || d < best_distance) best = i, best_distance = d;
        }
        const markers::Ellipse& e = grid[best].outline;
        // The bound is 1.5 times the square root of |a·d − b·c| of the nearest outline. A
        // reference beyond it, or whose nearest circle is already taken, fails the call instead of
        // trying the next nearest circle.
        if (best_distance > 1.5 * std::sqrt(std::abs(e.a * e.d - e.b * e.c)) || taken[best])
            return failure(Tarn::ErrorCode::NotFound,
                           "the 2D reference " + std::to_string(k) +
                               format(" at (%.2f, %.2f) lies on no circle of the grid, or on one an earlier reference took",
                                      u, v));
        taken[best] = 1;
        ordered.push_back(grid[best]);
    }
    // The grid is replaced only after every reference has matched, so a failure leaves it in
    // assembled order.
    grid.swap(ordered);
    return {};
}

// Mean distance between 3D centres of neighbours along rows and columns.
double measured_spacing(const std::vector<GridCircle>& grid, const std::vector<Vec3>& centres, int rows, int cols) {
    // at maps row * cols + column to a grid index, which relies on the grid holding each row and
    // column cell once.
    std::vector<int> at(grid.size());
    for (std::size_t k = 0; k < grid.size(); ++k) at[grid[k].row * cols + grid[k].column] = static_cast<int>(k);
    double sum = 0.0;
    int count = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const Vec3& p = centres[at[r * cols + c]];
            // There are rows·(cols − 1) + cols·(rows − 1) neighbour distances. For example, 3 x 4
            // gives 9 + 8 = 17, never 0, since rows and cols are at least 2.
            if (c + 1 < cols) sum += norm(centres[at[r * cols + c + 1]] - p), ++count;
            if (r + 1 < rows) sum += norm(centres[at[(r + 1) * cols + c]] - p), ++count;
        }
    return sum / count;
}

}  // namespace

// Returns the number of circles measured, or kErrorCode on failure. Outputs are written only once
// every check and the fit have passed.
int Tarn::TestAccuracy(Image const& image, PointMap const& map, float const* reference2d, float const* reference3d,
                       int rows, int cols, float spacing_mm, float* centres2d, float* centres3d, float& error_mean_mm,
                       float& error_max_mm) {
    return run(
        OperationId::TestAccuracy, kErrorCode,
        journal("image", image, "map", map, "reference2d", static_cast<const void*>(reference2d), "reference3d",
                static_cast<const void*>(reference3d), "rows", rows, "cols", cols, "spacing", double(spacing_mm),
                "centres2d", static_cast<const void*>(centres2d), "centres3d", static_cast<const void*>(centres3d),
                "error_mean", static_cast<const void*>(&error_mean_mm), "error_max",
                static_cast<const void*>(&error_max_mm)),
        [&]() -> Expected<int> {
            // The product is taken in long long so that large rows and cols cannot overflow int
            // before the kMaxCircles test.
            const long long circles = static_cast<long long>(rows) * cols;
            if (rows < 2 || cols < 2 || circles > kMaxCircles)
                return failure(ErrorCode::InvalidArgument, "a grid needs 2 to " + std::to_string(kMaxCircles) +
                                                               " circles in at least 2 rows and 2 columns, not " +
                                                               std::to_string(rows) + " x " + std::to_string(cols));
            if (!(spacing_mm > 0.0f && spacing_mm < kMaxSpacingMm))
                return failure(ErrorCode::InvalidArgument, "the spacing must be a positive number of millimetres");
            if (!centres2d || !centres3d) return failure(ErrorCode::InvalidArgument, "null output for the centres");
            // Each reference is checked only when given: 2 floats per circle for reference2d and 3
            // for reference3d.
            if ((reference2d && !all_finite(reference2d, 2 * circles)) || (reference3d && !all_finite(reference3d, 3 * circles)))
                return failure(ErrorCode::InvalidArgument, "the reference centres hold a value that is not a number");

            TARN_ASSIGN_OR_RETURN(const ImageWithMap pair,
                                  resolve_image_with_map("TestAccuracy", "the image and point map", image, map));
            const ImageObject& im = *pair.image;
            const PointMapObject& pm = *pair.map;
            // The pixel count is taken in long long, as width x height can pass the range of int.
            if (static_cast<long long>(im.width) * im.height > kMaxPixels)
                return failure(ErrorCode::InvalidArgument, "the image is larger than any camera's");
            const markers::GreyImage inverted = inverted_grey(im.pixels.data, im.width, im.height, pair.channels);
            TARN_ASSIGN_OR_RETURN(std::vector<GridCircle> grid,
                                  assemble_grid(find_dark_circles(inverted), rows, cols).after(kPrefix));
            // Without 2D references, the outputs follow the order assemble_grid returned.
            if (reference2d) TARN_TRY(order_by_references(grid, reference2d));

            const PointCells cells{pm.points.data, pm.width, pm.height};
            std::vector<CircleCentre> centres(grid.size());
            std::vector<Vec3> measured(grid.size());
            CircleWeights weights;
            for (std::size_t k = 0; k < grid.size(); ++k) {
                // One circle without enough valid 3D points fails the whole call and names that
                // circle's row, column and image position.
                if (!weigh_circle(inverted, grid[k].outline, weights) ||
                    !measure_circle_centre(cells, grid[k].outline, weights, centres[k]))
                    return failure(ErrorCode::NotFound,
                                   "too few valid 3D points around the circle of row " + std::to_string(grid[k].row) +
                                       ", column " + std::to_string(grid[k].column) +
                                       format(" at (%.1f, %.1f)", grid[k].outline.cx, grid[k].outline.cy));
                measured[k] = centres[k].position;
            }

            const double spacing = measured_spacing(grid, measured, rows, cols);
            // The ! form fails on a NaN spacing too. For example, with spacing_mm 20, a measured
            // mean from 18 to 22 mm passes.
            if (!(std::abs(spacing / spacing_mm - 1.0) <= kSpacingTolerance))
                return failure(ErrorCode::InvalidArgument,
                               format("plainly wrong grid: the circles are %.3f mm apart, not %.3f mm", spacing,
                                      spacing_mm));

            std::vector<Vec3> model(grid.size());
            for (std::size_t k = 0; k < grid.size(); ++k)
                model[k] = reference3d ? Vec3{reference3d[3 * k], reference3d[3 * k + 1], reference3d[3 * k + 2]}
                                       : Vec3{grid[k].column * double(spacing_mm), grid[k].row * double(spacing_mm), 0.0};
            // Every circle counts: an outlier is exactly what the errors must show.
            RigidFitOptions all_pairs;
            all_pairs.floor_mm = std::numeric_limits<double>::infinity();
            RigidFit fit;
            const RigidFitStatus status = fit_rigid(model, measured, fit, all_pairs);
            // A failed fit is blamed on the caller's 3D references when they were given, and is
            // Internal for the ideal grid.
            if (status != RigidFitStatus::Ok)
                return failure(reference3d ? ErrorCode::InvalidArgument : ErrorCode::Internal,
                               std::string("fitting the ") + (reference3d ? "3D references" : "ideal grid") +
                                   " to the measured centres: " + describe(status));
            // The errors are the fit's residuals: their mean and largest value, one per circle, in
            // mm.
            const std::vector<double>& distances = fit.residuals;
            double sum = 0.0, largest = 0.0;
            for (double d : distances) sum += d, largest = std::max(largest, d);
            for (std::size_t k = 0; k < grid.size(); ++k) {
                centres2d[2 * k] = static_cast<float>(centres[k].u);
                centres2d[2 * k + 1] = static_cast<float>(centres[k].v);
                centres3d[3 * k] = static_cast<float>(measured[k].x);
                centres3d[3 * k + 1] = static_cast<float>(measured[k].y);
                centres3d[3 * k + 2] = static_cast<float>(measured[k].z);
            }
            // distances is never empty here, since the grid holds at least 4 circles.
            error_mean_mm = static_cast<float>(sum / double(distances.size()));
            error_max_mm = static_cast<float>(largest);
            return static_cast<int>(grid.size());
        });
}
