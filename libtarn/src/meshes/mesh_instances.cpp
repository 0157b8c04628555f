/*
 * Holds a top-level ray-tracing scene with one instance per placement and answers nearest-hit,
 * packet and occlusion queries on it. The constructor gets each placement's shape structure,
 * attaches it under the placement's transform with instance ID equal to the placement index, and
 * commits the scene; the destructor releases it. nearest and nearest_packet let the tracer find
 * the triangle in single precision. solve then maps the instance ID back to its placement and
 * recomputes the distance and normal in double from the triangle's plane. blocked traces an
 * occlusion ray over the segment, trimmed at both ends.
 */
#include "meshes/mesh_instances.h"

#include <cmath>
#include <limits>

#include "meshes/embree_device.h"

namespace tarnsim::meshes {
namespace {

// A shadow ray starts this share of its length away from its surface point:
// 0.016 mm at 800 mm, above the single-precision rounding of where it starts.
constexpr double kBlockedStartMargin = 2e-5;
// The ray stops just short of `to` (t = 1 - 1e-7), so a surface lying exactly at the target does
// not count as blocking it.
constexpr double kBlockedEndMargin = 1e-7;

// Applies the row-major 3 x 4 transform, rotation-scale then translation column, to a
// single-precision point, with the arithmetic done in double.
void transform_point(const double m[12], const float* p, double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// tnear is clamped to 0. A t_max at or beyond float's largest value becomes infinity. The all-ones
// mask lets the ray meet every geometry.
RTCRay make_ray(const double origin[3], const double direction[3], double t_min, double t_max) {
    RTCRay ray;
    ray.org_x = float(origin[0]), ray.org_y = float(origin[1]), ray.org_z = float(origin[2]);
    ray.dir_x = float(direction[0]), ray.dir_y = float(direction[1]), ray.dir_z = float(direction[2]);
    ray.tnear = float(std::max(0.0, t_min));
    ray.tfar = t_max < double(std::numeric_limits<float>::max()) ? float(t_max) : std::numeric_limits<float>::infinity();
    ray.time = 0.0f;
    ray.mask = 0xffffffffu;
    ray.id = 0;
    ray.flags = 0;
    return ray;
}

}  // namespace

MeshInstances::MeshInstances(std::vector<Placement> placements) : placements_(std::move(placements)) {
    RTCDevice device = embree_device();
    scene_ = rtcNewScene(device);
    throw_on_embree_error("making a scene");
    try {
        // The instance ID is the placement's index; nearest, nearest_packet and solve use it to
        // find the placement again.
        for (std::size_t i = 0; i < placements_.size(); ++i) {
            const Placement& placement = placements_[i];
            RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
            throw_on_embree_error("placing a mesh");
            // structure() builds the shape's own level on its first call and may throw; the catch
            // below releases the scene in that case.
            rtcSetGeometryInstancedScene(instance, placement.shape->structure());
            float transform[12];
            // The tracer gets the transform narrowed to float; solve keeps using the double copy
            // held in placements_.
            for (int k = 0; k < 12; ++k) transform[k] = float(placement.frame_from_mesh[k]);
            rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, transform);
            rtcCommitGeometry(instance);
            rtcAttachGeometryByID(scene_, instance, unsigned(i));
            rtcReleaseGeometry(instance);
        }
        rtcCommitScene(scene_);
        throw_on_embree_error("placing meshes");
    } catch (...) {
        rtcReleaseScene(scene_);
        throw;
    }
}

MeshInstances::~MeshInstances() { rtcReleaseScene(scene_); }

bool MeshInstances::nearest(const double origin[3], const double direction[3], double t_min, double t_max,
                            MeshHit& hit) const {
    if (placements_.empty()) return false;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit query;
    query.ray = make_ray(origin, direction, t_min, t_max);
    query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &context, &query);
    // A miss leaves geomID invalid; the instance-ID bound guards the index into placements_.
    if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID || query.hit.instID[0] >= placements_.size()) return false;
    // On a hit, the tracer has shortened tfar to the single-precision hit distance; solve uses it
    // as a fallback.
    solve(query.hit.instID[0], query.hit.primID, origin, direction, t_min, t_max, query.ray.tfar, hit);
    return true;
}

