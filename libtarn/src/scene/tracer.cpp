/*
 * Ray tests against the scene's built-in cell (plane with markers, calibration board, boxes,
 * spheres, cylinders) and the user's mesh objects, all in one chosen frame. The constructor turns
 * every surface into frame-space arrays with precomputed bounds. nearest() then walks them in a
 * fixed order, passing the best t so far as each test's upper limit so only nearer hits replace
 * it, and hands the objects to their instance structure in the scene's frame. blocked() reuses the
 * same tests and returns at the first hit inside a segment. reflectance(), gloss() and object_id()
 * read a Hit's surface and index back into these arrays, so a Hit only means something to the
 * tracer that made it.
 */
#include "scene/tracer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnsim::scene {
namespace {

// The ray misses a bounding sphere of squared radius r2 around c.
inline bool misses_bound(const Vec3& o, const Vec3& d, const Vec3& c, double r2) {
    const Vec3 oc = c - o;
    const double along = dot(oc, d);
    // Compares the squared distance from c to the ray's line, |oc|² − (oc·d)²/|d|², with r2, with
    // both sides multiplied by |d|² to avoid dividing. It tests the whole line, so true means a
    // certain miss and false only a possible hit.
    return dot(oc, oc) * dot(d, d) - along * along > r2 * dot(d, d);
}

// Intersects the infinite plane normal·x = offset; t may have any sign and callers check its
// range. Only a ray parallel to the plane fails.
inline bool hit_flat(const Vec3& normal, double offset, const Vec3& o, const Vec3& d, double& t) {
    const double denominator = dot(normal, d);
    if (denominator == 0.0) return false;
    t = (offset - dot(normal, o)) / denominator;
    return true;
}

// Slab test in the box's frame; the normal is in that frame too.
bool hit_box(const Vec3& o, const Vec3& d, const Vec3& half, double t_min, double t_max, double& t, Vec3& normal) {
    const double os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, hs[3] = {half.x, half.y, half.z};
    // enter becomes the latest slab entry and leave the earliest slab exit; the ±1e300 starts let
    // any real slab replace them.
    double enter = -1e300, leave = 1e300;
    int enter_axis = 0, leave_axis = 0;
    double enter_sign = 0.0, leave_sign = 0.0;
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to a slab never crosses it, so it can hit only if the origin already lies
        // within that slab.
        if (ds[a] == 0.0) {
            if (std::abs(os[a]) > hs[a]) return false;
            continue;
        }
        const double inverse = 1.0 / ds[a];
        double t0 = (-hs[a] - os[a]) * inverse, t1 = (hs[a] - os[a]) * inverse;
        // Entering through the -half face when moving in +a.
        double s0 = -1.0, s1 = 1.0;
        // For negative ds[a], t0 is the +half face, so the times and their outward face signs swap
        // together.
        if (t0 > t1) std::swap(t0, t1), std::swap(s0, s1);
        if (t0 > enter) enter = t0, enter_axis = a, enter_sign = s0;
        if (t1 < leave) leave = t1, leave_axis = a, leave_sign = s1;
    }
    // Slab intervals that do not overlap mean the ray misses the box.
    if (enter > leave) return false;
    int axis;
    double sign;
    // Uses the entry face when it lies past t_min; otherwise the origin is inside the box, or the
    // entry is too near, and the exit face is the hit.
    if (enter > t_min) {
        t = enter, axis = enter_axis, sign = enter_sign;
    } else if (leave > t_min) {
        t = leave, axis = leave_axis, sign = leave_sign;
    } else {
        return false;
    }
    // sign stays 0 only when no axis set enter or leave, i.e. a zero direction, which is rejected.
    // The normal is the outward face normal, e.g. entering through the −x face gives (−1, 0, 0).
    if (t >= t_max || sign == 0.0) return false;
    normal = Vec3{};
    (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = sign;
    return true;
}

bool hit_sphere(const Vec3& o, const Vec3& d, const Vec3& c, double r2, double t_min, double t_max, double& t) {
    const Vec3 oc = o - c;
    const double a = dot(d, d), b = dot(oc, d), cc = dot(oc, oc) - r2;
    const double discriminant = b * b - a * cc;
    if (discriminant < 0.0) return false;
    const double root = std::sqrt(discriminant);
    // The nearer root without cancellation, the other from the product.
    const double q = b > 0.0 ? -(b + root) : -(b - root);
    // Roots of a·t² + 2b·t + cc = 0 with b = oc·d: q/a and cc/q share the product cc/a. Example: o
    // = (0,0,−5), d = (0,0,1), centre 0, r2 = 1 give a = 1, b = −5, cc = 24, root 1, q = 6, so t0
    // = 6 and t1 = 4, swapped to 4 and 6. A zero q means one touching root.
    double t0 = q / a, t1 = q != 0.0 ? cc / q : t0;
    if (t0 > t1) std::swap(t0, t1);
    // Takes the near root unless it is not past t_min (origin inside the sphere), then the far
    // one.
    t = t0 > t_min ? t0 : t1;
    return t > t_min && t < t_max;
}

// Closed cylinder about the local z axis; the normal is local.
bool hit_cylinder(const Vec3& o, const Vec3& d, double radius, double half_length, double t_min, double t_max,
                  double& t, Vec3& normal) {
    bool found = false;
    // t starts at t_max and shrinks with each accepted root, so the side and cap tests together
    // keep only the nearest hit.
    t = t_max;
    const double a = d.x * d.x + d.y * d.y;
    // a is zero for a ray along the axis, which can only meet the caps.
    if (a > 0.0) {
        const double b = o.x * d.x + o.y * d.y, c = o.x * o.x + o.y * o.y - radius * radius;
        const double discriminant = b * b - a * c;
        if (discriminant >= 0.0) {
            const double root = std::sqrt(discriminant);
            const double q = b > 0.0 ? -(b + root) : -(b - root);
            // Same stable quadratic as hit_sphere but in x and y only. A root counts only where
            // the point's z lies within the length, and the side normal is the radial offset
            // divided by the radius.
            const double roots[2] = {q / a, q != 0.0 ? c / q : q / a};
            for (double r : roots) {
                if (r <= t_min || r >= t) continue;
                const Vec3 p = o + d * r;
                if (std::abs(p.z) > half_length) continue;
                t = r, normal = {p.x / radius, p.y / radius, 0.0}, found = true;
            }
        }
    }
    // A ray with no z motion never meets a cap plane; otherwise a cap hit must fall inside the
    // disc of the radius.
    if (d.z != 0.0) {
        for (double cap : {-half_length, half_length}) {
            const double r = (cap - o.z) / d.z;
            if (r <= t_min || r >= t) continue;
            const Vec3 p = o + d * r;
            if (p.x * p.x + p.y * p.y > radius * radius) continue;
            t = r, normal = {0.0, 0.0, cap > 0.0 ? 1.0 : -1.0}, found = true;
        }
    }
    return found;
}

// Rotations are orthonormal, so the transpose takes frame vectors into a solid's local axes;
// callers rotate o − centre and d separately, so d gets no translation.
inline Vec3 to_local(const Mat3& rotation, const Vec3& v) {
    // rotationᵀ · v
    return {rotation.m[0][0] * v.x + rotation.m[1][0] * v.y + rotation.m[2][0] * v.z,
            rotation.m[0][1] * v.x + rotation.m[1][1] * v.y + rotation.m[2][1] * v.z,
            rotation.m[0][2] * v.x + rotation.m[1][2] * v.y + rotation.m[2][2] * v.z};
}

// Offsets of the 4×4 supersamples within a pixel.
constexpr double kSubsample[4] = {-0.375, -0.125, 0.125, 0.375};

}  // namespace

