// The stages of one capture (capture_pipeline.cpp runs them in turn):
//   traced()         the scene's geometry as a camera sees it, cached (trace_cache.cpp)
//   expose_image()   a 2D image from a traced view (image_exposure.cpp)
//   measure_points() the structured-light measurement: which pixels get a
//                    point, where, and how sure, with the correspondences
//                    the decoding found (structured_light.cpp)
//   filter_points()  the point filters (point_filters.cpp)
//   finish_points()  the output frame's last touches: dropped points cleared,
//                    normals estimated, the custom transformation
//                    (point_output.cpp)
//
// The boundary: acquisition (traced, expose_image, measure_points) is the
// physics and may read the scene, the rig and the capture's exposure
// settings: rendering, exposure, pattern decoding and the decoder's own
// filters (light contrast, reflection filter), noise and artefacts. Every
// stage after it (the point filters and finish_points) acts on the measured
// grid alone, points, validity, depth, confidence, correspondences and
// image, plus what a recording also keeps: the cameras' intrinsics and
// extrinsics (and, for a custom transformation on the calibration board,
// the board's pose). So a recorded frame can run through the same stages.
#pragma once

#include <cstdint>
#include <memory>

#include "cameras/capture_job.h"
#include "cameras/capture_result.h"
#include "cameras/point_filters.h"
#include "core/failure.h"
#include "scene/render.h"

namespace tarnsim::cameras {

// Rows go to both cores; rows are independent, so results do not depend on
// the split.
constexpr int kCaptureThreads = 2;

template <class Body>
void for_rows(int height, Body body) {
    scene::parallel_rows(height, kCaptureThreads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) body(row);
    });
}

inline bool in_roi(const Tarn::ROI& roi, int row, int column) {
    if (roi_is_full_frame(roi)) return true;
    return column >= roi.x && column < roi.x + roi.width && row >= roi.y && row < roi.y + roi.height;
}

// Traced views are cached: at most one a camera of each rig (`owner`), a
// few in all, so a capture that only changes exposure or filters does not
// trace again.
std::shared_ptr<const scene::TracedView> traced(const void* owner, const scene::Scene& scene,
                                                const scene::CameraModel& camera, const scene::Vec3& projector,
                                                bool colour);

// The 2D image of camera `slot`; outside a non-full `roi` pixels are black.
CameraImage expose_image(const CaptureJob& job, const scene::TracedView& view, int slot, const Tarn::ROI* roi);
// Blacks out the pixels of rows begin_row..end_row-1 outside a non-full `roi`.
void black_outside_roi(const Tarn::ROI& roi, CameraImage& image, int begin_row, int end_row);

// What the 3D stages of one capture share. The result's blocks are sized
// and `valid` holds a byte a pixel before measure_points() runs.
struct Reconstruction {
    const CaptureJob& job;
    const scene::CameraModel& primary;        // the camera whose pixels the points are
    const scene::RenderOutput& view;          // its traced geometry
    const scene::RenderOutput* right_view;    // X2: the right camera's, for matching
    const scene::CameraModel& frame_camera;   // whose frame the points are given in
    scene::Pose frame_from_primary;
    scene::Pose right_from_world;
    std::uint8_t* valid;                      // 1: the pixel has a point
};

// Runs the point filters the settings ask for on a finished grid.
void filter_points(const CaptureSettings& s, const PointGrid& grid);
// Whether any of those filters acts with these settings.
bool filters_act(const CaptureSettings& s);

// A replay device's capture (replay_capture.cpp): the next recorded frame
// in place of traced() .. measure_points(), then the same later stages.
// Fails when the frame cannot be served.
Status serve_recorded_frame(const CaptureJob& job, CaptureResult& result);

// Points, depth and confidence of every pixel, in the output frame.
void measure_points(const Reconstruction& r, CaptureResult& result);

// The grid of a sized result's points, the pixels `primary`'s, given in
// `frame_camera`'s frame: what the filters and finish_points work on.
PointGrid result_grid(CaptureResult& result, std::uint8_t* valid, const scene::CameraModel& primary,
                      const scene::CameraModel& frame_camera);

// Where the normals of a calc_normal capture come from: estimated from the
// grid, or already in the result and still true of every point kept.
enum class NormalSource { Estimate, InResult };

// Clears what the filters dropped (the correspondences too, unless
// correspond2d), estimates normals, and applies the custom transformation,
// moved first into the frame coordinate_select names.
void finish_points(const CaptureJob& job, const PointGrid& grid, const scene::CameraModel& frame_camera,
                   NormalSource normal_source, CaptureResult& result);

}  // namespace tarnsim::cameras
