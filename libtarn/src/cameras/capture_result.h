// What one capture produced, kept by the camera until the next capture.
// Immutable once made, so readers share it without locking.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/kept_blocks.h"
#include "core/large_buffer.h"
#include "scene/render.h"

namespace tarnsim::cameras {

// Index of a camera's image: left, right, extra.
constexpr int kImageSlots = 3;

struct CameraImage {
    int width = 0;
    int height = 0;
    bool colour = false;              // BGR8, else Mono8
    std::vector<std::uint8_t> pixels;  // empty: no image taken
};

// What a virtual device's capture truly looked at: the capturing camera's
// traced view of the scene (exact points in its frame, the object seen at
// each pixel, where the projector could not light), shared with the trace
// cache rather than copied, and each object's pose.
struct CaptureTruth {
    std::shared_ptr<const scene::TracedView> view;
    std::vector<std::pair<int, scene::Pose>> camera_from_object;  // by object id, in id order
};

// Value blocks of finished results wait in core/kept_blocks.h for the next
// capture.

struct CaptureResult {
    CaptureResult() = default;
    CaptureResult(const CaptureResult&) = default;
    CaptureResult(CaptureResult&&) = default;
    CaptureResult& operator=(const CaptureResult&) = default;
    CaptureResult& operator=(CaptureResult&&) = default;
    ~CaptureResult() {
        for (LargeVector<double>* block : {&points, &normals, &depth, &confidence, &correspondence})
            give_back_block(std::move(*block));
    }

    std::uint64_t sequence = 0;  // the capture counter it came from
    CameraImage images[kImageSlots];

    bool has_3d = false;
    int width = 0;
    int height = 0;
    bool has_normals = false;
    // Huge-page blocks that `resize` leaves unset: the capture writes every
    // value once, so neither a zeroing pass nor 4 KiB page faults are paid.
    LargeVector<double> points;          // 3 a pixel, (0, 0, 0) for none
    LargeVector<double> normals;         // 3 a pixel when has_normals
    LargeVector<double> depth;           // z of the point before the custom transformation, 0 for none
    LargeVector<double> confidence;      // 0..1, 0 for none
    LargeVector<double> correspondence;  // X2: 2 a pixel, -1 for none
    // How many structured-light patterns the capture projected; 0 without 3D.
    int pattern_count = 0;
    // A virtual device's 3D capture: what it truly saw; null for a replay.
    std::shared_ptr<const CaptureTruth> truth;
    // A replay device's capture: which frame of the recording it served, and
    // what the recorder measured about it (a JSON object's text).
    std::size_t recorded_index = 0;
    std::string recorded_metadata;
    // Seconds spent tracing the scene: the simulator's own work, which the
    // device's time (TARN_SIM_REALTIME) does not include.
    double scene_seconds = 0.0;
};

}  // namespace tarnsim::cameras