SceneTracer::SceneTracer(const Scene& scene, const Pose& world_from_frame) {
    // frame_plane maps the plane's local coordinates into the query frame. The board and every
    // solid are posed relative to the plane, so each is composed with it below.
    const Pose frame_from_world = world_from_frame.inverse();
    const Pose frame_plane = frame_from_world * world_from_plane(scene);
    // A Flat keeps local x and y as texture axes and local z as the normal, with offset
    // precomputed so hit_flat needs no origin subtraction.
    auto flat = [](const Pose& frame_from_local) {
        Flat f;
        f.origin = frame_from_local.translation;
        f.ex = frame_from_local.rotation.column(0);
        f.ey = frame_from_local.rotation.column(1);
        f.normal = frame_from_local.rotation.column(2);
        f.offset = dot(f.normal, f.origin);
        return f;
    };
    plane_ = flat(frame_plane);
    plane_present_ = scene.plane_present;
    plane_colour_ = scene.plane_colour;
    marker_white_ = scene.marker_white;
    marker_black_ = scene.marker_black;
    for (const MarkerPlacement& m : scene.markers) {
        Marker marker;
        marker.x = m.x;
        marker.y = m.y;
        marker.cos_turn = std::cos(m.rotation);
        marker.sin_turn = std::sin(m.rotation);
        marker.pattern = make_marker_pattern(m.code, scene.marker_type, scene.marker_radius);
        // The half-diagonal of the pattern's square: the farthest any corner lies from the centre
        // along either plane axis, at any rotation.
        marker.reach = marker.pattern.half_extent * std::sqrt(2.0);
        markers_.push_back(marker);
    }

    const CalibrationBoard& b = scene.board;
    board_present_ = b.present;
    board_ = flat(frame_plane * b.plane_from_board);
    board_half_w_ = 0.5 * b.width;
    board_half_h_ = 0.5 * b.height;
    board_spacing_ = b.spacing;
    board_radius_ = 0.5 * b.circle_diameter;
    board_white_ = b.white;
    board_dark_ = b.dark;
    board_columns_ = b.columns;
    board_rows_ = b.rows;

    for (const BoxSolid& s : scene.boxes) {
        const Pose p = frame_plane * s.plane_from_box;
        // bound2 is the squared half-diagonal, i.e. the circumscribed sphere, widened by 0.01 % as
        // a margin for rounding in misses_bound.
        boxes_.push_back({p.rotation, p.translation, s.half_size, dot(s.half_size, s.half_size) * 1.0001, s.colour});
    }
    for (const SphereSolid& s : scene.spheres)
        spheres_.push_back({frame_plane.apply(s.centre), s.radius * s.radius, s.colour, s.specular, s.shininess});
    for (const CylinderSolid& s : scene.cylinders) {
        const Pose p = frame_plane * s.plane_from_cylinder;
        // A cylinder's circumscribed sphere has squared radius r² + half_length², with the same
        // margin as the boxes.
        const double bound2 = (s.radius * s.radius + s.half_length * s.half_length) * 1.0001;
        cylinders_.push_back({p.rotation, p.translation, s.radius, s.half_length, bound2, s.colour});
    }
    // An empty object set is treated as none, so has_objects() is false and no mesh query runs.
    // scene_from_frame_ is only set and used together with objects_.
    if (scene.objects && !scene.objects->list().empty()) {
        objects_ = scene.objects;
        scene_from_frame_ = scene.world_from_scene.inverse() * world_from_frame;
    }
}

