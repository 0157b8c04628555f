#include "cameras/camera_calls.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_registry.h"
#include "cameras/thermal_model.h"
#include "core/last_error.h"
#include "devices/device_table.h"

namespace tarnsim::cameras {
namespace {

namespace Error = Tarn::ErrorCode;

// The camera an X1 object uses, or the named one of an X2 object.
bool pick_camera(const VirtualCamera& camera, Tarn::CameraID requested, const char* name, Tarn::CameraID& out) {
    if (camera.mode() == Mode::X1) {
        out = camera.camid();
        return true;
    }
    if (camera.has_camera(requested)) {
        out = requested;
        return true;
    }
    return fail(false, Error::InvalidArgument,
                std::string(name) + ": camera " + std::to_string(unsigned(requested)) +
                    " is not a single camera of the device (Left, Right, or Extra when present)");
}

template <class T>
bool range(const Call& c, T* min, T* max, T lo, T hi) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    if (!min || !max) return fail(false, Error::InvalidArgument, std::string(c.name) + ": min and max must not be null");
    *min = lo;
    *max = hi;
    return true;
}

// False with Unsupported set for a device without colour cameras (white
// balance) or without a protective cover.
bool has_colour(const Call& c, const VirtualCamera& camera) {
    if (camera.model().color) return true;
    return fail(false, Error::Unsupported, std::string(c.name) + ": the device's cameras are monochrome");
}

bool has_cover(const Call& c, const VirtualCamera& camera) {
    if (camera.model().support_protective_cover) return true;
    return fail(false, Error::Unsupported,
                std::string(c.name) + ": device " + camera.model().serial + " has no protective cover");
}

int balance_channel(Tarn::BalanceSelector selector) {
    switch (selector) {
        case Tarn::BalanceSelector_Red: return 0;
        case Tarn::BalanceSelector_Green: return 1;
        case Tarn::BalanceSelector_Blue: return 2;
        default: return -1;
    }
}

}  // namespace

bool checked(const Call& c, VirtualCamera& camera, const CaptureSettings* settings, SettingsUse use) {
    if (!settings) return true;  // the settings in use were checked when given
    // The camera's state first, so a closed camera says so whatever it is given.
    if (!camera.open_ok(c.name)) return false;
    if (Status ok = check_settings(*settings, camera.model(), camera.mode(), c.name, use); !ok)
        return fail(false, std::move(ok).failure());
    return true;
}

std::shared_ptr<VirtualCamera> camera_of(const Call& c) { return find_camera(c.mode, c.handle, c.name); }

std::shared_ptr<VirtualCamera> camera_for(const Call& c, Needs needs) {
    auto camera = camera_of(c);
    if (!camera) return nullptr;
    const bool ready = needs == Needs::Open ? camera->open_ok(c.name) : camera->alive(c.name);
    return ready ? camera : nullptr;
}

bool sees_scene(const Call& c, const VirtualCamera& camera) {
    if (!camera.model().replay) return true;
    return fail(false, Error::Unsupported,
                std::string(c.name) + ": device " + camera.model().serial +
                    " replays a recording: it has no scene to look at, only the recorded frames");
}

Tarn::HandleValue create(const char* name, Mode mode, const Tarn::Device& device, Tarn::CameraID camid) {
    Expected<std::shared_ptr<VirtualDevice>> resolved = resolve_device(device);
    if (!resolved) return fail(Tarn::HandleValue{}, std::move(resolved).within(name).failure());
    const std::shared_ptr<VirtualDevice> virtual_device = std::move(resolved).value();
    const DeviceModel& model = virtual_device->model;
    if (mode == Mode::X1 ? !model.support_x1 : !model.support_x2)
        return fail(Tarn::HandleValue{}, Error::Unsupported,
                    std::string(name) + ": device " + model.serial + " does not offer " +
                        (mode == Mode::X1 ? "single-camera (X1)" : "dual-camera (X2)") + " mode");
    if (model.replay) {
        // A replay device serves the mode and camera it recorded.
        const replay::Recording& recording = model.replay->recording();
        if (mode == Mode::X1 && camid != recording.camera)
            return fail(Tarn::HandleValue{}, Error::Unsupported,
                        std::string(name) + ": device " + model.serial + " replays an X1 recording of camera " +
                            name_of(recording.camera, single_camera_names()) + "; create the X1 camera with that camera");
    } else if (mode == Mode::X1) {
        if (!is_device_camera(model, camid))
            return fail(Tarn::HandleValue{}, Error::InvalidArgument,
                        std::string(name) + ": camera " + std::to_string(unsigned(camid)) + " is not a single camera of device " +
                            model.serial);
    }
    try {
        auto camera = std::make_shared<VirtualCamera>(mode, virtual_device, device, camid);
        VirtualCamera* raw = camera.get();
        const Tarn::HandleValue handle = camera_registry(mode).add(std::move(camera));
        if (handle.slot == 0) return fail(Tarn::HandleValue{}, Error::Internal, std::string(name) + ": no free camera handle");
        raw->set_handle(handle);
        return handle;
    } catch (const std::bad_alloc&) {
        return fail(Tarn::HandleValue{}, Error::OutOfMemory, std::string(name) + ": no memory for the camera");
    }
}

