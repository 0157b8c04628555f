// Filters of a measured point grid: what a recording holds too (points,
// validity, depth, confidence, and the lens of the pixels), nothing of the
// scene. Filters that drop points clear `valid` and leave the coordinates
// for the caller to clear; filters that move or add points keep every
// point on its pixel's viewing ray and update depth and confidence.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/camera_model.h"
#include "scene/geometry.h"

namespace tarnsim::cameras {

struct PointGrid {
    int width = 0;
    int height = 0;
    double fx = 1.0;  // focal length of the grid's camera, pixels: sizes a pixel's footprint
    // x, y, z a pixel, row by row; the capture's result arrays, so the
    // filters run without copying them.
    double* xyz = nullptr;
    std::uint8_t* valid = nullptr;  // 1 where the pixel still has a point
    double* depth = nullptr;        // z of each point (0: none), kept with xyz
    double* confidence = nullptr;
    // The camera whose pixels these are, and where it stands in the points'
    // frame: the viewing rays.
    const scene::CameraModel* camera = nullptr;
    scene::Pose frame_from_camera;
};

// Depth noise a filter expects at distance z (mm), one standard deviation.
double expected_noise(double z);

// Edge-preserving smoothing of the distances along the viewing rays: a
// Gaussian of `space_sigma` pixels over a (2·radius+1)² window, neighbours
// weighted by exp(-Δ²/2·depth_sigma²) of their distance difference (0: only
// a hard cut at a few pixel footprints). Threads do not change the result.
void smooth_along_rays(const PointGrid& grid, int radius, double space_sigma, double depth_sigma, int threads = 2);

// Drops points whose distance departs from the median of their 3 x 3
// neighbours by more than `tolerance_sigmas` expected noise deviations:
// phase jumps and mixed pixels.
void remove_phase_jumps(const PointGrid& grid, double tolerance_sigmas);

// Drops points with fewer than three of their eight neighbours closer than
// `footprints` pixel footprints: points standing alone in space.
void remove_unsupported_points(const PointGrid& grid, double footprints);

// Drops points that stand apart from both neighbours on opposite sides,
// along a row or a column, by more than `footprints` pixel footprints: the
// mixed pixels of depth edges.
void remove_edge_noise(const PointGrid& grid, double footprints);

// Fills gaps of up to `max_gap` pixels along rows and columns between two
// points whose distances agree within a few footprints, by interpolation.
void complete_small_holes(const PointGrid& grid, int max_gap);

// Unit normals estimated from the points `radius` pixels around each (the
// cross product of the row and column chords, shorter chords where a point
// is missing), facing the camera; (0, 0, 0) where none can be found.
void estimate_normals(const PointGrid& grid, int radius, double* normals, int threads = 2);

// Drops clusters (4-connected neighbours closer than `distance`, or a few
// pixel footprints when `distance` is 0) of fewer than `min_points` points.
// Bands of rows are labelled on `threads` threads; they do not change the result.
void remove_isolated_points(const PointGrid& grid, double distance, int min_points, int threads = 2);

// Keeps roughly one point per `distance` mm: a regular pixel lattice whose
// pitch follows the footprint of a pixel at the point's depth.
void downsample(const PointGrid& grid, double distance);

}  // namespace tarnsim::cameras