bool SceneTracer::nearest(const Vec3& o, const Vec3& d, double t_min, double t_max, Hit& hit,
                          const meshes::MeshHit* objects_hit) const {
    // best starts at t_max and each later test gets it as its upper limit, so a surface replaces
    // the current one only when strictly nearer. Plane and board keep index −1.
    double best = t_max;
    Vec3 normal;
    Surface surface = Surface::None;
    int index = -1;
    double t;
    if (plane_present_ && hit_flat(plane_.normal, plane_.offset, o, d, t) && t > t_min && t < best)
        best = t, normal = plane_.normal, surface = Surface::Plane;
    if (board_present_ && hit_flat(board_.normal, board_.offset, o, d, t) && t > t_min && t < best) {
        const Vec3 local = o + d * t - board_.origin;
        // The board is a rectangle on its plane. A hit counts only where its offset from the board
        // origin lies within the half width along ex and the half height along ey.
        if (std::abs(dot(local, board_.ex)) <= board_half_w_ && std::abs(dot(local, board_.ey)) <= board_half_h_)
            best = t, normal = board_.normal, surface = Surface::Board;
    }
    Vec3 local_normal;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const Box& b = boxes_[i];
        // A cheap sphere cull runs before the slab test. The ray goes into the box's axes, and the
        // local normal comes back by the rotation.
        if (misses_bound(o, d, b.centre, b.bound2)) continue;
        if (hit_box(to_local(b.rotation, o - b.centre), to_local(b.rotation, d), b.half, t_min, best, t, local_normal))
            best = t, normal = b.rotation * local_normal, surface = Surface::Box, index = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < spheres_.size(); ++i) {
        const Sphere& s = spheres_[i];
        if (hit_sphere(o, d, s.centre, s.radius2, t_min, best, t)) {
            best = t, surface = Surface::Sphere, index = static_cast<int>(i);
            // The outward radius at the hit, normalised; it is flipped below if the origin is
            // inside.
            normal = normalized(o + d * t - s.centre);
        }
    }
    for (std::size_t i = 0; i < cylinders_.size(); ++i) {
        const Cylinder& c = cylinders_[i];
        if (misses_bound(o, d, c.centre, c.bound2)) continue;
        if (hit_cylinder(to_local(c.rotation, o - c.centre), to_local(c.rotation, d), c.radius, c.half_length, t_min,
                         best, t, local_normal))
            best = t, normal = c.rotation * local_normal, surface = Surface::Cylinder, index = static_cast<int>(i);
    }
    if (objects_) {
        // A rigid move keeps t: the direction goes unnormalised.
        const Vec3 so = scene_from_frame_.apply(o), sd = scene_from_frame_.rotate(d);
        const double origin[3] = {so.x, so.y, so.z}, direction[3] = {sd.x, sd.y, sd.z};
        meshes::MeshHit mesh_hit;
        // A precomputed hit is used only if it lies within (t_min, best); otherwise found is false
        // and the copied mesh_hit is ignored.
        const bool found = objects_hit ? objects_hit->placement >= 0 && objects_hit->t > t_min && objects_hit->t < best
                                       : objects_->instances().nearest(origin, direction, t_min, best, mesh_hit);
        if (objects_hit) mesh_hit = *objects_hit;
        if (found) {
            best = mesh_hit.t, surface = Surface::Mesh, index = mesh_hit.placement;
            // Back into the frame: the scene-from-frame rotation transposed.
            normal = transpose(scene_from_frame_.rotation) * Vec3{mesh_hit.normal[0], mesh_hit.normal[1], mesh_hit.normal[2]};
        }
    }
    if (surface == Surface::None) return false;
    hit.t = best;
    // The normal is turned to face the ray's origin, e.g. a box's outward normal is negated when
    // the ray leaves the box from inside.
    hit.normal = dot(normal, d) > 0.0 ? -normal : normal;
    hit.surface = surface;
    hit.index = index;
    return true;
}

