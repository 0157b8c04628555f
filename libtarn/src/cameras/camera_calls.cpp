/*
 * Implements the camera calls behind the X1 and X2 members. Each function turns a Call (mode,
 * handle, name) into a VirtualCamera through the per-mode registry, checks the state it needs
 * (alive or open), then checks the arguments, and only then reads or changes the camera. Failures
 * are Failure values whose message starts with c.name, so every error names the member that raised
 * it. create and destroy add and remove registry entries and hand handles back; the other calls
 * take the handle from the Call. pick_camera, range, has_colour and has_cover hold checks that
 * several calls share, and BalanceRestorer lets auto white balance put the previous balance back
 * when it fails.
 */
#include "cameras/camera_calls.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_registry.h"
#include "cameras/thermal_model.h"
#include "devices/device_table.h"

namespace tarnsim::cameras {
namespace {

namespace Error = Tarn::ErrorCode;

// The camera an X1 object uses, or the named one of an X2 object.
Expected<Tarn::CameraID> pick_camera(const VirtualCamera& camera, Tarn::CameraID requested, const char* name) {
    // For an X1 object the requested id is ignored, CameraID_NONE included, and its own camid is
    // returned; only X2 objects have the request validated.
    if (camera.mode() == Mode::X1) return camera.camid();
    if (camera.has_camera(requested)) return requested;
    return Failure{Error::InvalidArgument,
                   std::string(name) + ": camera " + std::to_string(unsigned(requested)) +
                       " is not a single camera of the device (Left, Right, or Extra when present)"};
}

// Shared by the exposure, gain and gamma range calls. The camera only needs to be alive, and
// neither bound is written unless both pointers are non-null.
template <class T>
Status range(const Call& c, T* min, T* max, T lo, T hi) {
    TARN_TRY(camera_for(c, Needs::Alive));
    if (!min || !max) return Failure{Error::InvalidArgument, std::string(c.name) + ": min and max must not be null"};
    *min = lo;
    *max = hi;
    return {};
}

// Unsupported for a device without colour cameras (white balance) or
// without a protective cover.
Status has_colour(const Call& c, const VirtualCamera& camera) {
    if (camera.model().color) return {};
    return Failure{Error::Unsupported, std::string(c.name) + ": the device's cameras are monochrome"};
}

Status has_cover(const Call& c, const VirtualCamera& camera) {
    if (camera.model().support_protective_cover) return {};
    return Failure{Error::Unsupported, std::string(c.name) + ": device " + camera.model().serial + " has no protective cover"};
}

// Maps a selector to the channel index used by set_balance and balance: red 0, green 1, blue 2.
// Anything else gives -1, which each caller turns into no_colour_channel before touching the
// camera.
int balance_channel(Tarn::BalanceSelector selector) {
    switch (selector) {
        case Tarn::BalanceSelector_Red: return 0;
        case Tarn::BalanceSelector_Green: return 1;
        case Tarn::BalanceSelector_Blue: return 2;
        default: return -1;
    }
}

Failure no_colour_channel(const Call& c) {
    return Failure{Error::InvalidArgument, std::string(c.name) + ": selector names no colour channel"};
}

// The camera's white balance as it was, put back on leaving unless kept()
// was called: a failure, or an exception (memory running out), changes
// nothing.
class BalanceRestorer {
public:
    // Reads all three channels at construction, so it must be created before any balance is
    // changed.
    explicit BalanceRestorer(VirtualCamera& camera) : camera_(camera) {
        for (int channel = 0; channel < 3; ++channel) previous_[channel] = camera.balance(channel);
    }
    // Runs on every exit from the enclosing scope, whether a normal return, an early error return
    // or an exception, and writes back the saved ratios unless kept() has cleared restore_.
    ~BalanceRestorer() {
        if (restore_)
            for (int channel = 0; channel < 3; ++channel) camera_.set_balance(channel, previous_[channel]);
    }
    // Copying is deleted so that only one object can perform the restore.
    BalanceRestorer(const BalanceRestorer&) = delete;
    BalanceRestorer& operator=(const BalanceRestorer&) = delete;
    void kept() { restore_ = false; }

private:
    VirtualCamera& camera_;
    float previous_[3];
    bool restore_ = true;
};

}  // namespace

// A null settings pointer passes with nothing checked, not even whether the camera is open.
Status checked(const Call& c, VirtualCamera& camera, const CaptureSettings* settings, SettingsUse use) {
    if (!settings) return {};  // the settings in use were checked when given
    // The camera's state first, so a closed camera says so whatever it is given.
    TARN_TRY(camera.open_ok(c.name));
    return check_settings(*settings, camera.model(), camera.mode(), c.name, use);
}

// This is a lookup only, with no state check. Callers that need the camera alive or open use
// camera_for, while open, close and capture leave that check to later steps.
Expected<std::shared_ptr<VirtualCamera>> camera_of(const Call& c) { return find_camera(c.mode, c.handle, c.name); }

Expected<std::shared_ptr<VirtualCamera>> camera_for(const Call& c, Needs needs) {
    TARN_ASSIGN_OR_RETURN(auto camera, camera_of(c));
    // Needs::Open requires open_ok; any other value requires only alive.
    TARN_TRY(needs == Needs::Open ? camera->open_ok(c.name) : camera->alive(c.name));
    return camera;
}

Status sees_scene(const Call& c, const VirtualCamera& camera) {
    // Replay devices have no rendered scene, so the calls that look at the scene (the auto
    // settings and auto white balance) fail as Unsupported on them.
    if (!camera.model().replay) return {};
    return Failure{Error::Unsupported,
                   std::string(c.name) + ": device " + camera.model().serial +
                       " replays a recording: it has no scene to look at, only the recorded frames"};
}

// The checks run in this order: the device resolves, the device offers the mode, then the camera
// id is checked. On a replay device an X1 camid must equal the recorded camera, and X2 gets no
// camid check; on a live device only X1 checks that camid is one of the device's cameras.
Expected<Tarn::HandleValue> create(const char* name, Mode mode, const Tarn::Device& device, Tarn::CameraID camid) {
    TARN_ASSIGN_OR_RETURN(const std::shared_ptr<VirtualDevice> virtual_device, resolve_device(device).within(name));
    const DeviceModel& model = virtual_device->model;
    if (mode == Mode::X1 ? !model.support_x1 : !model.support_x2)
        return Failure{Error::Unsupported, std::string(name) + ": device " + model.serial + " does not offer " +
                                               (mode == Mode::X1 ? "single-camera (X1)" : "dual-camera (X2)") + " mode"};
    if (model.replay) {
        // A replay device serves the mode and camera it recorded.
        const replay::Recording& recording = model.replay->recording();
        if (mode == Mode::X1 && camid != recording.camera)
            return Failure{Error::Unsupported, std::string(name) + ": device " + model.serial +
                                                   " replays an X1 recording of camera " +
                                                   name_of(recording.camera, single_camera_names()) +
                                                   "; create the X1 camera with that camera"};
    } else if (mode == Mode::X1) {
        if (!is_device_camera(model, camid))
            return Failure{Error::InvalidArgument, std::string(name) + ": camera " + std::to_string(unsigned(camid)) +
                                                       " is not a single camera of device " + model.serial};
    }
    try {
        auto camera = std::make_shared<VirtualCamera>(mode, virtual_device, device, camid);
        // The raw pointer is taken before the shared_ptr is moved into the registry, so set_handle
        // can still reach the camera after the move.
        VirtualCamera* raw = camera.get();
        const Tarn::HandleValue handle = camera_registry(mode).add(std::move(camera));
        // A handle with slot 0 counts as no handle, and the call fails as Internal.
        if (handle.slot == 0) return Failure{Error::Internal, std::string(name) + ": no free camera handle"};
        // The camera learns its handle only after the registry has assigned it.
        raw->set_handle(handle);
        return handle;
    } catch (const std::bad_alloc&) {
        return Failure{Error::OutOfMemory, std::string(name) + ": no memory for the camera"};
    }
}

// find_camera runs first so that a bad handle fails with its error. A null result from remove is a
// second guard and fails as InvalidHandle.
Status destroy(const char* name, Mode mode, Tarn::HandleValue& handle) {
    TARN_TRY(find_camera(mode, handle, name));
    auto camera = camera_registry(mode).remove(handle);
    if (!camera) return Failure{Error::InvalidHandle, std::string(name) + ": the camera handle names no live camera"};
    // The camera is closed and its results released after it has left the registry, and the
    // caller's handle is reset to empty so it no longer names a camera.
    camera->close();
    camera->release_results();
    handle = {};
    return {};
}

Status open(const Call& c) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    return camera->open(c.name);
}

