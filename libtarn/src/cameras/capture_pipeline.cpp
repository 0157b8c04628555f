// One capture, stage by stage (capture_stages.h).
#include "cameras/capture_pipeline.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "cameras/capture_stages.h"
#include "cameras/physical_model.h"
#include "cameras/point_filters.h"
#include "scene/scene_objects.h"

namespace tarnsim::cameras {
namespace {

using scene::CameraModel;
using scene::Pose;
using scene::Vec3;

// The 3D result: its blocks, then the stages that fill them.
void reconstruct(const CaptureJob& job, const CameraModel& primary, const scene::TracedView& traced_view,
                 const scene::TracedView* traced_right, CaptureResult& result) {
    const scene::RenderOutput& view = traced_view.geometry;
    const CaptureSettings& s = job.settings;
    const scene::DeviceRig& rig = *job.rig;
    const int w = view.width, h = view.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);

    // rig_camera gives the left camera for any id but Right and Extra, so that is the output frame
    // then.
    const CameraModel& frame_camera = rig_camera(rig, s.frame);
    // Maps primary-camera coordinates into the output frame: frame_from_world times
    // world_from_primary. This is the identity when the frame camera is the primary.
    const Pose frame_from_primary = frame_camera.world_from_camera.inverse() * primary.world_from_camera;
    const Pose right_from_world = rig.right.world_from_camera.inverse();
    result.pattern_count = pattern_count(s.capture_mode);

    // Points go straight into the result, in the output frame; the filters
    // work there and the last pass clears what they dropped.
    result.has_3d = true;
    result.width = w;
    result.height = h;
    result.has_normals = s.calc_normal;
    // Block sizes follow the pixel count: for 4x3 pixels, n is 12, giving 36 point values, 12
    // depths and 12 confidences. Normals (3n) are taken only with calc_normal, and correspondence
    // (2n) only for X2.
    result.points = take_block(3 * n);
    result.depth = take_block(n);
    result.confidence = take_block(n);
    if (s.calc_normal) result.normals = take_block(3 * n);
    if (job.mode == Mode::X2) result.correspondence = take_block(2 * n);
    // A byte a pixel, from the kept blocks like the result's (given back
    // below); helper threads reach it through the pointer.
    LargeVector<std::uint8_t> valid_block = take_block<std::uint8_t>(n);
    std::uint8_t* const valid = valid_block.data();

    const scene::RenderOutput* right_view = traced_right ? &traced_right->geometry : nullptr;
    // Every stage shares this bundle and writes the per-pixel valid flags through the raw pointer,
    // so valid_block must outlive finish_points.
    const Reconstruction stages{job, primary, view, right_view, frame_camera, frame_from_primary, right_from_world, valid};
    measure_points(stages, result);

    // The order matters: points are measured first, then the grid over them is filtered, and
    // finish_points clears what the filters dropped.
    const PointGrid grid = result_grid(result, valid, primary, frame_camera);
    filter_points(s, grid);
    finish_points(job, grid, frame_camera, NormalSource::Estimate, result);
    // Returned only after the last stage has read the flags through `valid`.
    give_back_block(std::move(valid_block));
}

// The truth of a capture: the primary camera's view as traced, and where
// each object stands in that camera's frame.
std::shared_ptr<const CaptureTruth> capture_truth(const scene::Scene& scene, const CameraModel& primary,
                                                  std::shared_ptr<const scene::TracedView> view) {
    auto truth = std::make_shared<CaptureTruth>();
    truth->view = std::move(view);
    // A scene without objects yields a truth that holds only the view.
    if (scene.objects) {
        // camera_from_world times world_from_scene, so each object's pose is composed once more
        // with scene_from_object.
        const Pose camera_from_scene = primary.world_from_camera.inverse() * scene.world_from_scene;
        for (const scene::SceneObject& object : scene.objects->list())
            truth->camera_from_object.emplace_back(object.id, camera_from_scene * object.scene_from_object);
    }
    return truth;
}

}  // namespace

const CameraModel& rig_camera(const scene::DeviceRig& rig, Tarn::CameraID camera) {
    switch (camera) {
        case Tarn::CameraID_Right: return rig.right;
        case Tarn::CameraID_Extra: return rig.extra;
        default: return rig.left;
    }
}

Status run_capture(const CaptureJob& job, CaptureResult& result) {
    // Set before the replay branch, so a recorded frame also carries this capture's sequence.
    result.sequence = job.sequence;
    // A replay job returns here, before the rig or the scene is read.
    if (job.replay) return serve_recorded_frame(job, result);
    const scene::DeviceRig& rig = *job.rig;
    // A fixed line scan lights the scene from its laser instead.
    const Vec3 projector = job.line_scan ? job.laser_position : rig.projector_position();
    const Tarn::CameraID primary_id = job.capturing_camera();
    const CameraModel& primary = rig_camera(rig, primary_id);
    const Tarn::ROI& roi = job.settings.roi;

    std::shared_ptr<const scene::TracedView> view, right, extra;
    // The primary camera is traced for 3D or for its own image. The right camera is traced only on
    // X2, for 3D or for its image, and the extra camera only for its image. So X1 never traces
    // right or extra, and its reconstruction gets a null right view.
    const bool need_primary = job.want_3d || (job.image_cameras & primary_id);
    const bool need_right = job.mode == Mode::X2 && (job.want_3d || (job.image_cameras & Tarn::CameraID_Right));
    const bool need_extra = job.mode == Mode::X2 && (job.image_cameras & Tarn::CameraID_Extra);
    const auto tracing = std::chrono::steady_clock::now();
    if (need_primary) view = traced(job.rig, *job.scene, primary, projector, job.colour);
    if (need_right) right = traced(job.rig, *job.scene, rig.right, projector, job.colour);
    if (need_extra) extra = traced(job.rig, *job.scene, rig.extra, projector, job.colour);
    // Covers only the tracing above, not exposure or reconstruction.
    result.scene_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tracing).count();

    // Only the primary image is cropped to the ROI. The right and extra images go to slots 1 and 2
    // whole.
    if (job.image_cameras & primary_id)
        result.images[camera_slot(primary_id)] = expose_image(job, *view, camera_slot(primary_id), &roi);
    if (job.mode == Mode::X2) {
        if (job.image_cameras & Tarn::CameraID_Right) result.images[1] = expose_image(job, *right, 1, nullptr);
        // `extra` is non-null exactly when need_extra held.
        if (extra) result.images[2] = expose_image(job, *extra, 2, nullptr);
    }
    if (job.want_3d) {
        reconstruct(job, primary, *view, job.mode == Mode::X2 ? right.get() : nullptr, result);
        // The truth shares the primary traced view with the result rather than tracing again.
        result.truth = capture_truth(*job.scene, primary, view);
    }
    return {};
}

}  // namespace tarnsim::cameras
