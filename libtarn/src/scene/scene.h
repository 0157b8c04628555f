// What the virtual cameras look at: a grey base plane facing the device with
// coded markers printed around its border, a circle-grid calibration board,
// and a few solids standing on the plane.
//
// Frames: the scene frame sits where the device's left camera is when
// world_from_scene is the identity. Everything on or before the plane is
// placed in the plane frame: the scene frame moved by working_distance along
// z, so its origin lies on the plane on the left camera's axis and
// z = 0 is the plane's surface. Objects in front of the plane (towards the
// cameras) have negative z. Changing working_distance moves everything with
// the plane.
#pragma once

#include <memory>
#include <vector>

#include "Tarn/Records.h"
#include "scene/geometry.h"

namespace tarnsim::scene {

class SceneObjects;  // scene_objects.h

// Reflectance per channel, 0..1.
struct Colour {
    double b = 0.0;
    double g = 0.0;
    double r = 0.0;
    double grey() const { return 0.114 * b + 0.587 * g + 0.299 * r; }
};

inline Colour grey_colour(double value) { return {value, value, value}; }

struct MarkerPlacement {
    double x = 0.0;  // centre on the plane (plane frame)
    double y = 0.0;
    // Turns the marker's +x from the plane's +x towards the plane's -y
    // (counter-clockwise as the cameras see it), radians.
    double rotation = 0.0;
    int code = 0;  // a valid canonical code (markers.h)
};

// A flat board: white rectangle with dark circles in `rows` × `columns`,
// centred on the board frame's origin, columns along +x, rows along +y; the
// board's z points into it (away from the cameras).
struct CalibrationBoard {
    bool present = true;
    Pose plane_from_board;
    int columns = 7;
    int rows = 5;
    double spacing = 20.0;
    double circle_diameter = 10.0;
    double width = 160.0;
    double height = 120.0;
    double white = 0.88;
    double dark = 0.05;
};

struct BoxSolid {
    Pose plane_from_box;  // box centred on its frame's origin
    Vec3 half_size;
    Colour colour;
};

// Glossy solids add a mirror-like highlight (Blinn-Phong) to the diffuse
// light: `specular` is its strength at the mirror direction, relative to a
// white diffuse surface lit head-on, `shininess` how narrow it is.
struct SphereSolid {
    Vec3 centre;  // plane frame
    double radius = 0.0;
    Colour colour;
    double specular = 0.0;
    double shininess = 0.0;
};

// A closed cylinder about its frame's z axis, centred on the origin.
struct CylinderSolid {
    Pose plane_from_cylinder;
    double radius = 0.0;
    double half_length = 0.0;
    Colour colour;
};

// A V-shaped trough lying on the plane, open towards the cameras: two walls
// (entries of Scene::boxes) meeting in a crease along the groove frame's y
// axis. Its inside is a concave corner whose walls light each other, which
// biases a structured-light measurement near the crease.
struct Groove {
    bool present = false;
    Pose plane_from_groove;  // crease along y, on the plane; -z towards the cameras
    double half_width = 0.0;   // of the opening, across the crease
    double depth = 0.0;        // from the rims to the crease
    double half_length = 0.0;  // along the crease
};

struct Scene {
    double working_distance = 800.0;
    // The plane is there unless the built-in cell is left out (a scene of
    // one's own objects); its markers and solids are then left out too.
    bool plane_present = true;
    // Sizes of the layout relative to the one laid out for 800 mm (a power
    // of two, so the board's spacing stays a round number).
    double size_scale = 1.0;
    Colour plane_colour = grey_colour(0.6);

    Tarn::CodedCircleMarkerType marker_type;
    double marker_radius = 8.0;  // r0, mm
    double marker_white = 0.9;
    double marker_black = 0.04;
    std::vector<MarkerPlacement> markers;

    CalibrationBoard board;
    std::vector<BoxSolid> boxes;
    std::vector<SphereSolid> spheres;
    std::vector<CylinderSolid> cylinders;
    Groove groove;

    // Light that does not come from the projector, as a fraction of a fully
    // bright projector at normal incidence.
    double ambient = 0.1;

    // Moves the whole scene in the world (the left camera's frame).
    Pose world_from_scene;

    // The user's own objects, placed in the scene's frame; null: none.
    std::shared_ptr<const SceneObjects> objects;
};

Pose scene_from_plane(const Scene& scene);
Pose world_from_plane(const Scene& scene);

// The default layout: ten markers along the border, the board at the upper
// left, two boxes (one turned), a glossy sphere, a cylinder lying on its
// side and a groove at the upper right, none hiding a marker. Positions
// across the plane scale with the working distance; sizes (markers, board
// spacing, solids) with working_distance / 800 rounded towards 1 to a power
// of two, so the layout fills a like part of the images at any distance
// while the board keeps round measures (20 mm spacing from 401 to 1599 mm,
// 40 mm from 1600 to 3199 mm, 10 mm from 201 to 400 mm, ...). From 600 mm on, the left and right cameras of
// default_rig() see every marker's centre dot and code ring unobstructed.
Scene default_scene(double working_distance = 800.0);

struct MarkerTruth {
    int code = 0;
    Vec3 centre;  // world
    Vec3 normal;  // world, towards the cameras
    Vec3 x_axis;  // world, the marker's +x (sector 0 starts there)
};

struct GridCircleTruth {
    int row = 0;
    int column = 0;
    Vec3 centre;  // world
};

struct SceneTruth {
    std::vector<MarkerTruth> markers;
    std::vector<GridCircleTruth> grid;  // row by row; empty without a board
    Pose world_from_board;
};

SceneTruth ground_truth(const Scene& scene);

// Every value that shapes a rendering, appended to `key`: equal keys mean
// equal scenes, so renderings of one may be reused for the other.
void append_key(const Scene& scene, std::vector<double>& key);

}  // namespace tarnsim::scene
