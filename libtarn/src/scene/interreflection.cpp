#include "scene/interreflection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarnsim::scene {
namespace {

// Directions a gathering point looks along: a cosine-weighted spiral over
// the hemisphere, so the mean of what they see is the irradiance.
constexpr int kDirections = 16;
// A gathering ray starts this share of the point's distance off its surface.
constexpr double kStartMargin = 2e-5;
// Lattice points whose depths differ by more than this share are on
// different surfaces, even on one object.
constexpr double kSameSurfaceDepth = 0.02;

struct Hemisphere {
    Vec3 local[kDirections];  // z along the normal
    Hemisphere() {
        const double golden = kPi * (3.0 - std::sqrt(5.0));
        for (int k = 0; k < kDirections; ++k) {
            const double u = (k + 0.5) / kDirections, radius = std::sqrt(u), turn = golden * k;
            local[k] = {radius * std::cos(turn), radius * std::sin(turn), std::sqrt(1.0 - u)};
        }
    }
};

const Hemisphere& hemisphere() {
    static const Hemisphere directions;
    return directions;
}

// The light reaching `point` (normal `n`, facing the camera) by one bounce,
// in the units of RenderOutput::projector_cosine times reflectance.
double gathered_light(const SceneTracer& tracer, const Vec3& point, const Vec3& n, const Vec3& projector,
                      double reference2) {
    // A frame about the normal; fixed for a flat face, so neighbours agree.
    const Vec3 helper = std::abs(n.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    const Vec3 t1 = normalized(cross(n, helper)), t2 = cross(n, t1);
    const double start = kStartMargin * norm(point);
    double sum = 0.0;
    for (const Vec3& l : hemisphere().local) {
        const Vec3 direction = t1 * l.x + t2 * l.y + n * l.z;
        Hit hit;
        if (!tracer.nearest(point, direction, start, std::numeric_limits<double>::infinity(), hit)) continue;
        const Vec3 q = point + direction * hit.t;
        // The far surface's own light from the projector (hit.normal faces
        // this point; the projector must be on the same side).
        const Vec3 to_projector = projector - q;
        const double distance2 = dot(to_projector, to_projector);
        const double cosine = dot(hit.normal, to_projector) / std::sqrt(distance2);
        if (cosine <= 0.0 || tracer.blocked(q, projector)) continue;
        const double albedo = tracer.reflectance(hit, q, Vec3{}, Vec3{}).grey();
        sum += albedo * cosine * reference2 / distance2;
    }
    return sum / kDirections;
}

// Gathered light at pixel p, its surface found again along its own ray.
double gathered_at(const SceneTracer& tracer, const RenderOutput& g, std::size_t p, const Vec3& projector,
                   double reference2) {
    Hit hit;
    const Vec3& point = g.points[p];
    if (!tracer.nearest(Vec3{}, point, 0.5, 1.5, hit)) return 0.0;
    return gathered_light(tracer, point * hit.t, hit.normal, projector, reference2);
}

}  // namespace

void add_object_interreflection(const SceneTracer& tracer, const CameraModel& camera, const Vec3& projector,
                                double reference_distance, int threads, RenderOutput& g) {
    const int w = g.width, h = g.height;
    if (w <= 0 || h <= 0) return;
    const double reference2 = reference_distance * reference_distance;
    // About 5 mm between lattice points at 800 mm whatever the resolution.
    const int step = std::clamp(camera.width / 160, 1, 8);
    const int lattice_w = (w - 1) / step + 1, lattice_h = (h - 1) / step + 1;
    std::vector<float> lattice(std::size_t(lattice_w) * std::size_t(lattice_h), 0.0f);
    parallel_rows(lattice_h, threads, [&](int begin, int end) {
        for (int j = begin; j < end; ++j)
            for (int i = 0; i < lattice_w; ++i) {
                const std::size_t p = std::size_t(j * step) * std::size_t(w) + std::size_t(i * step);
                if (g.object[p] != 0)
                    lattice[std::size_t(j) * std::size_t(lattice_w) + std::size_t(i)] =
                        float(gathered_at(tracer, g, p, projector, reference2));
            }
    });
    parallel_rows(h, threads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const int j0 = row / step, j1 = std::min(j0 + 1, lattice_h - 1);
            const double fy = double(row - j0 * step) / step;
            for (int column = 0; column < w; ++column) {
                const std::size_t p = std::size_t(row) * std::size_t(w) + std::size_t(column);
                if (g.object[p] == 0 || !(g.projector_cosine[p] > 0.0f)) continue;
                const int i0 = column / step, i1 = std::min(i0 + 1, lattice_w - 1);
                const double fx = double(column - i0 * step) / step;
                const double z = g.points[p].z;
                // Bilinear over the lattice points on this pixel's surface.
                double sum = 0.0, weight = 0.0;
                const int is[2] = {i0, i1}, js[2] = {j0, j1};
                const double wx[2] = {1.0 - fx, fx}, wy[2] = {1.0 - fy, fy};
                for (int b = 0; b < 2; ++b)
                    for (int a = 0; a < 2; ++a) {
                        const double corner_weight = wx[a] * wy[b];
                        if (corner_weight <= 0.0) continue;
                        const std::size_t q = std::size_t(js[b] * step) * std::size_t(w) + std::size_t(is[a] * step);
                        if (g.object[q] != g.object[p] || std::abs(g.points[q].z - z) > kSameSurfaceDepth * z) continue;
                        sum += corner_weight * lattice[std::size_t(js[b]) * std::size_t(lattice_w) + std::size_t(is[a])];
                        weight += corner_weight;
                    }
                const double light = weight > 0.0 ? sum / weight : gathered_at(tracer, g, p, projector, reference2);
                g.indirect[p] = float(std::min(1.0, light / (kGrooveIndirectShare * double(g.projector_cosine[p]))));
            }
        }
    });
}

}  // namespace tarnsim::scene