void SceneTracer::nearest_objects(const Vec3& o, const Vec3* directions, int count, meshes::MeshHit* hits) const {
    if (!objects_) {
        // Without objects, every ray reports placement −1, which nearest() reads as no hit.
        for (int i = 0; i < count; ++i) hits[i].placement = -1;
        return;
    }
    const Vec3 so = scene_from_frame_.apply(o);
    const double origin[3] = {so.x, so.y, so.z};
    // The array is sized for one packet, so count must not exceed kPacket.
    double scene_directions[meshes::MeshInstances::kPacket][3];
    for (int i = 0; i < count; ++i) {
        const Vec3 sd = scene_from_frame_.rotate(directions[i]);
        scene_directions[i][0] = sd.x, scene_directions[i][1] = sd.y, scene_directions[i][2] = sd.z;
    }
    // The full range from 0 to infinity is traced, matching what nearest() expects of objects_hit.
    objects_->instances().nearest_packet(origin, scene_directions, count, 0.0, std::numeric_limits<double>::infinity(),
                                         hits);
}

bool SceneTracer::blocked(const Vec3& from, const Vec3& to) const {
    // With d = to − from, t in (0, 1) spans the segment, so both margins are fractions of its
    // length.
    const Vec3 d = to - from;
    // The relative margin keeps the starting surface from shadowing itself.
    const double t_min = 1e-7, t_max = 1.0 - 1e-7;
    double t;
    // A flat surface can only block when the ends lie on different sides.
    auto crosses = [&](const Flat& f) {
        // The strict inequality means an end lying on the flat (signed distance 0) is not blocked
        // by it. When the ends straddle it, hit_flat also sets t, which the board test below
        // reads.
        return (dot(f.normal, from) - f.offset) * (dot(f.normal, to) - f.offset) < 0.0 &&
               hit_flat(f.normal, f.offset, from, d, t) && t > t_min && t < t_max;
    };
    if (plane_present_ && crosses(plane_)) return true;
    if (board_present_ && crosses(board_)) {
        const Vec3 local = from + d * t - board_.origin;
        if (std::abs(dot(local, board_.ex)) <= board_half_w_ && std::abs(dot(local, board_.ey)) <= board_half_h_)
            return true;
    }
    Vec3 normal;
    // Any single hit is enough, so the tests return at the first one and their order does not
    // change the answer.
    for (const Box& b : boxes_)
        if (!misses_bound(from, d, b.centre, b.bound2) &&
            hit_box(to_local(b.rotation, from - b.centre), to_local(b.rotation, d), b.half, t_min, t_max, t, normal))
            return true;
    for (const Sphere& s : spheres_)
        if (hit_sphere(from, d, s.centre, s.radius2, t_min, t_max, t)) return true;
    for (const Cylinder& c : cylinders_)
        if (!misses_bound(from, d, c.centre, c.bound2) &&
            hit_cylinder(to_local(c.rotation, from - c.centre), to_local(c.rotation, d), c.radius, c.half_length,
                         t_min, t_max, t, normal))
            return true;
    if (objects_) {
        // Both ends move rigidly into the scene's frame, where the instance structure is traced.
        const Vec3 a = scene_from_frame_.apply(from), b = scene_from_frame_.apply(to);
        const double start[3] = {a.x, a.y, a.z}, end[3] = {b.x, b.y, b.z};
        if (objects_->instances().blocked(start, end)) return true;
    }
    return false;
}

