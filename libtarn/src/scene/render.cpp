/*
 * Renders the synthetic scene from one camera. trace() casts every pixel's viewing ray and fills
 * per-pixel layers: hit, surface, point, albedo, projector light, highlight and groove indirect
 * light. It then marks depth edges, adds object inter-reflection and records the range of depths.
 * expose_rows() turns those layers into grey and BGR bytes through the sensor response, and
 * render() chains the two while reusing the caller's buffers. Work runs in 8-row tasks that helper
 * threads claim through an atomic counter, and each row is computed whole by one thread.
 */
#include "scene/render.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/helper_threads.h"
#include "scene/interreflection.h"

namespace tarnsim::scene {
namespace {

// 800 rows make 100 tasks; the last task of a height not divisible by 8 is shorter.
constexpr int kRowsPerTask = 8;

// Constants of one trace call, read by every row. The tracer, camera and output view are held by
// reference, so they must outlive the parallel pass.
struct Job {
    const SceneTracer& tracer;
    const CameraModel& camera;
    Vec3 projector;  // camera frame
    bool distorted;
    bool shadows;
    bool normals;
    double reference_distance;  // where the projector's light is 1 head-on
    bool groove;
    Pose groove_from_camera;
    Groove groove_shape;
    TracedView& out;
};

void trace_row(const Job& job, int row) {
    // Locals rather than members: stores through the byte arrays may alias
    // anything, which would make the compiler reload every member per pixel.
    const SceneTracer& tracer = job.tracer;
    const CameraModel& cam = job.camera;
    const double k[5] = {cam.distortion[0], cam.distortion[1], cam.distortion[2], cam.distortion[3],
                         cam.distortion[4]};
    const double inv_fx = 1.0 / cam.fx, inv_fy = 1.0 / cam.fy, cx = cam.cx;
    const int width = cam.width;
    const Vec3 projector = job.projector;
    const bool distorted = job.distorted, shadows = job.shadows;
    const double reference2 = job.reference_distance * job.reference_distance;
    const bool groove = job.groove;
    const Pose groove_from_camera = job.groove_from_camera;
    const double groove_half_width = job.groove_shape.half_width, groove_half_length = job.groove_shape.half_length,
                 groove_depth = job.groove_shape.depth;
    // Offset of the row's first pixel in every row-major layer.
    const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    RenderOutput& g = job.out.geometry;
    std::uint8_t* const hit_out = g.hit.data() + first;
    Surface* const surface_out = g.surface.data() + first;
    // Optional layers yield null pointers when trace() left them empty: no objects, no normals
    // requested, or no colour.
    std::int32_t* const object_out = g.object.empty() ? nullptr : g.object.data() + first;
    Vec3* const point_out = g.points.data() + first;
    Vec3* const normal_out = job.normals ? g.normals.data() + first : nullptr;
    float* const albedo_out = g.albedo.data() + first;
    std::uint8_t* const shadow_out = g.shadow.data() + first;
    float* const cosine_out = g.projector_cosine.data() + first;
    float* const highlight_out = g.highlight.data() + first;
    float* const indirect_out = g.indirect.data() + first;
    ColourTexel* const colour_out = job.out.colour.empty() ? nullptr : job.out.colour.data() + first;

    const Vec3 origin{};
    // The distorted normalised y is the same across a row; only xd changes per column.
    const double yd = (row - cam.cy) * inv_fy;
    // The last two undistorted solutions of this row, kept for extrapolating the next pixel's
    // guess.
    double x = 0.0, y = 0.0, x_last = 0.0, y_last = 0.0, x_before = 0.0, y_before = 0.0;
    // The row's viewing rays first, so the objects can be traced a packet
    // of rays at a time. Rows are a thread's own, so are these.
    thread_local std::vector<Vec3> directions;
    // Thread-local scratch is resized per row but keeps its allocation between rows and calls.
    thread_local std::vector<std::array<double, 4>> jacobians;
    thread_local std::vector<meshes::MeshHit> object_hits;
    directions.resize(std::size_t(width));
    jacobians.resize(std::size_t(width));
    for (int column = 0; column < width; ++column) {
        const double xd = (column - cx) * inv_fx;
        // d(x, y)/d(xd, yd); the identity without distortion.
        double* const j = jacobians[std::size_t(column)].data();
        j[0] = 1.0, j[1] = 0.0, j[2] = 0.0, j[3] = 1.0;
        if (distorted) {
            // Columns 0 and 1 have no two predecessors to extrapolate from, so they are solved in
            // full.
            if (column < 2) {
                undistort(k, xd, yd, x, y, j);
            } else {
                // Extrapolating the two previous pixels misses by ~1e-8 for
                // a realistic lens; one Newton step then leaves ~1e-16. A
                // larger step means a poor guess: finish by full iteration.
                // Rows are computed whole by one thread, so the result does
                // not depend on the thread count.
                x = 2.0 * x - x_before, y = 2.0 * y - y_before;
                double fx, fy, f[4];
                distort(k, x, y, fx, fy, f);
                // Inverting distort's Jacobian gives d(x, y)/d(xd, yd): it drives the Newton step
                // here and the ray differentials later.
                const double inv_det = 1.0 / (f[0] * f[3] - f[1] * f[2]);
                j[0] = f[3] * inv_det, j[1] = -f[1] * inv_det, j[2] = -f[2] * inv_det, j[3] = f[0] * inv_det;
                const double dx = j[0] * (fx - xd) + j[1] * (fy - yd);
                const double dy = j[2] * (fx - xd) + j[3] * (fy - yd);
                x -= dx, y -= dy;
                // The negated comparison also sends a NaN step to full iteration.
                if (!(std::abs(dx) + std::abs(dy) < 1e-6)) undistort(k, xd, yd, x, y, j, true);
            }
            x_before = x_last, y_before = y_last;
            x_last = x, y_last = y;
        } else {
            x = xd, y = yd;
        }
        // The direction has z = 1, so hit.t along it equals the point's depth in the camera frame.
        directions[std::size_t(column)] = Vec3{x, y, 1.0};
    }
    const bool packets = tracer.has_objects();
    if (packets) {
        object_hits.resize(std::size_t(width));
        constexpr int packet = meshes::MeshInstances::kPacket;
        // Packets of kPacket rays; the final packet of a row is cut to the columns left.
        for (int column = 0; column < width; column += packet)
            tracer.nearest_objects(origin, &directions[std::size_t(column)], std::min(packet, width - column),
                                   &object_hits[std::size_t(column)]);
    }
    for (int column = 0; column < width; ++column) {
        const double* const j = jacobians[std::size_t(column)].data();
        const Vec3 d = directions[std::size_t(column)];
        Hit hit;
        // The precomputed object hit is handed in, so objects are not traced again per pixel.
        if (!tracer.nearest(origin, d, 0.0, std::numeric_limits<double>::infinity(), hit,
                            packets ? &object_hits[std::size_t(column)] : nullptr)) {
            // Every layer is written even on a miss, because fit() keeps old contents when a
            // buffer's size is unchanged.
            hit_out[column] = 0;
            surface_out[column] = Surface::None;
            if (object_out) object_out[column] = 0;
            point_out[column] = Vec3{};
            if (normal_out) normal_out[column] = Vec3{};
            albedo_out[column] = 0.0f;
            shadow_out[column] = 0;
            cosine_out[column] = 0.0f;
            highlight_out[column] = 0.0f;
            indirect_out[column] = 0.0f;
            if (colour_out) colour_out[column] = ColourTexel{};
            continue;
        }
        const Vec3 point = d * hit.t;
        const Vec3& n = hit.normal;

        // Ray differentials on the tangent plane, to size the pixel there.
        const Vec3 d_u{j[0] * inv_fx, j[2] * inv_fx, 0.0};
        const Vec3 d_v{j[1] * inv_fy, j[3] * inv_fy, 0.0};
        const double t_over_nd = hit.t / dot(n, d);
        // The ray's shift per pixel step, projected onto the hit's tangent plane: each direction
        // change moved along the ray until it meets the plane again.
        const Vec3 dp_du = d_u * hit.t - d * (dot(n, d_u) * t_over_nd);
        const Vec3 dp_dv = d_v * hit.t - d * (dot(n, d_v) * t_over_nd);
        const Colour colour = tracer.reflectance(hit, point, dp_du, dp_dv);
        const double grey = colour.grey();

        const Vec3 to_projector = projector - point;
        const double distance2 = dot(to_projector, to_projector);
        const double distance = std::sqrt(distance2);
        double cosine = dot(n, to_projector) / distance;
        // Surfaces facing away from the projector count as shadowed without a shadow ray;
        // blocked() is queried only when shadows are enabled.
        bool shadowed = cosine <= 0.0;
        if (!shadowed && shadows) shadowed = tracer.blocked(point, projector);
        // Inverse-square falloff from the projector.
        const double falloff = reference2 / distance2;
        double light = shadowed ? 0.0 : cosine * falloff;

        // A glossy surface mirrors the projector where the half-way vector
        // meets its normal.
        double highlight = 0.0;
        double specular, shininess;
        tracer.gloss(hit, specular, shininess);
        if (specular > 0.0 && !shadowed) {
            // Half-way vector between the unit directions to the projector and back to the camera
            // (-d).
            const Vec3 half = normalized(to_projector * (1.0 / distance) - d * (1.0 / norm(d)));
            const double alignment = dot(n, half);
            // Blinn-Phong lobe, scaled by the same inverse-square falloff as the diffuse light.
            if (alignment > 0.0) highlight = specular * std::pow(alignment, shininess) * falloff;
        }
        // Inside the groove each wall is lit by the other as well, the more
        // so the nearer the crease.
        double indirect = 0.0;
        if (groove && hit.surface == Surface::Box) {
            const Vec3 q = groove_from_camera.apply(point);
            // Inside the groove's footprint and between its rim and floor, each with 0.5 mm slack.
            if (std::abs(q.y) <= groove_half_length && std::abs(q.x) <= groove_half_width && q.z <= 0.5 &&
                q.z >= -groove_depth - 0.5) {
                // 1 on the groove's centre line, falling to 0 at half_width; at half of half_width
                // the share is 0.5 and indirect becomes 0.25.
                const double share = std::clamp(1.0 - std::abs(q.x) / groove_half_width, 0.0, 1.0);
                indirect = share * share;
            }
        }

        hit_out[column] = 1;
        surface_out[column] = hit.surface;
        if (object_out) object_out[column] = tracer.object_id(hit);
        point_out[column] = point;
        if (normal_out) normal_out[column] = n;
        albedo_out[column] = static_cast<float>(grey);
        shadow_out[column] = shadowed ? 1 : 0;
        cosine_out[column] = static_cast<float>(light);
        highlight_out[column] = static_cast<float>(highlight);
        indirect_out[column] = static_cast<float>(indirect);
        if (colour_out)
            colour_out[column] =
                ColourTexel{static_cast<float>(colour.b), static_cast<float>(colour.g), static_cast<float>(colour.r)};
    }
}

template <typename T>
void fit(std::vector<T>& v, std::size_t size) {
    // Reallocates only on a size change; otherwise the old values stay until overwritten.
    if (v.size() != size) v.assign(size, T{});
}

}  // namespace

void parallel_rows(int rows, int threads, const std::function<void(int, int)>& body) {
    // Rounded up so that a partial final task covers the remaining rows.
    const int tasks = (rows + kRowsPerTask - 1) / kRowsPerTask;
    if (tasks <= 0) return;
    std::atomic<int> next{0};
    auto work = [&] {
        // Each worker takes the next unclaimed task until none are left, so faster workers take
        // more tasks; each row is still handled whole by one body call.
        for (int task = next++; task < tasks; task = next++)
            body(task * kRowsPerTask, std::min(rows, (task + 1) * kRowsPerTask));
    };
    // At least one worker, and no more workers than tasks.
    run_on_helpers(std::clamp(threads, 1, tasks), [&](int) { work(); });
}

void trace(const Scene& scene, const CameraModel& camera, const Vec3& projector_position, bool colour, bool shadows,
           int threads, TracedView& view, bool normals) {
    // A negative width or height counts as zero pixels.
    const std::size_t pixels =
        static_cast<std::size_t>(std::max(0, camera.width)) * static_cast<std::size_t>(std::max(0, camera.height));
    RenderOutput& g = view.geometry;
    g.width = std::max(0, camera.width);
    g.height = std::max(0, camera.height);
    fit(g.hit, pixels);
    fit(g.surface, pixels);
    if (scene.objects)
        fit(g.object, pixels);
    else
        g.object.clear();
    fit(g.points, pixels);
    if (normals)
        fit(g.normals, pixels);
    else
        g.normals.clear();
    fit(g.albedo, pixels);
    fit(g.shadow, pixels);
    fit(g.projector_cosine, pixels);
    fit(g.highlight, pixels);
    fit(g.indirect, pixels);
    fit(g.edge, pixels);
    // trace() produces geometry only; intensity and bgr are left empty for the exposure step.
    g.intensity.clear();
    g.bgr.clear();
    if (colour)
        fit(view.colour, pixels);
    else
        view.colour.clear();
    if (pixels == 0) return;

    const SceneTracer tracer(scene, camera.world_from_camera);
    const Pose camera_from_world = camera.world_from_camera.inverse();
    // Camera to world, then world to groove through the inverse of world_from_plane ·
    // plane_from_groove.
    const Pose groove_from_camera =
        (world_from_plane(scene) * scene.groove.plane_from_groove).inverse() * camera.world_from_camera;
    const Job job{tracer,
                  camera,
                  camera_from_world.apply(projector_position),
                  has_distortion(camera),
                  shadows,
                  normals,
                  scene.working_distance,
                  scene.groove.present,
                  groove_from_camera,
                  scene.groove,
                  view};
    // Edges are computed in a separate pass because they need finished neighbouring rows, which
    // may belong to other tasks.
    parallel_rows(camera.height, threads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) trace_row(job, row);
    });
    // Depth edges, once the rows around each are traced: a neighbour's
    // depth against the pixel's, held or continued linearly from the
    // opposite neighbour, whichever comes closer.
    const int w = g.width, h = g.height;
    // A pixel spans about 1/fx radians, so footprint · z is its width at depth z.
    const double footprint = 1.0 / camera.fx;
    parallel_rows(h, threads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            for (int column = 0; column < w; ++column) {
                const std::size_t p = std::size_t(row) * std::size_t(w) + std::size_t(column);
                std::uint8_t best = 0;
                if (g.hit[p]) {
                    const double z = g.points[p].z;
                    const double tolerance = kDepthEdgeFootprints * footprint * z;
                    double largest = tolerance;
                    // Left, right, above, below; each side's opposite is k ^ 1.
                    const std::size_t sides[4] = {column > 0 ? p - 1 : p, column + 1 < w ? p + 1 : p,
                                                  row > 0 ? p - std::size_t(w) : p,
                                                  row + 1 < h ? p + std::size_t(w) : p};
                    for (int k = 0; k < 4; ++k) {
                        const std::size_t q = sides[k], o = sides[k ^ 1];
                        if (q == p || !g.hit[q]) continue;
                        const double rise = g.points[q].z - z;
                        // The opposite neighbour supplies a linear continuation; on a steady slope
                        // with depths 100, 101, 102 the rise is 1 and the slope is 1, so the step
                        // is 0 and no edge is marked.
                        const double slope = o != p && g.hit[o] ? z - g.points[o].z : 0.0;
                        const double step = std::min(std::abs(rise), std::abs(rise - slope));
                        // Records the side (1 left, 2 right, 3 above, 4 below) with the largest
                        // step above tolerance; 0 means none.
                        if (step > largest) largest = step, best = std::uint8_t(k + 1);
                    }
                }
                g.edge[p] = best;
            }
    });
    // Only scenes with objects have the object layer; this overwrites `indirect` on object pixels
    // that receive projector light.
    if (!g.object.empty())
        add_object_interreflection(tracer, camera, job.projector, scene.working_distance, threads, g);
    // The range of depths seen.
    bool any = false;
    for (std::size_t p = 0; p < pixels; ++p) {
        if (!g.hit[p]) continue;
        const double z = g.points[p].z;
        // The first hit seeds both ends of the range.
        view.nearest = any ? std::min(view.nearest, z) : z;
        view.farthest = any ? std::max(view.farthest, z) : z;
        any = true;
    }
    // An image that sees nothing reports 0 for both ends.
    if (!any) view.nearest = view.farthest = 0.0;
}

