#include "scene/scene.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "scene/markers.h"
#include "scene/scene_objects.h"

namespace tarnsim::scene {

Pose scene_from_plane(const Scene& scene) { return translation_pose({0.0, 0.0, scene.working_distance}); }

Pose world_from_plane(const Scene& scene) { return scene.world_from_scene * scene_from_plane(scene); }

namespace {

// Codes with a balanced ring (a third to two thirds of the sectors white)
// keep the ring visible, spread over the valid ones so neighbours differ in
// many bits.
std::vector<int> pick_codes(int n, int count) {
    std::vector<int> balanced;
    for (int code : valid_codes(n)) {
        const int ones = static_cast<int>(std::bitset<32>(static_cast<unsigned>(code)).count());
        if (3 * ones >= n && 3 * ones <= 2 * n) balanced.push_back(code);
    }
    std::vector<int> picked;
    if (balanced.empty()) return picked;
    const std::size_t total = balanced.size();
    for (int i = 0; i < count; ++i) picked.push_back(balanced[(total * (2 * i + 1)) / (2 * count) % total]);
    return picked;
}

}  // namespace

Scene default_scene(double working_distance) {
    Scene scene;
    scene.working_distance = working_distance;

    // Laid out for 800 mm; across the plane positions grow with the distance,
    // so the layout keeps its place in the images, and sizes in steps of two.
    const double spread = working_distance / 800.0;
    const double size = std::exp2(std::trunc(std::log2(std::max(spread, 1e-3))));
    scene.size_scale = size;
    scene.marker_radius *= size;
    // Centred on what both cameras see rather than on the left camera's axis.
    const double mid = 25.0;

    // Border positions inside what both cameras see.
    const double xs[] = {-270.0, -90.0, 90.0, 270.0};
    std::vector<std::pair<double, double>> spots;
    for (double x : xs) spots.push_back({mid + x * spread, -235.0 * spread});
    for (double x : xs) spots.push_back({mid + x * spread, 235.0 * spread});
    // The sides a little low, clear of the board at short distances.
    spots.push_back({mid - 275.0 * spread, 40.0 * spread});
    spots.push_back({mid + 275.0 * spread, 40.0 * spread});
    const std::vector<int> codes = pick_codes(scene.marker_type.N, static_cast<int>(spots.size()));
    for (std::size_t i = 0; i < spots.size() && i < codes.size(); ++i) {
        // Varied turns, so nothing relies on markers being upright.
        const double rotation = radians(37.0 * static_cast<double>(i));
        scene.markers.push_back({spots[i].first, spots[i].second, rotation, codes[i]});
    }

    // Tilted a little; its corner nearest the plane stays 2 mm above it.
    CalibrationBoard& board = scene.board;
    board.spacing *= size;
    board.circle_diameter *= size;
    board.width *= size;
    board.height *= size;
    board.plane_from_board.rotation = rotation_x(radians(3.0)) * rotation_y(radians(-2.0));
    double deepest = -1e300;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2) {
            const Vec3 corner{sx * 0.5 * board.width, sy * 0.5 * board.height, 0.0};
            deepest = std::max(deepest, board.plane_from_board.rotate(corner).z);
        }
    board.plane_from_board.translation = {mid - 160.0 * spread, -80.0 * spread, -2.0 - deepest};

    const Colour red{0.15, 0.2, 0.75}, green{0.2, 0.65, 0.25};
    scene.boxes.push_back({{Mat3{}, {mid + 30.0 * spread, -110.0 * spread, -30.0 * size}},
                           Vec3{45.0, 35.0, 30.0} * size, red});
    const Pose turned{rotation_z(radians(30.0)), {mid + 130.0 * spread, 30.0 * spread, -35.0 * size}};
    scene.boxes.push_back({turned, Vec3{40.0, 30.0, 35.0} * size, green});
    // Glazed: a highlight where it mirrors the projector into the cameras.
    const Colour blue{0.75, 0.35, 0.15};
    scene.spheres.push_back({{mid - 150.0 * spread, 110.0 * spread, -45.0 * size}, 45.0 * size, blue, 2.5, 400.0});
    // Lying on its side: axis in the plane, turned 20° from +x.
    const Mat3 lying = rotation_z(radians(20.0)) * rotation_y(radians(90.0));
    const Colour yellow{0.15, 0.7, 0.8};
    scene.cylinders.push_back(
        {{lying, {mid + 30.0 * spread, 125.0 * spread, -25.0 * size}}, 25.0 * size, 55.0 * size, yellow});