// Requires the camera to be alive but not open, because a closed camera is answered with false,
// not an error.
Expected<bool> is_open(const Call& c) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    TARN_TRY(camera->alive(c.name));
    return camera->is_open();
}

// Closing has no state check: any camera the handle finds is closed and success is returned.
Status close(const Call& c) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    camera->close();
    return {};
}

// Returns a plain bool rather than a Status, so an unknown handle and a disconnected camera both
// read as false with no message.
bool is_valid(const Call& c) {
    auto camera = camera_registry(c.mode).find(c.handle);
    return camera && camera->connected();
}

// Uses the same test as is_valid: the camera is in the registry and connected() is true.
bool is_connected(const Call& c) { return is_valid(c); }

Status capture(const Call& c, const CaptureSettings* settings) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    TARN_TRY(checked(c, *camera, settings, SettingsUse::Capture));
    unsigned images = 0;
    // 2D images are requested when no settings are given or enable_2d is set. For example, an X2
    // camera that has an Extra camera gives CameraID_Both | CameraID_Extra, an X1 camera gives
    // just its camid, and enable_2d false gives 0.
    if (!settings || settings->enable_2d) {
        images = camera->mode() == Mode::X1 ? unsigned(camera->camid()) : unsigned(Tarn::CameraID_Both);
        if (camera->mode() == Mode::X2 && camera->has_camera(Tarn::CameraID_Extra)) images |= Tarn::CameraID_Extra;
    }
    // capture passes true as the third argument, where capture_2d passes false.
    return camera->capture(c.name, settings, true, images);
}