void destroy(const char* name, Mode mode, Tarn::HandleValue& handle) {
    if (!find_camera(mode, handle, name)) return;
    auto camera = camera_registry(mode).remove(handle);
    if (!camera) {
        set_last_error(Error::InvalidHandle, std::string(name) + ": the camera handle names no live camera");
        return;
    }
    camera->close();
    camera->release_results();
    handle = {};
}

bool open(const Call& c) {
    auto camera = camera_of(c);
    return camera && camera->open(c.name);
}

bool is_open(const Call& c) {
    auto camera = camera_of(c);
    return camera && camera->alive(c.name) && camera->is_open();
}

void close(const Call& c) {
    if (auto camera = camera_of(c)) camera->close();
}

bool is_valid(const Call& c) {
    auto camera = camera_registry(c.mode).find(c.handle);
    return camera && camera->connected();
}

bool is_connected(const Call& c) { return is_valid(c); }

bool capture(const Call& c, const CaptureSettings* settings) {
    auto camera = camera_of(c);
    if (!camera || !checked(c, *camera, settings, SettingsUse::Capture)) return false;
    unsigned images = 0;
    if (!settings || settings->enable_2d) {
        images = camera->mode() == Mode::X1 ? unsigned(camera->camid()) : unsigned(Tarn::CameraID_Both);
        if (camera->mode() == Mode::X2 && camera->has_camera(Tarn::CameraID_Extra)) images |= Tarn::CameraID_Extra;
    }
    return camera->capture(c.name, settings, true, images);
}

bool capture_2d(const Call& c, const CaptureSettings* settings, Tarn::CameraID requested) {
    auto camera = camera_of(c);
    if (!camera) return false;
    unsigned images = camera->camid();
    if (camera->mode() == Mode::X2) {
        const bool both = requested == Tarn::CameraID_Both;
        Tarn::CameraID single;
        if (!both && !pick_camera(*camera, requested, c.name, single)) return false;
        images = both ? unsigned(Tarn::CameraID_Both) : unsigned(single);
    }
    if (!checked(c, *camera, settings, SettingsUse::Capture)) return false;
    return camera->capture(c.name, settings, false, images);
}

Tarn::Image image(const Call& c, Tarn::CameraID requested) {
    auto camera = camera_of(c);
    Tarn::CameraID which;
    if (!camera || !pick_camera(*camera, requested, c.name, which)) return {};
    return camera->image(c.name, which);
}

Tarn::PointMap point_map(const Call& c) {
    auto camera = camera_of(c);
    return camera ? camera->point_map(c.name) : Tarn::PointMap();
}

Tarn::HandleValue owned_map(const Call& c, MapKind kind) {
    auto camera = camera_of(c);
    return camera ? camera->owned_map(c.name, kind) : Tarn::HandleValue();
}

bool set_bandwidth(const Call& c, float ratio) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    if (!is_bandwidth_share(ratio))
        return fail(false, Error::InvalidArgument, std::string(c.name) + ": ratio " + std::to_string(ratio) + " is outside (0, 1]");
    camera->set_bandwidth(ratio);
    return true;
}

bool set_custom(const Call& c, unsigned select, const double matrix[16]) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    if (select > last_custom_select(c.mode, camera->has_camera(Tarn::CameraID_Extra)))
        return fail(false, Error::InvalidArgument,
                    std::string(c.name) + ": coordinate_select " + std::to_string(select) + " is not offered by this camera");
    if (Status transform = check_custom_transform(matrix); !transform)
        return fail(false, std::move(transform).after(std::string(c.name) + ": transform ").failure());
    camera->set_custom(select, matrix);
    return true;
}

bool get_custom(const Call& c, unsigned& select, double matrix[16]) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    camera->custom(select, matrix);
    return true;
}

