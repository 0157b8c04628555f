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
    // The id of the object seen (Scene::objects), 0 for the built-in cell
    // and where nothing is seen; empty (all 0) for a scene without objects.
    std::vector<std::int32_t> object;
    std::vector<Vec3> points;
    std::vector<Vec3> normals;  // unit, facing the camera; empty when traced without them
    std::vector<float> albedo;  // grey reflectance, averaged over the pixel
    // 1 where the projector cannot light the point: something is in the way
    // or the surface faces away from it. Such points get no structured light.
    std::vector<std::uint8_t> shadow;
    // The projector's light on the surface relative to head-on light at the
    // scene's working distance: the cosine between the normal and the
    // direction to the projector times the inverse-square falloff
    // (working_distance / distance)²; 0 where shadowed. Structured-light
    // images follow from it:
    // reflectance × (ambient + brightness/255 × pattern × light) + highlight.
    std::vector<float> projector_cosine;
    // Projector light mirrored into the camera by a glossy surface, as
    // radiance at full brightness (not scaled by the reflectance).
    std::vector<float> highlight;
    // Light reaching the surface from other surfaces, relative to its own
    // projector light, as a share of kGrooveIndirectShare (0..1): on a
    // groove wall what the facing wall adds (1 at the crease, 0 at the
    // rims); on an object what its surroundings add (interreflection.h).
    std::vector<float> indirect;
    // Depth edges, where a pixel's footprint straddles a step to another
    // surface: which 4-neighbour (1 left, 2 right, 3 above, 4 below; 0 none)
    // departs most from the depth the pixel's own surface would have there
    // (the pixel's, or continued from the opposite neighbour), when by more than
    // kDepthEdgeFootprints pixel footprints. A slanted or curved surface
    // alone makes no edge; a step of a few footprints does.
    std::vector<std::uint8_t> edge;
    std::vector<std::uint8_t> intensity;
    std::vector<std::uint8_t> bgr;
};

// Reflectance per channel in single precision: a colour view's texture.
struct ColourTexel {
    float b = 0.0f, g = 0.0f, r = 0.0f;
};

constexpr double kDepthEdgeFootprints = 0.5;

// Light the facing wall of a groove adds at the crease, as a share of the
// wall's own projector light.
constexpr double kGrooveIndirectShare = 0.35;

// Radiance a camera sees from a surface point: its reflectance times the
// ambient light and the projector's (brightness 0..1 times `cosine`, plus the
// groove's inter-reflected share), and the glossy highlight the projector
// throws, which does not depend on the reflectance.
inline double radiance(double reflectance, double ambient, double brightness, double cosine, double indirect,
                       double highlight) {
    return reflectance * (ambient + brightness * cosine * (1.0 + kGrooveIndirectShare * indirect)) + brightness * highlight;
}

// The part of a rendering that does not depend on exposure, gain or noise:
// geometry, reflectance and projector light, from which expose_rows() makes
// images. Worth keeping while scene and camera stay put; kept lean (no
// normals, single-precision texture), as a capture holds one a camera.
struct TracedView {
    RenderOutput geometry;           // intensity and bgr stay empty
    std::vector<ColourTexel> colour;  // reflectance per channel, when traced in colour
    double nearest = 0.0, farthest = 0.0;  // the depths seen (both 0: nothing)
};

// `normals`: also fill geometry.normals (renderings that hand them out).
void trace(const Scene& scene, const CameraModel& camera, const Vec3& projector_position, bool colour, bool shadows,
           int threads, TracedView& view, bool normals = false);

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
