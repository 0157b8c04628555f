// Ray casting a scene into one camera: per pixel the surface seen, its 3D
// point and normal, reflectance, whether the projector lights it, and the
// grey (and optionally colour) image the camera would record.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "scene/camera_model.h"
#include "scene/scene.h"
#include "scene/sensor.h"
#include "scene/tracer.h"

namespace tarnsim::scene {

struct RenderSettings {
    double projector_brightness = 240.0;  // 0..255; 0 leaves only ambient light
    SensorSettings sensor;                // exposure, gain, gamma, noise, seed
    int threads = 2;                      // the result does not depend on it
    bool colour = false;                  // also fill RenderOutput::bgr
    bool shadows = true;                  // trace towards the projector
};

// Every array has width × height entries (bgr three a pixel), row by row.
// Geometry is in the rendering camera's frame, millimetres. Pixels that see
// nothing have zero point, normal, reflectance and projector light.
struct RenderOutput {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> hit;  // 1 where a surface is seen
    std::vector<Surface> surface;
    std::vector<Vec3> points;
    std::vector<Vec3> normals;  // unit, facing the camera
    std::vector<float> albedo;  // grey reflectance, averaged over the pixel
    // 1 where the projector cannot light the point: something is in the way
    // or the surface faces away from it. Such points get no structured light.
    std::vector<std::uint8_t> shadow;
    // Cosine between the normal and the direction to the projector; 0 where
    // shadowed. Structured-light images follow from it:
    // reflectance × (ambient + brightness/255 × pattern × cosine).
    std::vector<float> projector_cosine;
    std::vector<std::uint8_t> intensity;
    std::vector<std::uint8_t> bgr;
};

// The part of a rendering that does not depend on exposure, gain or noise:
// geometry plus the unrounded reflectance and projector cosine, from which
// expose_rows() makes images. Worth keeping while scene and camera stay put.
struct TracedView {
    RenderOutput geometry;       // intensity and bgr stay empty
    std::vector<double> grey;    // grey reflectance; 0 where nothing is seen
    std::vector<double> cosine;  // as projector_cosine, unrounded
    std::vector<Colour> colour;  // reflectance per channel, when traced in colour
};

void trace(const Scene& scene, const CameraModel& camera, const Vec3& projector_position, bool colour, bool shadows,
           int threads, TracedView& view);

// Rows [row_begin, row_end) of the grey image (when `grey` is not null) and
// of the colour one (when `bgr` is not null and the view has colour),
// written at full-frame offsets.
void expose_rows(const TracedView& view, double ambient, double projector_brightness, const SensorResponse& sensor,
                 int row_begin, int row_end, std::uint8_t* grey, std::uint8_t* bgr);

// Runs body(begin, end) over [0, rows) in blocks across `threads` threads.
// Blocks are fixed, so results that depend on rows only are the same for any
// thread count.
void parallel_rows(int rows, int threads, const std::function<void(int, int)>& body);

// `projector_position` is in the world (DeviceRig::projector_position()).
// Pixel (column, row) is rendered along the ray through its centre, (u, v) =
// (column, row). Noise draws sample 4·pixel for the grey image and
// 4·pixel + 1..3 for blue, green and red, from the sensor's seed.
void render(const Scene& scene, const CameraModel& camera, const Vec3& projector_position,
            const RenderSettings& settings, RenderOutput& output);

}  // namespace tarnsim::scene