bool resolution(const Call& c, Tarn::Size& size) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    const scene::CameraModel& model = camera->camera_model(camera->capturing_camera());
    size = {model.width, model.height};
    return true;
}

bool projector_temperature(const Call& c, float& celsius) {
    auto camera = camera_for(c, Needs::Open);
    if (!camera) return false;
    celsius = cameras::projector_temperature(camera->seconds_on());
    return true;
}

bool camera_temperature(const Call& c, Tarn::CameraID requested, Tarn::CameraTempSelector selector, float& celsius) {
    auto camera = camera_for(c, Needs::Open);
    Tarn::CameraID which;
    if (!camera || !pick_camera(*camera, requested, c.name, which)) return false;
    float value;
    if (!cameras::camera_temperature(selector, camera->seconds_on(), value))
        return fail(false, Error::InvalidArgument, std::string(c.name) + ": unknown temperature selector " + std::to_string(unsigned(selector)));
    // Each camera runs a little warmer than the one before it.
    celsius = value + 0.5f * float(camera_slot(which)) * (value - float(kRoomCelsius)) / 10.0f;
    return true;
}

bool exposure_range(const Call& c, int* min, int* max) { return range(c, min, max, kExposureMin, kExposureMax); }
bool gain_range(const Call& c, float* min, float* max) { return range(c, min, max, kGainMin, kGainMax); }
bool gamma_range(const Call& c, float* min, float* max) { return range(c, min, max, kGammaMin, kGammaMax); }

bool extrinsic(const Call& c, Tarn::CameraID requested, float* m) {
    auto camera = camera_for(c, Needs::Alive);
    Tarn::CameraID which;
    if (!camera || !pick_camera(*camera, requested, c.name, which)) return false;
    if (!m) return fail(false, Error::InvalidArgument, std::string(c.name) + ": matrix16 is null");
    // The rig's world is the left camera's frame: the pose is left_from_camera.
    const scene::Pose& pose = camera->camera_model(which).world_from_camera;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) m[4 * r + k] = float(pose.rotation.m[r][k]);
    }
    m[3] = float(pose.translation.x), m[7] = float(pose.translation.y), m[11] = float(pose.translation.z);
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return true;
}

bool intrinsic(const Call& c, Tarn::CameraID requested, float* k, float* d) {
    auto camera = camera_for(c, Needs::Alive);
    Tarn::CameraID which;
    if (!camera || !pick_camera(*camera, requested, c.name, which)) return false;
    if (!k || !d) return fail(false, Error::InvalidArgument, std::string(c.name) + ": intrinsics9 and distortion5 must not be null");
    // The lens the device's calibration reports: the one its pixels' rays
    // follow, whatever TARN_SIM_NOISE says; what the calibration leaves is
    // in the data (the systematic error, physical_model.h). A replay
    // device's is the recorded one.
    const scene::CameraModel& model = camera->camera_model(which);
    const float values[9] = {float(model.fx), 0.0f, float(model.cx), 0.0f, float(model.fy), float(model.cy), 0.0f, 0.0f, 1.0f};
    std::copy(values, values + 9, k);
    for (int i = 0; i < 5; ++i) d[i] = float(model.distortion[i]);
    return true;
}

bool check_roi(const Call& c, const Tarn::ROI& roi) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    if (Status fits = check_roi_geometry(roi, camera->model().width, camera->model().height); !fits)
        return fail(false, std::move(fits).after(std::string(c.name) + ": the ROI ").failure());
    return true;
}

Tarn::ROI auto_adjust_roi(const Call& c, const Tarn::ROI& roi) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return roi;
    return adjust_roi(roi, camera->model().width, camera->model().height);
}

bool roi_range(const Call& c, Tarn::ROIRange& range) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    range = cameras::roi_range(camera->model().width, camera->model().height);
    return true;
}

bool set_balance(const Call& c, Tarn::BalanceSelector selector, float ratio) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    const int channel = balance_channel(selector);
    if (channel < 0) return fail(false, Error::InvalidArgument, std::string(c.name) + ": selector names no colour channel");
    if (!has_colour(c, *camera)) return false;
    if (!(ratio >= kBalanceMin && ratio <= kBalanceMax))
        return fail(false, Error::InvalidArgument, std::string(c.name) + ": ratio " + std::to_string(ratio) + " is outside 0.5..4");
    camera->set_balance(channel, ratio);
    return true;
}