Colour SceneTracer::reflectance(const Hit& hit, const Vec3& p, const Vec3& dp_du, const Vec3& dp_dv) const {
    switch (hit.surface) {
        case Surface::Plane: {
            const Vec3 q = p - plane_.origin;
            // The point and both footprint vectors are projected onto the flat's ex and ey axes to
            // give texture coordinates.
            return plane_reflectance(dot(q, plane_.ex), dot(q, plane_.ey), dot(dp_du, plane_.ex), dot(dp_du, plane_.ey),
                                     dot(dp_dv, plane_.ex), dot(dp_dv, plane_.ey));
        }
        case Surface::Board: {
            const Vec3 q = p - board_.origin;
            return board_reflectance(dot(q, board_.ex), dot(q, board_.ey), dot(dp_du, board_.ex), dot(dp_du, board_.ey),
                                     dot(dp_dv, board_.ex), dot(dp_dv, board_.ey));
        }
        case Surface::Box: return boxes_[static_cast<std::size_t>(hit.index)].colour;
        case Surface::Sphere: return spheres_[static_cast<std::size_t>(hit.index)].colour;
        case Surface::Cylinder: return cylinders_[static_cast<std::size_t>(hit.index)].colour;
        // A mesh hit's index is its placement, which is the object's index in the list.
        case Surface::Mesh: return objects_->list()[static_cast<std::size_t>(hit.index)].material.albedo;
        case Surface::None: break;
    }
    // Surface::None yields a default Colour.
    return {};
}

void SceneTracer::gloss(const Hit& hit, double& specular, double& shininess) const {
    // Everything but spheres and mesh objects is matte, so both outputs stay 0.
    specular = shininess = 0.0;
    if (hit.surface == Surface::Mesh) {
        const Material& material = objects_->list()[static_cast<std::size_t>(hit.index)].material;
        specular = material.specular, shininess = material.shininess;
        return;
    }
    if (hit.surface != Surface::Sphere) return;
    const Sphere& s = spheres_[static_cast<std::size_t>(hit.index)];
    specular = s.specular, shininess = s.shininess;
}

int SceneTracer::object_id(const Hit& hit) const {
    return hit.surface == Surface::Mesh ? objects_->list()[static_cast<std::size_t>(hit.index)].id : 0;
}

