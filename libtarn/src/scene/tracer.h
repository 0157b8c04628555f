// Ray queries against a scene: the scene is converted once into plain data in
// the caller's frame (the renderer uses the camera's), after which each query
// is a few loops over arrays, without allocation or virtual calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/geometry.h"
#include "scene/markers.h"
#include "scene/scene.h"
#include "scene/scene_objects.h"

namespace tarnsim::scene {

enum class Surface : std::uint8_t { None = 0, Plane, Board, Box, Sphere, Cylinder, Mesh };

struct Hit {
    double t = 0.0;  // along the query's direction, in units of that vector
    Vec3 normal;     // unit, facing the ray's origin
    Surface surface = Surface::None;
    int index = -1;  // which box, sphere, cylinder or object (Scene::objects)
};

class SceneTracer {
public:
    // Queries and results are in the frame given by world_from_frame.
    SceneTracer(const Scene& scene, const Pose& world_from_frame);

    // Nearest surface at origin + t·direction with t_min < t < t_max;
    // `direction` need not be unit. `objects_hit`, when given, is the
    // objects' nearest hit along this ray from nearest_objects() (t_min 0,
    // no t_max), which is then not traced again.
    bool nearest(const Vec3& origin, const Vec3& direction, double t_min, double t_max, Hit& hit,
                 const meshes::MeshHit* objects_hit = nullptr) const;
    // The objects' nearest hits along up to meshes::MeshInstances::kPacket
    // rays from one origin, traced together (a row of pixels); placement -1
    // where a ray meets none.
    void nearest_objects(const Vec3& origin, const Vec3* directions, int count, meshes::MeshHit* hits) const;

    // Whether a surface lies strictly between two points (e.g. a surface
    // point and the projector).
    bool blocked(const Vec3& from, const Vec3& to) const;

    // Reflectance at `point` of the surface hit, box-filtered over the
    // pixel: dp_du and dp_dv are how the point moves per pixel column and row
    // (on the tangent plane). Texture edges inside the pixel are
    // supersampled 4×4; elsewhere one lookup is exact.
    Colour reflectance(const Hit& hit, const Vec3& point, const Vec3& dp_du, const Vec3& dp_dv) const;

    // The glossy part of the surface hit: strength and shininess (0, 0 for
    // a matte surface; SphereSolid, Material).
    void gloss(const Hit& hit, double& specular, double& shininess) const;

    // The id of the object hit (Scene::objects); 0 for the built-in cell.
    int object_id(const Hit& hit) const;
    bool has_objects() const { return objects_ != nullptr; }

private:
    struct Flat {
        Vec3 normal;  // unit, into the surface (the local z)
        double offset = 0.0;  // normal · x for points x on the surface
        Vec3 origin, ex, ey;
    };
    struct Marker {
        double x, y, cos_turn, sin_turn, reach;
        MarkerPattern pattern;
    };
    struct Box {
        Mat3 rotation;  // frame_from_local
        Vec3 centre, half;
        double bound2;
        Colour colour;
    };
    struct Sphere {
        Vec3 centre;
        double radius2;
        Colour colour;
        double specular, shininess;
    };
    struct Cylinder {
        Mat3 rotation;
        Vec3 centre;
        double radius, half_length, bound2;
        Colour colour;
    };

    Colour plane_reflectance(double s, double t, double s_u, double t_u, double s_v, double t_v) const;
    Colour board_reflectance(double s, double t, double s_u, double t_u, double s_v, double t_v) const;
    double board_value(double s, double t) const;

    Flat plane_;
    bool plane_present_;
    Colour plane_colour_;
    double marker_white_, marker_black_;
    std::vector<Marker> markers_;

    bool board_present_;
    Flat board_;
    double board_half_w_, board_half_h_, board_spacing_, board_radius_, board_white_, board_dark_;
    int board_columns_, board_rows_;

    std::vector<Box> boxes_;
    std::vector<Sphere> spheres_;
    std::vector<Cylinder> cylinders_;

    std::shared_ptr<const SceneObjects> objects_;  // null without objects
    Pose scene_from_frame_;  // the objects are traced in the scene's frame
};

}  // namespace tarnsim::scene
