// What one capture produced, kept by the camera until the next capture.
// Immutable once made, so readers share it without locking.
#pragma once

#include <cstdint>
#include <vector>

#include "core/large_buffer.h"

namespace tarnsim::cameras {

// Index of a camera's image: left, right, extra.
constexpr int kImageSlots = 3;

struct CameraImage {
    int width = 0;
    int height = 0;
    bool colour = false;              // BGR8, else Mono8
    std::vector<std::uint8_t> pixels;  // empty: no image taken
};

// Value blocks of finished results wait here for the next capture: the
// kernel clears every fresh page, which costs more than filling the block.
// take_block() hands out `size` values, unset.
LargeVector<double> take_block(std::size_t size);
void give_back_block(LargeVector<double>&& block);
void release_kept_blocks();  // frees the blocks waiting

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
    // The structured-light patterns as the capturing camera saw them (mono).
    int pattern_count = 0;
};

}  // namespace tarnsim::cameras