void expose_rows(const TracedView& view, double ambient, double projector_brightness, const SensorResponse& shared,
                 int row_begin, int row_end, std::uint8_t* grey, std::uint8_t* bgr) {
    const SensorResponse sensor = shared;  // a local: byte stores cannot alias it
    const std::size_t width = static_cast<std::size_t>(view.geometry.width);
    const std::size_t begin = static_cast<std::size_t>(row_begin) * width, end = static_cast<std::size_t>(row_end) * width;
    // A brightness of 255 maps to 1 and 128 to about 0.5; values outside 0..255 are clamped.
    const double brightness = std::clamp(projector_brightness, 0.0, 255.0) / 255.0;
    const float* const reflectance = view.geometry.albedo.data();
    const float* const light = view.geometry.projector_cosine.data();
    const float* const highlight = view.geometry.highlight.data();
    const float* const indirect = view.geometry.indirect.data();
    // Pixels that see nothing have zero reflectance and light: their
    // radiance comes out 0 like a miss.
    auto seen = [&](double albedo, std::size_t p) {
        return radiance(albedo, ambient, brightness, double(light[p]), double(indirect[p]), double(highlight[p]));
    };
    if (grey)
        for (std::size_t p = begin; p < end; ++p) grey[p] = sensor(seen(double(reflectance[p]), p), 4 * p);
    // The colour pass needs both an output buffer and a traced colour layer.
    if (!bgr || view.colour.empty()) return;
    const ColourTexel* const colour = view.colour.data();
    for (std::size_t p = begin; p < end; ++p) {
        bgr[3 * p + 0] = sensor(seen(double(colour[p].b), p), 4 * p + 1);
        bgr[3 * p + 1] = sensor(seen(double(colour[p].g), p), 4 * p + 2);
        bgr[3 * p + 2] = sensor(seen(double(colour[p].r), p), 4 * p + 3);
    }
}