Status capture_2d(const Call& c, const CaptureSettings* settings, Tarn::CameraID requested) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    // For X1, requested is ignored and the image mask is the object's own camid.
    unsigned images = camera->camid();
    if (camera->mode() == Mode::X2) {
        // CameraID_Both is handled before pick_camera, which accepts single cameras only. Unlike
        // capture, capture_2d never adds the Extra camera to a Both request.
        if (requested == Tarn::CameraID_Both) {
            images = unsigned(Tarn::CameraID_Both);
        } else {
            TARN_ASSIGN_OR_RETURN(const Tarn::CameraID single, pick_camera(*camera, requested, c.name));
            images = unsigned(single);
        }
    }
    // The camera choice is validated before the settings, so an X2 call with a bad id fails with
    // InvalidArgument even when the camera is closed.
    TARN_TRY(checked(c, *camera, settings, SettingsUse::Capture));
    return camera->capture(c.name, settings, false, images);
}

Expected<Tarn::Image> image(const Call& c, Tarn::CameraID requested) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    TARN_ASSIGN_OR_RETURN(const Tarn::CameraID which, pick_camera(*camera, requested, c.name));
    return camera->image(c.name, which);
}

Expected<Tarn::PointMap> point_map(const Call& c) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    return camera->point_map(c.name);
}

// There is no state check here beyond the lookup.
Expected<Tarn::HandleValue> owned_map(const Call& c, MapKind kind) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    return camera->owned_map(c.name, kind);
}

