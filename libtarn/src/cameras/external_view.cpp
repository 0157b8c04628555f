/*
 * Renders a grey image for a camera the user fixes to a device. The lens and pose are checked and
 * turned into a scene camera. The scene is built as the device currently sees it and traced from
 * that camera, with the device's projector as the light source. The image is then vignetted and
 * exposed with the default 2D capture settings. Only the device's pose is read under its mutex;
 * everything after works on that snapshot.
 */
#include "cameras/external_view.h"

#include <algorithm>
#include <mutex>

#include "cameras/capture_settings.h"
#include "cameras/capture_stages.h"
#include "cameras/device_scene.h"
#include "cameras/vignetting.h"
#include "containers/containers.h"
#include "geometry/lens.h"
#include "scene/render.h"

namespace tarnsim::cameras {
namespace {

// The external camera as a scene camera, or false for values it cannot be.
bool external_camera(int width, int height, const double* intrinsics9, const double* distortion5,
                     const double* camera_from_device16, scene::CameraModel& camera) {
    // Sides beyond kMaxSide and totals beyond kMaxBytes are rejected, with the product taken in
    // size_t so it cannot overflow int.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        std::size_t(width) * std::size_t(height) > kMaxBytes)
        return false;
    const Expected<Lens> checked = lens_from_values(intrinsics9, distortion5);
    // The scene's cameras have no skew.
    if (!checked || checked->skew != 0.0) return false;
    const Lens& lens = *checked;
    scene::Pose camera_from_device;
    if (!camera_from_device16 || !scene::pose_from_matrix(camera_from_device16, camera_from_device)) return false;
    camera.width = width;
    camera.height = height;
    camera.fx = lens.fx;
    camera.fy = lens.fy;
    camera.cx = lens.cx;
    camera.cy = lens.cy;
    std::copy(lens.distortion, lens.distortion + 5, camera.distortion);
    // The given pose maps device to camera, but the scene camera wants camera to world, and the
    // world here is the device's frame, hence the inverse.
    camera.world_from_camera = camera_from_device.inverse();  // the rendering's world is the device's frame
    return true;
}

}  // namespace

bool render_external_view(VirtualDevice& device, int width, int height, const double* intrinsics9,
                          const double* distortion5, const double* camera_from_device16, unsigned char* grey) {
    scene::CameraModel camera;
    if (!external_camera(width, height, intrinsics9, distortion5, camera_from_device16, camera)) return false;
    scene::Pose cell_from_device;
    {
        std::lock_guard<std::mutex> lock(device.mutex);
        // The pose is copied under the lock and the render runs after the lock is released, so the
        // lock is held only for the copy.
        cell_from_device = device.cell_from_device;
    }
    const scene::Scene seen = seen_scene(cell_layout(device.model), device.model.cell->state(), cell_from_device);
    const scene::DeviceRig rig = device_rig(device.model);
    // Lit and exposed as the device's own 2D image with default options,
    // through a lens that vignettes as the device's do.
    const CaptureSettings defaults;
    scene::SensorSettings sensor_settings;
    sensor_settings.exposure_ms = defaults.exposure_2d;
    sensor_settings.gain_db = defaults.gain_2d;
    sensor_settings.gamma = defaults.gamma_2d;
    const scene::SensorResponse sensor(sensor_settings);
    scene::TracedView view;
    scene::trace(seen, camera, rig.projector_position(), false, true, kCaptureThreads, view);
    apply_vignetting(camera, view.geometry);
    // The projector lights the image only when the default options turn on projector_for_2d.
    const double brightness = defaults.projector_for_2d ? defaults.brightness : 0.0;
    // Each worker exposes only its own rows [begin, end) of grey.
    scene::parallel_rows(height, kCaptureThreads, [&](int begin, int end) {
        scene::expose_rows(view, seen.ambient, brightness, sensor, begin, end, grey, nullptr);
    });
    return true;
}

}  // namespace tarnsim::cameras