void MeshInstances::nearest_packet(const double origin[3], const double (*directions)[3], int count, double t_min,
                                   double t_max, MeshHit* hits) const {
    // Every output starts as a miss, so misses and the early return for empty input leave
    // placement -1.
    for (int i = 0; i < count; ++i) hits[i].placement = -1;
    if (placements_.empty() || count <= 0) return;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    // The coherent flag tells the tracer the rays run close together, as a row of pixels does.
    context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    alignas(64) RTCRayHit16 packet;
    // Active lanes are marked -1 and idle lanes 0; idle lanes still get ray 0's direction, so
    // every lane holds finite data.
    alignas(64) int valid[kPacket];
    for (int i = 0; i < kPacket; ++i) {
        const bool used = i < count;
        valid[i] = used ? -1 : 0;
        const RTCRay ray = make_ray(origin, used ? directions[i] : directions[0], t_min, t_max);
        packet.ray.org_x[i] = ray.org_x, packet.ray.org_y[i] = ray.org_y, packet.ray.org_z[i] = ray.org_z;
        packet.ray.dir_x[i] = ray.dir_x, packet.ray.dir_y[i] = ray.dir_y, packet.ray.dir_z[i] = ray.dir_z;
        packet.ray.tnear[i] = ray.tnear, packet.ray.tfar[i] = ray.tfar, packet.ray.time[i] = 0.0f;
        packet.ray.mask[i] = ray.mask, packet.ray.id[i] = unsigned(i), packet.ray.flags[i] = 0;
        packet.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
        packet.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
    }
    rtcIntersect16(valid, scene_, &context, &packet);
    // Only lanes below count that hit a valid instance are solved; the others keep placement -1.
    for (int i = 0; i < count; ++i)
        if (packet.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID && packet.hit.instID[0][i] < placements_.size())
            solve(packet.hit.instID[0][i], packet.hit.primID[i], origin, directions[i], t_min, t_max, packet.ray.tfar[i],
                  hits[i]);
}

void MeshInstances::solve(unsigned index, unsigned primitive, const double origin[3], const double direction[3],
                          double t_min, double t_max, float tracer_t, MeshHit& hit) const {
    const Placement& placement = placements_[index];
    const MeshShape& shape = *placement.shape;
    const std::uint32_t* corners = shape.triangles() + 3 * std::size_t(primitive);
    // The normal is taken in the mesh's own coordinates, where the tracer
    // met the triangle, and turned into the frame: a triangle far smaller
    // than its distance from the frame's origin collapses to a point once
    // moved there, in doubles too.
    const float* mesh_corners[3] = {shape.vertices() + 3 * std::size_t(corners[0]),
                                    shape.vertices() + 3 * std::size_t(corners[1]),
                                    shape.vertices() + 3 * std::size_t(corners[2])};
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = double(mesh_corners[1][k]) - double(mesh_corners[0][k]);
        e2[k] = double(mesh_corners[2][k]) - double(mesh_corners[0][k]);
    }
    // Cross product e1 × e2 in mesh coordinates, the triangle's unnormalised normal.
    const double own[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
    // A rotation times a positive scale turns a normal as it turns a direction.
    const double* m = placement.frame_from_mesh;
    double n[3];
    // Only the 3 x 3 linear part is applied, because a normal takes no translation.
    for (int r = 0; r < 3; ++r) n[r] = m[4 * r] * own[0] + m[4 * r + 1] * own[1] + m[4 * r + 2] * own[2];
    double a[3];
    // One corner moved into the frame, giving a point on the triangle's plane there.
    transform_point(m, mesh_corners[0], a);
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double facing = n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2];
    // The plane's own distance; the tracer's when the ray runs along it.
    double t = tracer_t;
    // t = n·(a - origin) / (n·direction). Example: for the plane z = 5 with n = (0, 0, 1), origin
    // 0 and direction (0, 0, 2), t = 5 / 2 = 2.5.
    if (length > 0.0 && facing != 0.0)
        t = (n[0] * (a[0] - origin[0]) + n[1] * (a[1] - origin[1]) + n[2] * (a[2] - origin[2])) / facing;
    // A plane solution outside (t_min, t_max), or a NaN, falls back to the tracer's distance.
    if (!(t > t_min && t < t_max)) t = tracer_t;
    hit.t = t;
    // A zero-area triangle gets a zero normal instead of a division by zero.
    for (int k = 0; k < 3; ++k) hit.normal[k] = length > 0.0 ? n[k] / length : 0.0;
    hit.placement = int(index);
}

bool MeshInstances::blocked(const double from[3], const double to[3]) const {
    if (placements_.empty()) return false;
    const double direction[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    // Parametrised over the segment, with t = 1 at `to`; the start margin is 2e-5 of the segment's
    // length.
    RTCRay ray = make_ray(from, direction, kBlockedStartMargin, 1.0 - kBlockedEndMargin);
    rtcOccluded1(scene_, &context, &ray);
    return ray.tfar < 0.0f;  // the tracer marks an occluded ray so
}

}  // namespace tarnsim::meshes