Status set_bandwidth(const Call& c, float ratio) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    // The ratio goes through is_bandwidth_share before anything is stored, so a rejected ratio
    // leaves the previous bandwidth in place.
    if (!is_bandwidth_share(ratio))
        return Failure{Error::InvalidArgument, std::string(c.name) + ": ratio " + std::to_string(ratio) + " is outside (0, 1]"};
    camera->set_bandwidth(ratio);
    return {};
}

Status set_custom(const Call& c, unsigned select, const double matrix[16]) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    // The highest allowed coordinate_select depends on the mode and on whether the device has an
    // Extra camera. select is unsigned, so only the upper bound needs checking.
    if (select > last_custom_select(c.mode, camera->has_camera(Tarn::CameraID_Extra)))
        return Failure{Error::InvalidArgument,
                       std::string(c.name) + ": coordinate_select " + std::to_string(select) + " is not offered by this camera"};
    // The matrix is validated after select, and it is stored only when both checks pass.
    TARN_TRY(check_custom_transform(matrix).after(std::string(c.name) + ": transform "));
    camera->set_custom(select, matrix);
    return {};
}

Status get_custom(const Call& c, unsigned& select, double matrix[16]) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    camera->custom(select, matrix);
    return {};
}

Status resolution(const Call& c, Tarn::Size& size) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    // The resolution comes from the capturing camera's scene model, whereas the ROI checks use the
    // device model's width and height.
    const scene::CameraModel& model = camera->camera_model(camera->capturing_camera());
    size = {model.width, model.height};
    return {};
}

Status projector_temperature(const Call& c, float& celsius) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    // The temperature follows only from how long the camera has been on, which is why the camera
    // must be open.
    celsius = cameras::projector_temperature(camera->seconds_on());
    return {};
}

// The reported value is value + 0.05 × camera_slot × (value − kRoomCelsius). For example, with
// value 10 degrees above kRoomCelsius, slot 0 reads value and slot 2 reads value + 1.0.
Status camera_temperature(const Call& c, Tarn::CameraID requested, Tarn::CameraTempSelector selector, float& celsius) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    TARN_ASSIGN_OR_RETURN(const Tarn::CameraID which, pick_camera(*camera, requested, c.name));
    float value;
    // An unknown selector is detected by the thermal model's camera_temperature returning false.
    if (!cameras::camera_temperature(selector, camera->seconds_on(), value))
        return Failure{Error::InvalidArgument,
                       std::string(c.name) + ": unknown temperature selector " + std::to_string(unsigned(selector))};
    // Each camera runs a little warmer than the one before it.
    celsius = value + 0.5f * float(camera_slot(which)) * (value - float(kRoomCelsius)) / 10.0f;
    return {};
}

// These bounds are fixed constants; the only check is that the camera is alive.
Status exposure_range(const Call& c, int* min, int* max) { return range(c, min, max, kExposureMin, kExposureMax); }
Status gain_range(const Call& c, float* min, float* max) { return range(c, min, max, kGainMin, kGainMax); }
Status gamma_range(const Call& c, float* min, float* max) { return range(c, min, max, kGammaMin, kGammaMax); }

Status extrinsic(const Call& c, Tarn::CameraID requested, float* m) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    TARN_ASSIGN_OR_RETURN(const Tarn::CameraID which, pick_camera(*camera, requested, c.name));
    // The null check comes after the camera is picked, so a bad camera id is reported first.
    if (!m) return Failure{Error::InvalidArgument, std::string(c.name) + ": matrix16 is null"};
    // The rig's world is the left camera's frame: the pose is left_from_camera.
    const scene::Pose& pose = camera->camera_model(which).world_from_camera;
    // The matrix is written in row-major 4x4 order: the rotation fills m[0..2], m[4..6] and
    // m[8..10], the translation goes to m[3], m[7] and m[11], and the last row is 0, 0, 0, 1.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) m[4 * r + k] = float(pose.rotation.m[r][k]);
    }
    m[3] = float(pose.translation.x), m[7] = float(pose.translation.y), m[11] = float(pose.translation.z);
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return {};
}

