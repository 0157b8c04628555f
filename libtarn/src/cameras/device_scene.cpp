#include "cameras/device_scene.h"

namespace tarnsim::cameras {

scene::Scene cell_layout(const DeviceModel&) { return scene::default_scene(800.0); }

scene::DeviceRig device_rig(const DeviceModel& model) { return scene::default_rig(model.width, model.height); }

scene::Pose device_from_scene(const scene::Scene& layout, const scene::Pose& cell_from_device) {
    return cell_from_device.inverse() * layout.world_from_scene;
}

}  // namespace tarnsim::cameras
