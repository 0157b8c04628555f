#include "cameras/device_scene.h"

namespace tarnsim::cameras {

double scene_distance(const DeviceModel& model) {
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
    for (int slot = 0; slot < 3; ++slot)
        if (recording.present[slot]) *slots[slot] = recording.cameras[slot];
    return rig;
}

scene::Pose device_from_scene(const scene::Scene& layout, const scene::Pose& cell_from_device) {
    return cell_from_device.inverse() * layout.world_from_scene;
}

}  // namespace tarnsim::cameras
