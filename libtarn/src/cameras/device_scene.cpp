/*
 * Builds the scene a device looks at and the rig it looks with from one DeviceModel, so every
 * renderer starts from the same layout. scene_distance places the scene's plane, and cell_layout
 * and device_rig both build on it. seen_scene takes that layout, applies the cell's current state
 * and moves it into the device's frame through device_from_scene. cell_from_board reads the
 * board's pose back in the cell's frame.
 */
#include "cameras/device_scene.h"

namespace tarnsim::cameras {

double scene_distance(const DeviceModel& model) {
    // A positive scene_distance_mm wins; zero or negative falls back to the middle of the working
    // range, e.g. near 500 and far 1100 give 800.
    if (model.scene_distance_mm > 0.0) return model.scene_distance_mm;
    return 0.5 * (model.working_distance_near_mm + model.working_distance_far_mm);
}

scene::Scene cell_layout(const DeviceModel& model) { return scene::default_scene(scene_distance(model)); }

scene::DeviceRig device_rig(const DeviceModel& model) {
    scene::DeviceRig rig = scene::default_rig(model.width, model.height, 0, 0, scene_distance(model));
    if (!model.replay) return rig;
    // A replay device's cameras are the recorded ones.
    const replay::Recording& recording = model.replay->recording();
    scene::CameraModel* const slots[3] = {&rig.left, &rig.right, &rig.extra};
    // Only the slots the recording marks present replace a camera; the others keep the default
    // rig's.
    for (int slot = 0; slot < 3; ++slot)
        if (recording.present[slot]) *slots[slot] = recording.cameras[slot];
    return rig;
}

scene::Pose device_from_scene(const scene::Scene& layout, const scene::Pose& cell_from_device) {
    // Composes the inverse of the device's pose in the cell with the layout's own transform, so
    // scene points come out in device coordinates.
    return cell_from_device.inverse() * layout.world_from_scene;
}

// The layout's frame is the cell's (its world_from_scene is the identity
// until a device's pose is applied).
scene::Scene seen_scene(const scene::Scene& layout, const CellState& cell, const scene::Pose& cell_from_device) {
    scene::Scene seen = layout;
    if (!cell.builtin) {
        seen.plane_present = false;
        seen.markers.clear();
        seen.boxes.clear();
        seen.spheres.clear();
        seen.cylinders.clear();
        seen.groove.present = false;
        seen.board.present = false;
    }
    if (cell.cell_from_board) {
        seen.board.present = true;
        // The held board's pose is given in the cell's frame; the inverse of scene_from_plane
        // makes it relative to the plane, as plane_from_board is stored. The board shows even when
        // the built-in cell is off.
        seen.board.plane_from_board = scene::scene_from_plane(layout).inverse() * *cell.cell_from_board;
    }
    seen.objects = cell.objects;
    seen.world_from_scene = device_from_scene(layout, cell_from_device);
    return seen;
}

scene::Pose cell_from_board(const scene::Scene& layout, const CellState& cell) {
    return cell.cell_from_board ? *cell.cell_from_board
                                : layout.world_from_scene * scene::scene_from_plane(layout) * layout.board.plane_from_board;
}

}  // namespace tarnsim::cameras