void render(const Scene& scene, const CameraModel& camera, const Vec3& projector_position,
            const RenderSettings& settings, RenderOutput& output) {
    // The caller's byte buffers and geometry layers are moved out so their allocations are reused,
    // then moved back into `output` at the end.
    std::vector<std::uint8_t> intensity = std::move(output.intensity), bgr = std::move(output.bgr);
    TracedView view;
    view.geometry = std::move(output);
    // Normals are always kept for render(); trace() is passed true.
    trace(scene, camera, projector_position, settings.colour, settings.shadows, settings.threads, view, true);
    const std::size_t pixels = view.geometry.hit.size();
    fit(intensity, pixels);
    if (settings.colour)
        fit(bgr, 3 * pixels);
    else
        bgr.clear();
    if (pixels > 0) {
        const SensorResponse sensor(settings.sensor);
        // Exposure splits rows the same way, and each task writes only its own pixel range.
        parallel_rows(view.geometry.height, settings.threads, [&](int begin, int end) {
            expose_rows(view, scene.ambient, settings.projector_brightness, sensor, begin, end, intensity.data(),
                        settings.colour ? bgr.data() : nullptr);
        });
    }
    output = std::move(view.geometry);
    output.intensity = std::move(intensity);
    output.bgr = std::move(bgr);
}

}  // namespace tarnsim::scene
