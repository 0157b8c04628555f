#include "cameras/capture_stages.h"

namespace tarnsim::cameras {
namespace {

using scene::Pose;
using scene::Vec3;

Vec3 apply_matrix(const double m[16], const Vec3& p, bool translate) {
    const double t = translate ? 1.0 : 0.0;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * t, m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7] * t,
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11] * t};
}

}  // namespace

void finish_points(const Reconstruction& r, CaptureResult& result) {
    const CaptureJob& job = r.job;
    const CaptureSettings& s = job.settings;
    const scene::DeviceRig& rig = *job.rig;
    const scene::RenderOutput& view = r.view;
    const scene::CameraModel& frame_camera = r.frame_camera;
    const int w = view.width, h = view.height;
    const Pose frame_from_primary = r.frame_from_primary;
    const Pose right_from_world = r.right_from_world;
    const std::uint8_t* const valid = r.valid;
    double* const points = result.points.data();
    double* const confidence = result.confidence.data();
    double* const depth = result.depth.data();

    const Pose right_from_frame = right_from_world * frame_camera.world_from_camera;
    double* const normals = s.calc_normal ? result.normals.data() : nullptr;
    double* const correspondence = job.mode == Mode::X2 ? result.correspondence.data() : nullptr;
    for_rows(h, [&](int row) {
        // Locals: the stores through the result may alias every double.
        const Pose to_right = right_from_frame, to_frame = frame_from_primary;
        const CustomTransform custom = job.custom;
        const bool per_point = custom.enabled || normals || correspondence;
        const Vec3* const seen_normals = view.normals.data();
        for (std::size_t p = std::size_t(row) * std::size_t(w), end = p + std::size_t(w); p < end; ++p) {
            if (!valid[p]) {
                // Cleared already unless a filter dropped it.
                if (depth[p] != 0.0 || points[3 * p] != 0.0 || points[3 * p + 1] != 0.0) {
                    points[3 * p] = points[3 * p + 1] = points[3 * p + 2] = 0.0;
                    depth[p] = confidence[p] = 0.0;
                }
                if (normals) normals[3 * p] = normals[3 * p + 1] = normals[3 * p + 2] = 0.0;
                if (correspondence) correspondence[2 * p] = correspondence[2 * p + 1] = -1.0;
                continue;
            }
            if (!per_point) continue;
            const Vec3 point{points[3 * p], points[3 * p + 1], points[3 * p + 2]};
            if (correspondence) {
                const scene::Projection pr = scene::project_from_camera(rig.right, to_right.apply(point));
                correspondence[2 * p] = pr.u;
                correspondence[2 * p + 1] = pr.v;
            }
            if (custom.enabled) {
                const Vec3 out = apply_matrix(custom.matrix, point, true);
                points[3 * p] = out.x, points[3 * p + 1] = out.y, points[3 * p + 2] = out.z;
            }
            if (normals) {
                Vec3 normal = to_frame.rotate(seen_normals[p]);
                if (custom.enabled) normal = scene::normalized(apply_matrix(custom.matrix, normal, false));
                normals[3 * p] = normal.x, normals[3 * p + 1] = normal.y, normals[3 * p + 2] = normal.z;
            }
        }
    });
}

}  // namespace tarnsim::cameras