Colour SceneTracer::plane_reflectance(double s, double t, double s_u, double t_u, double s_v, double t_v) const {
    // Bounds how far the pixel reaches from its centre.
    const double coarse_reach = 0.5 * (std::abs(s_u) + std::abs(t_u) + std::abs(s_v) + std::abs(t_v));
    for (const Marker& m : markers_) {
        const double ds = s - m.x, dt = t - m.y;
        // This is a per-axis reject: the marker is skipped unless the point lies within its reach
        // plus the footprint's half extent. The first marker that passes decides the result, even
        // where the point falls on its background.
        if (std::abs(ds) > m.reach + coarse_reach || std::abs(dt) > m.reach + coarse_reach) continue;
        // The mean half length of the two footprint vectors, used to decide whether the pixel sees
        // one texel or an edge.
        const double reach = 0.5 * (std::sqrt(s_u * s_u + t_u * t_u) + std::sqrt(s_v * s_v + t_v * t_v));
        // Into the marker's frame: its +x is (cos, -sin) on the plane.
        const double c = m.cos_turn, sn = m.sin_turn;
        auto local_x = [&](double a, double b) { return a * c - b * sn; };
        auto local_y = [&](double a, double b) { return a * sn + b * c; };
        // The same linear rotation turns the offset and both footprint vectors into marker
        // coordinates.
        const double x = local_x(ds, dt), y = local_y(ds, dt);
        const double x_u = local_x(s_u, t_u), y_u = local_y(s_u, t_u);
        const double x_v = local_x(s_v, t_v), y_v = local_y(s_v, t_v);
        auto value = [&](Texel texel) {
            // −1 marks a texel that is neither white nor black; it is drawn in the plane's colour.
            return texel == Texel::White ? marker_white_ : texel == Texel::Black ? marker_black_ : -1.0;
        };
        // When the pattern reports a uniform area around the point wider than reach, one lookup
        // stands for the pixel. Otherwise 16 samples on a 4×4 grid across the footprint are
        // averaged, and background samples add the plane's colour per channel.
        if (marker_uniform_radius(m.pattern, x, y) > reach) {
            const double v = value(marker_texel(m.pattern, x, y));
            return v < 0.0 ? plane_colour_ : grey_colour(v);
        }
        Colour sum;
        for (double a : kSubsample)
            for (double b : kSubsample) {
                const double v = value(marker_texel(m.pattern, x + a * x_u + b * x_v, y + a * y_u + b * y_v));
                if (v < 0.0) {
                    sum.b += plane_colour_.b, sum.g += plane_colour_.g, sum.r += plane_colour_.r;
                } else {
                    sum.b += v, sum.g += v, sum.r += v;
                }
            }
        return {sum.b / 16.0, sum.g / 16.0, sum.r / 16.0};
    }
    return plane_colour_;
}

double SceneTracer::board_value(double s, double t) const {
    // Rounds to the nearest circle centre on a grid centred on the board origin, then clamps to
    // the grid so points past its edge test against the outer circles. Example: 5 columns, spacing
    // 10, s = 12 gives 1.2 + 2 = 3.2, so column 3, with centre (3 − 2)·10 = 10 and ds = 2.
    const double fc = std::round(s / board_spacing_ + 0.5 * (board_columns_ - 1));
    const double fr = std::round(t / board_spacing_ + 0.5 * (board_rows_ - 1));
    const double column = std::clamp(fc, 0.0, static_cast<double>(board_columns_ - 1));
    const double row = std::clamp(fr, 0.0, static_cast<double>(board_rows_ - 1));
    const double ds = s - (column - 0.5 * (board_columns_ - 1)) * board_spacing_;
    const double dt = t - (row - 0.5 * (board_rows_ - 1)) * board_spacing_;
    return ds * ds + dt * dt <= board_radius_ * board_radius_ ? board_dark_ : board_white_;
}

Colour SceneTracer::board_reflectance(double s, double t, double s_u, double t_u, double s_v, double t_v) const {
    const double reach = 0.5 * (std::sqrt(s_u * s_u + t_u * t_u) + std::sqrt(s_v * s_v + t_v * t_v));
    const double fc = std::clamp(std::round(s / board_spacing_ + 0.5 * (board_columns_ - 1)), 0.0,
                                 static_cast<double>(board_columns_ - 1));
    const double fr = std::clamp(std::round(t / board_spacing_ + 0.5 * (board_rows_ - 1)), 0.0,
                                 static_cast<double>(board_rows_ - 1));
    const double ds = s - (fc - 0.5 * (board_columns_ - 1)) * board_spacing_;
    const double dt = t - (fr - 0.5 * (board_rows_ - 1)) * board_spacing_;
    // Only a pixel whose footprint may reach a circle's rim is supersampled: if the distance to
    // the nearest centre differs from the radius by more than reach, one value covers the pixel.
    // Each sample finds its own nearest circle through board_value().
    if (std::abs(std::sqrt(ds * ds + dt * dt) - board_radius_) > reach) return grey_colour(board_value(s, t));
    double sum = 0.0;
    for (double a : kSubsample)
        for (double b : kSubsample) sum += board_value(s + a * s_u + b * s_v, t + a * t_u + b * t_v);
    return grey_colour(sum / 16.0);
}

}  // namespace tarnsim::scene