    // The groove: two thin walls at 45 degrees meeting in a crease on the plane.
    Groove& groove = scene.groove;
    groove.present = true;
    groove.plane_from_groove = translation_pose({mid + 185.0 * spread, -115.0 * spread, 0.0});
    groove.half_width = 40.0 * size;
    groove.depth = 40.0 * size;
    groove.half_length = 55.0 * size;
    const double wall_half = 0.5 * std::hypot(groove.half_width, groove.depth);
    const Colour white = grey_colour(0.8);
    for (int side = -1; side <= 1; side += 2) {
        const Vec3 centre{side * 0.5 * groove.half_width, 0.0, -0.5 * groove.depth};
        const Mat3 tilt = rotation_y(radians(side * 45.0));
        // The walls' inner faces meet at the crease; 1 mm thick.
        const Vec3 inward = tilt * Vec3{0.0, 0.0, 1.0};
        scene.boxes.push_back({groove.plane_from_groove * Pose{tilt, centre + inward * (0.5 * size)},
                               Vec3{wall_half, groove.half_length, 0.5 * size}, white});
    }
    return scene;
}

SceneTruth ground_truth(const Scene& scene) {
    SceneTruth truth;
    const Pose world_plane = world_from_plane(scene);
    for (const MarkerPlacement& m : scene.markers) {
        MarkerTruth t;
        t.code = m.code;
        t.centre = world_plane.apply({m.x, m.y, 0.0});
        t.normal = world_plane.rotate({0.0, 0.0, -1.0});
        t.x_axis = world_plane.rotate({std::cos(m.rotation), -std::sin(m.rotation), 0.0});
        truth.markers.push_back(t);
    }
    if (scene.board.present) {
        const CalibrationBoard& b = scene.board;
        truth.world_from_board = world_plane * b.plane_from_board;
        for (int row = 0; row < b.rows; ++row)
            for (int column = 0; column < b.columns; ++column) {
                const Vec3 local{(column - 0.5 * (b.columns - 1)) * b.spacing,
                                 (row - 0.5 * (b.rows - 1)) * b.spacing, 0.0};
                truth.grid.push_back({row, column, truth.world_from_board.apply(local)});
            }
    }
    return truth;
}

namespace {

void append_pose(const Pose& pose, std::vector<double>& key) {
    for (const auto& row : pose.rotation.m) key.insert(key.end(), row, row + 3);
    key.insert(key.end(), {pose.translation.x, pose.translation.y, pose.translation.z});
}

void append_colour(const Colour& c, std::vector<double>& key) { key.insert(key.end(), {c.b, c.g, c.r}); }

}  // namespace

void append_key(const Scene& scene, std::vector<double>& key) {
    key.insert(key.end(), {scene.working_distance, double(scene.plane_present), scene.size_scale, scene.marker_radius, scene.marker_white, scene.marker_black,
                           scene.ambient, double(scene.marker_type.N), scene.marker_type.r1_to_r0_ratio,
                           scene.marker_type.r2_to_r0_ratio});
    append_colour(scene.plane_colour, key);
    append_pose(scene.world_from_scene, key);
    // Counts first, so lists of different lengths never line up.
    key.insert(key.end(), {double(scene.markers.size()), double(scene.boxes.size()), double(scene.spheres.size()),
                           double(scene.cylinders.size())});
    for (const MarkerPlacement& m : scene.markers) key.insert(key.end(), {m.x, m.y, m.rotation, double(m.code)});
    const CalibrationBoard& b = scene.board;
    key.insert(key.end(), {double(b.present), double(b.columns), double(b.rows), b.spacing, b.circle_diameter, b.width,
                           b.height, b.white, b.dark});
    append_pose(b.plane_from_board, key);
    for (const BoxSolid& s : scene.boxes) {
        append_pose(s.plane_from_box, key);
        key.insert(key.end(), {s.half_size.x, s.half_size.y, s.half_size.z});
        append_colour(s.colour, key);
    }
    for (const SphereSolid& s : scene.spheres) {
        key.insert(key.end(), {s.centre.x, s.centre.y, s.centre.z, s.radius, s.specular, s.shininess});
        append_colour(s.colour, key);
    }
    for (const CylinderSolid& s : scene.cylinders) {
        append_pose(s.plane_from_cylinder, key);
        key.insert(key.end(), {s.radius, s.half_length});
        append_colour(s.colour, key);
    }
    const Groove& g = scene.groove;
    key.insert(key.end(), {double(g.present), g.half_width, g.depth, g.half_length});
    append_pose(g.plane_from_groove, key);
    // A mesh by its serial: equal serials are the same triangles.
    key.push_back(scene.objects ? double(scene.objects->list().size()) : 0.0);
    if (!scene.objects) return;
    for (const SceneObject& o : scene.objects->list()) {
        key.insert(key.end(), {double(o.id), double(o.shape->serial()), o.scale, o.material.specular, o.material.shininess});
        append_colour(o.material.albedo, key);
        append_pose(o.scene_from_object, key);
    }
}

}  // namespace tarnsim::scene
