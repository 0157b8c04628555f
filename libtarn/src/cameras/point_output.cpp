/*
 * Wraps the capture's result arrays as a PointGrid for the filters, then finishes the points they
 * keep: estimating normals, zeroing dropped pixels and applying the custom transformation.
 * result_grid points the grid straight at the result's arrays, so filters write into the result
 * without copies. finish_points reads the grid's `valid`, so it runs after the filters.
 * effective_custom composes the custom matrix once, and each row then applies it to the points
 * and, without translation, to the normals.
 */
#include "cameras/capture_stages.h"
#include "cameras/point_filters.h"

namespace tarnsim::cameras {
namespace {

using scene::Pose;
using scene::Vec3;

// Uses the top three rows of a row-major 4x4 matrix; with translate false the fourth column drops
// out, as for normals, which are directions.
Vec3 apply_matrix(const double m[16], const Vec3& p, bool translate) {
    const double t = translate ? 1.0 : 0.0;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * t, m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7] * t,
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11] * t};
}

// The custom transformation as one matrix on the points' frame: the user's
// matrix after the move into the frame coordinate_select names.
CustomTransform effective_custom(const CaptureJob& job, const scene::CameraModel& frame_camera) {
    CustomTransform custom = job.custom;
    // In the points' own frame, or when disabled, the user's matrix is used as it stands.
    if (!custom.enabled || job.custom_frame == CustomFrame::Points) return custom;
    const Pose world_from_frame = frame_camera.world_from_camera;
    Pose select_from_frame;
    if (job.custom_frame == CustomFrame::Board)
        select_from_frame = scene::ground_truth(*job.scene).world_from_board.inverse() * world_from_frame;
    else
        select_from_frame = rig_camera(*job.rig, job.custom_camera).world_from_camera.inverse() * world_from_frame;
    double first[16];
    scene::matrix_from_pose(select_from_frame, first);
    // Only the top three rows are composed (user x select_from_frame), so the bottom row stays the
    // user's. Entry (0, 3), for instance, sums user[0][k] x first[k][3] and so takes in the
    // frame's translation.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += job.custom.matrix[4 * row + k] * first[4 * k + column];
            custom.matrix[4 * row + column] = sum;
        }
    return custom;
}

}  // namespace

PointGrid result_grid(CaptureResult& result, std::uint8_t* valid, const scene::CameraModel& primary,
                      const scene::CameraModel& frame_camera) {
    PointGrid grid;
    grid.width = result.width;
    grid.height = result.height;
    grid.fx = frame_camera.fx;
    grid.xyz = result.points.data();
    grid.valid = valid;
    grid.depth = result.depth.data();
    grid.confidence = result.confidence.data();
    grid.camera = &primary;
    // Primary camera coordinates into the frame camera's, so each viewing ray starts where the
    // primary camera stands in the points' frame.
    grid.frame_from_camera = frame_camera.world_from_camera.inverse() * primary.world_from_camera;
    return grid;
}

void finish_points(const CaptureJob& job, const PointGrid& grid, const scene::CameraModel& frame_camera,
                   NormalSource normal_source, CaptureResult& result) {
    const CaptureSettings& s = job.settings;
    const int w = grid.width, h = grid.height;
    const std::uint8_t* const valid = grid.valid;
    double* const points = result.points.data();
    double* const confidence = result.confidence.data();
    double* const depth = result.depth.data();

    // Null when calc_normal is off, which also skips transforming normals below.
    double* const normals = s.calc_normal ? result.normals.data() : nullptr;
    // Normals from the points kept, in the points' frame.
    if (normals && normal_source == NormalSource::Estimate)
        estimate_normals(grid, s.calc_normal_radius, normals, kCaptureThreads);
    double* const correspondence = job.mode == Mode::X2 ? result.correspondence.data() : nullptr;
    // correspond2d keeps what the decoding matched, also where a filter or
    // a limit then dropped the point.
    const bool keep_correspondence = s.correspond2d;
    const CustomTransform custom = effective_custom(job, frame_camera);
    for_rows(h, [&](int row) {
        // Locals: the stores through the result may alias every double.
        const CustomTransform matrix = custom;
        for (std::size_t p = std::size_t(row) * std::size_t(w), end = p + std::size_t(w); p < end; ++p) {
            if (!valid[p]) {
                // Cleared already unless a filter dropped it.
                if (depth[p] != 0.0 || points[3 * p] != 0.0 || points[3 * p + 1] != 0.0) {
                    points[3 * p] = points[3 * p + 1] = points[3 * p + 2] = 0.0;
                    depth[p] = confidence[p] = 0.0;
                }
                // Without correspond2d, a dropped pixel's match becomes -1 in both coordinates.
                if (correspondence && !keep_correspondence) correspondence[2 * p] = correspondence[2 * p + 1] = -1.0;
                continue;
            }
            if (!matrix.enabled) continue;
            const Vec3 point{points[3 * p], points[3 * p + 1], points[3 * p + 2]};
            const Vec3 out = apply_matrix(matrix.matrix, point, true);
            points[3 * p] = out.x, points[3 * p + 1] = out.y, points[3 * p + 2] = out.z;
            if (normals) {
                // Renormalized because the custom matrix may scale.
                const Vec3 normal = scene::normalized(
                    apply_matrix(matrix.matrix, {normals[3 * p], normals[3 * p + 1], normals[3 * p + 2]}, false));
                normals[3 * p] = normal.x, normals[3 * p + 1] = normal.y, normals[3 * p + 2] = normal.z;
            }
        }
    });
}

}  // namespace tarnsim::cameras