bool get_balance(const Call& c, Tarn::BalanceSelector selector, float* ratio) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    const int channel = balance_channel(selector);
    if (channel < 0) return fail(false, Error::InvalidArgument, std::string(c.name) + ": selector names no colour channel");
    if (!has_colour(c, *camera)) return false;
    if (!ratio) return fail(false, Error::InvalidArgument, std::string(c.name) + ": ratio is null");
    *ratio = camera->balance(channel);
    return true;
}

bool balance_range(const Call& c, Tarn::BalanceSelector selector, float* min, float* max) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    if (balance_channel(selector) < 0) return fail(false, Error::InvalidArgument, std::string(c.name) + ": selector names no colour channel");
    if (!has_colour(c, *camera)) return false;
    if (!min || !max) return fail(false, Error::InvalidArgument, std::string(c.name) + ": min and max must not be null");
    *min = kBalanceMin;
    *max = kBalanceMax;
    return true;
}

bool auto_white_balance(const Call& c, int frames, const CaptureSettings& settings, const Tarn::ROI& roi) {
    auto camera = camera_for(c, Needs::Open);
    if (!camera || !sees_scene(c, *camera)) return false;
    if (!has_colour(c, *camera)) return false;
    if (frames < 1 || frames > 16) return fail(false, Error::InvalidArgument, std::string(c.name) + ": frames must be 1..16");
    const int width = camera->model().width, height = camera->model().height;
    if (Status fits = check_roi_geometry(roi, width, height); !fits)
        return fail(false, std::move(fits).after(std::string(c.name) + ": roi ").failure());
    if (!checked(c, *camera, &settings, SettingsUse::Capture)) return false;
    // The look is taken unbalanced; a failure puts the previous balance back.
    float previous[3];
    for (int channel = 0; channel < 3; ++channel) {
        previous[channel] = camera->balance(channel);
        camera->set_balance(channel, 1.0f);
    }
    auto keep_previous = [&] {
        for (int channel = 0; channel < 3; ++channel) camera->set_balance(channel, previous[channel]);
        return false;
    };
    // The colour of the ROI summed over `frames` images, so that their noise
    // averages out.
    const Tarn::CameraID which = camera->capturing_camera();
    const Tarn::ROI area = roi_is_full_frame(roi) ? Tarn::ROI{0, 0, width, height} : roi;
    double sums[3] = {0, 0, 0};  // b, g, r
    for (int frame = 0; frame < frames; ++frame) {
        if (!camera->capture(c.name, &settings, false, which)) return keep_previous();
        const auto taken = camera->camera_image(c.name, which);
        if (!taken) return keep_previous();
        if (!taken->colour || taken->width != width || taken->height != height) {
            keep_previous();
            return fail(false, Error::Internal, std::string(c.name) + ": the camera's image is not the device's colour frame");
        }
        for (int row = area.y; row < area.y + area.height; ++row)
            for (int column = area.x; column < area.x + area.width; ++column) {
                const unsigned char* px = taken->pixels.data() + 3 * (std::size_t(row) * std::size_t(width) + std::size_t(column));
                if (std::max({px[0], px[1], px[2]}) >= 250) continue;  // saturated pixels say nothing about colour
                for (int k = 0; k < 3; ++k) sums[k] += px[k];
            }
    }
    if (sums[0] <= 0 || sums[1] <= 0 || sums[2] <= 0) {
        keep_previous();
        return fail(false, Error::WrongState, std::string(c.name) + ": the ROI is too dark to balance");
    }
    // Green stays; red and blue are scaled to match it.
    camera->set_balance(0, std::clamp(float(sums[1] / sums[2]), kBalanceMin, kBalanceMax));
    camera->set_balance(2, std::clamp(float(sums[1] / sums[0]), kBalanceMin, kBalanceMax));
    return true;
}

bool move_cover(const Call& c, bool open, bool wait) {
    auto camera = camera_for(c, Needs::Open);
    if (!camera) return false;
    if (!has_cover(c, *camera)) return false;
    const auto done = camera->move_cover(open);
    if (wait) std::this_thread::sleep_until(done);
    return true;
}

bool reset_cover(const Call& c) {
    auto camera = camera_for(c, Needs::Open);
    if (!camera) return false;
    if (!has_cover(c, *camera)) return false;
    camera->reset_cover();
    return true;
}

bool cover_status(const Call& c, Tarn::ProtectiveCoverStatus& status) {
    auto camera = camera_for(c, Needs::Open);
    if (!camera) return false;
    if (!has_cover(c, *camera)) return false;
    status = camera->cover_status();
    return true;
}

}  // namespace tarnsim::cameras
