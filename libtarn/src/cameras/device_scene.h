// What a device looks at and what it looks with: one place, so the virtual
// cameras and the simulator's external view render the same scene.
#pragma once

#include "devices/virtual_device.h"
#include "scene/camera_model.h"
#include "scene/scene.h"

namespace tarnsim::cameras {

// Where the scene's plane stands: the configured scene_distance, else the
// middle of the working range.
double scene_distance(const DeviceModel& model);
// The scene laid out in the cell's frame.
scene::Scene cell_layout(const DeviceModel& model);
// The device's cameras and projector, in the device's frame (a replay
// device's cameras: the recording's).
scene::DeviceRig device_rig(const DeviceModel& model);
// The layout's world_from_scene for a device standing at cell_from_device:
// the scene as the device sees it.
scene::Pose device_from_scene(const scene::Scene& layout, const scene::Pose& cell_from_device);
// The scene a device standing at cell_from_device sees: the layout with
// the cell's state applied (the built-in cell or not, the board where a
// robot holds it, the user's objects).
scene::Scene seen_scene(const scene::Scene& layout, const CellState& cell, const scene::Pose& cell_from_device);
// Where the calibration board stands in the cell: where a robot holds it,
// else where the layout has it.
scene::Pose cell_from_board(const scene::Scene& layout, const CellState& cell);

}  // namespace tarnsim::cameras