Status intrinsic(const Call& c, Tarn::CameraID requested, float* k, float* d) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    TARN_ASSIGN_OR_RETURN(const Tarn::CameraID which, pick_camera(*camera, requested, c.name));
    if (!k || !d)
        return Failure{Error::InvalidArgument, std::string(c.name) + ": intrinsics9 and distortion5 must not be null"};
    // The lens the device's calibration reports: the one its pixels' rays
    // follow, whatever TARN_SIM_NOISE says; what the calibration leaves is
    // in the data (the systematic error, physical_model.h). A replay
    // device's is the recorded one.
    const scene::CameraModel& model = camera->camera_model(which);
    // K is written in row-major order as fx, 0, cx, then 0, fy, cy, then 0, 0, 1. The five
    // distortion coefficients are copied as stored, narrowed to float.
    const float values[9] = {float(model.fx), 0.0f, float(model.cx), 0.0f, float(model.fy), float(model.cy), 0.0f, 0.0f, 1.0f};
    std::copy(values, values + 9, k);
    for (int i = 0; i < 5; ++i) d[i] = float(model.distortion[i]);
    return {};
}

Status check_roi(const Call& c, const Tarn::ROI& roi) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    // The ROI geometry is judged against the device model's size, and any Failure message gets the
    // prefix of c.name followed by ": the ROI ".
    return check_roi_geometry(roi, camera->model().width, camera->model().height).after(std::string(c.name) + ": the ROI ");
}

Expected<Tarn::ROI> auto_adjust_roi(const Call& c, const Tarn::ROI& roi) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    // adjust_roi returns the corrected ROI; the camera only needs to be alive.
    return adjust_roi(roi, camera->model().width, camera->model().height);
}

Status roi_range(const Call& c, Tarn::ROIRange& range) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    range = cameras::roi_range(camera->model().width, camera->model().height);
    return {};
}

Status set_balance(const Call& c, Tarn::BalanceSelector selector, float ratio) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    // The checks run in this order: alive camera, valid selector, colour device, then the ratio
    // range. The negated range test also rejects NaN, because every comparison with NaN is false.
    const int channel = balance_channel(selector);
    if (channel < 0) return no_colour_channel(c);
    TARN_TRY(has_colour(c, *camera));
    if (!(ratio >= kBalanceMin && ratio <= kBalanceMax))
        return Failure{Error::InvalidArgument, std::string(c.name) + ": ratio " + std::to_string(ratio) + " is outside 0.5..4"};
    camera->set_balance(channel, ratio);
    return {};
}

Status get_balance(const Call& c, Tarn::BalanceSelector selector, float* ratio) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    const int channel = balance_channel(selector);
    if (channel < 0) return no_colour_channel(c);
    TARN_TRY(has_colour(c, *camera));
    // The output pointer is checked last, so selector and colour errors are reported even when
    // ratio is null. Nothing is written on failure.
    if (!ratio) return Failure{Error::InvalidArgument, std::string(c.name) + ": ratio is null"};
    *ratio = camera->balance(channel);
    return {};
}

Status balance_range(const Call& c, Tarn::BalanceSelector selector, float* min, float* max) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    if (balance_channel(selector) < 0) return no_colour_channel(c);
    TARN_TRY(has_colour(c, *camera));
    if (!min || !max) return Failure{Error::InvalidArgument, std::string(c.name) + ": min and max must not be null"};
    *min = kBalanceMin;
    *max = kBalanceMax;
    return {};
}

// Requires an open, non-replay colour camera, frames in 1..16, a valid ROI and valid settings,
// checked in that order before any balance changes.
Status auto_white_balance(const Call& c, int frames, const CaptureSettings& settings, const Tarn::ROI& roi) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    TARN_TRY(sees_scene(c, *camera));
    TARN_TRY(has_colour(c, *camera));
    if (frames < 1 || frames > 16) return Failure{Error::InvalidArgument, std::string(c.name) + ": frames must be 1..16"};
    const int width = camera->model().width, height = camera->model().height;
    TARN_TRY(check_roi_geometry(roi, width, height).after(std::string(c.name) + ": roi "));
    TARN_TRY(checked(c, *camera, &settings, SettingsUse::Capture));
    // The look is taken unbalanced; any failure, running out of memory
    // included, puts the previous balance back.
    BalanceRestorer previous(*camera);
    // Setting all three channels to 1.0 means the images measure the raw colour. On success green
    // stays at 1.0, because only red and blue are set afterwards.
    for (int channel = 0; channel < 3; ++channel) camera->set_balance(channel, 1.0f);
    // The colour of the ROI summed over `frames` images, so that their noise
    // averages out.
    const Tarn::CameraID which = camera->capturing_camera();
    // A full-frame ROI is replaced by the whole device frame.
    const Tarn::ROI area = roi_is_full_frame(roi) ? Tarn::ROI{0, 0, width, height} : roi;
    double sums[3] = {0, 0, 0};  // b, g, r
    for (int frame = 0; frame < frames; ++frame) {
        // Only the capturing camera is captured, as 2D (false), once per frame. A failed capture
        // returns at once, and the restorer brings back the old balance.
        TARN_TRY(camera->capture(c.name, &settings, false, which));
        TARN_ASSIGN_OR_RETURN(const std::shared_ptr<const CameraImage> shot, camera->camera_image(c.name, which));
        // Guards the pixel indexing below, which assumes a colour frame of the device's width and
        // height with 3 bytes per pixel.
        if (!shot->colour || shot->width != width || shot->height != height)
            return Failure{Error::Internal, std::string(c.name) + ": the camera's image is not the device's colour frame"};
        for (int row = area.y; row < area.y + area.height; ++row)
            for (int column = area.x; column < area.x + area.width; ++column) {
                const unsigned char* px = shot->pixels.data() + 3 * (std::size_t(row) * std::size_t(width) + std::size_t(column));
                if (std::max({px[0], px[1], px[2]}) >= 250) continue;  // saturated pixels say nothing about colour
                for (int k = 0; k < 3; ++k) sums[k] += px[k];
            }
    }
    // If any channel sums to zero, for example because every pixel was skipped as saturated or the
    // ROI is black, the call fails as WrongState and the restorer undoes the reset.
    if (sums[0] <= 0 || sums[1] <= 0 || sums[2] <= 0)
        return Failure{Error::WrongState, std::string(c.name) + ": the ROI is too dark to balance"};
    // Green stays; red and blue are scaled to match it.
    previous.kept();
    // Channel 0 (red) gets green over red and channel 2 (blue) gets green over blue, since the
    // sums are in b, g, r order. For example, sums of b 150, g 300 and r 200 give red 1.5 and blue
    // 2.0, each then clamped to kBalanceMin..kBalanceMax.
    camera->set_balance(0, std::clamp(float(sums[1] / sums[2]), kBalanceMin, kBalanceMax));
    camera->set_balance(2, std::clamp(float(sums[1] / sums[0]), kBalanceMin, kBalanceMax));
    return {};
}

Status move_cover(const Call& c, bool open, bool wait) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    TARN_TRY(has_cover(c, *camera));
    const auto done = camera->move_cover(open);
    // With wait, the call blocks until the time point move_cover returned; without it, the call
    // returns at once.
    if (wait) std::this_thread::sleep_until(done);
    return {};
}

Status reset_cover(const Call& c) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    TARN_TRY(has_cover(c, *camera));
    // Resetting the cover and reading its status need an open camera with a cover, the same as
    // moving it.
    camera->reset_cover();
    return {};
}

Status cover_status(const Call& c, Tarn::ProtectiveCoverStatus& status) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    TARN_TRY(has_cover(c, *camera));
    status = camera->cover_status();
    return {};
}

}  // namespace tarnsim::cameras
