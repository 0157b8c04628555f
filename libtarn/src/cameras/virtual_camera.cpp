/*
 * Runs one simulated camera object on top of its shared device. open() and close() claim and
 * release the device through its opened_by slot. Each capture or line scan runs in three steps:
 * begin_job checks the camera and snapshots its state under mutex_, run_job runs the work outside
 * the lock, and a final locked step keeps the results only if no newer capture has stored its own.
 * mutex_ guards the camera's own state, while device_->mutex guards what every camera object on
 * the device shares: the owner, the capture count, the warm-up clock and the cover. Where both
 * locks are held, mutex_ is taken first. Depth, confidence and correspondence maps are made once
 * per kind and rewritten in place by later 3D captures.
 */
#include "cameras/virtual_camera.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "Tarn/ErrorCodes.h"
#include "cameras/device_scene.h"
#include "cameras/device_timing.h"
#include "cameras/noise_seed.h"
#include "cameras/physical_model.h"
#include "cameras/systematic_error.h"
#include "cameras/vignetting.h"
#include "containers/containers.h"
#include "core/fork_guard.h"
#include "devices/device_table.h"

namespace tarnsim::cameras {

// Any value other than exactly "0" counts as true, so "false" or "no" still turn the flag on.
bool env_flag(const char* name, bool fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    return std::strcmp(value, "0") != 0;
}

namespace {

namespace Error = Tarn::ErrorCode;

// Any kind other than Depth or Confidence, including a cast from an out-of-range index, falls
// through to the correspondence registry.
Registry<GridMapObject>& map_registry(MapKind kind) {
    switch (kind) {
        case MapKind::Depth: return depth_map_registry();
        case MapKind::Confidence: return confidence_map_registry();
        default: return correspond_map_registry();
    }
}

}  // namespace

// layout_ and rig_ read device_->model, so device_ must stay declared before them. have_settings_
// stays false until options are given, even though the capture settings already hold the mode's
// defaults.
VirtualCamera::VirtualCamera(Mode mode, std::shared_ptr<VirtualDevice> device, Tarn::HandleValue device_handle,
                             Tarn::CameraID camid)
    : mode_(mode),
      device_(std::move(device)),
      device_handle_(device_handle),
      camid_(camid),
      process_(process_generation()),
      layout_(cell_layout(device_->model)),
      rig_(device_rig(device_->model)) {
    state_.capture = default_settings(mode);
}

// Closing first clears the device's opened_by. release_results() then drops the cached traces
// keyed by this camera's rig and removes its registered maps.
VirtualCamera::~VirtualCamera() {
    close();
    release_results();
}

bool VirtualCamera::has_camera(Tarn::CameraID camera) const { return is_device_camera(model(), camera); }

// device_ keeps the device object alive whatever happens, so the handle lookup is what can fail.
// The resulting failure keeps the resolver's code and puts the operation in front of its message.
Status VirtualCamera::alive(const std::string& operation) const {
    Expected<std::shared_ptr<VirtualDevice>> device = resolve_device(device_handle_);
    if (device) return {};
    Failure gone = std::move(device).failure();
    return Failure{gone.code, operation + ": the camera's device is gone (" + gone.message + ")"};
}

// Only checks that the handle still finds a device; no failure message is built.
bool VirtualCamera::connected() const { return find_device(device_handle_) != nullptr; }

// alive() runs before mutex_ is taken, so the device lookup never happens under the camera's lock.
Status VirtualCamera::open_ok(const std::string& operation) {
    TARN_TRY(alive(operation));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return Failure{Error::WrongState, operation + ": the camera is not open; call Open() first"};
    return {};
}

Status VirtualCamera::open(const std::string& operation) {
    TARN_TRY(alive(operation));
    std::lock_guard<std::mutex> lock(mutex_);
    // Already open: there is nothing to claim again.
    if (open_) return {};
    {
        std::lock_guard<std::mutex> device_lock(device_->mutex);
        // opened_by holds the owning handle's slot, with 0 meaning free. Another non-zero owner
        // gives Busy and leaves this camera closed; reopening from the same slot passes.
        if (device_->opened_by != 0 && device_->opened_by != self_)
            return Failure{Error::Busy,
                           operation + ": device " + model().serial + " is open by another camera object; close that first"};
        device_->opened_by = self_;
    }
    open_ = true;
    return {};
}

bool VirtualCamera::is_open() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

// Closing also ends any line scan and drops its capture. A camera that is already closed returns
// at once.
void VirtualCamera::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    open_ = false;
    line_scanning_ = false;
    line_result_.reset();
    // device_->mutex is taken while mutex_ is still held, the same order open() uses. The device
    // is freed only if this camera is its recorded owner, so another object's claim is untouched.
    std::lock_guard<std::mutex> device_lock(device_->mutex);
    if (device_->opened_by == self_) device_->opened_by = 0;
}

// Handles and results are moved out under mutex_ and released after it, so the registry removals
// and the final release of results run without the camera's lock held.
void VirtualCamera::release_results() {
    Tarn::HandleValue maps[3];
    std::shared_ptr<const CaptureResult> results[2];  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty handle (slot 0) is what owned_map() and refresh_maps_locked() read as "no map
        // made".
        for (int k = 0; k < 3; ++k) maps[k] = maps_[k], maps_[k] = {};
        retired_maps_.clear();
        results[0] = std::move(result_3d_), results[1] = std::move(line_result_);
        for (auto& image : images_) image.reset();
    }
    forget_traced_views(&rig_);
    // Only kinds that were handed out have a non-zero slot to remove.
    for (int k = 0; k < 3; ++k)
        if (maps[k].slot) map_registry(MapKind(k)).remove(maps[k]);
}

// With mutex_ held: what a capture takes from the camera's current state
// (and its device's); job.want_3d and job.image_cameras are set.
void VirtualCamera::start_job_locked(CaptureJob& job) {
    // job.sequence comes from this camera's own counter and orders its results in capture(). The
    // device-wide count is used only for the noise seed.
    job.settings = job_settings_locked();
    job.sequence = ++captures_;
    job.custom = state_.custom;
    job.bandwidth = state_.bandwidth;
    std::copy(state_.balance, state_.balance + 3, job.balance);
    job.mode = mode_;
    job.camid = camid_;
    job.scene = current_scene();
    job.rig = &rig_;
    job.colour = model().color;
    // Environment switches are read on every capture, so changing one between captures takes
    // effect at the next capture.
    job.noise = env_flag("TARN_SIM_NOISE", true);
    job.replay = model().replay;
    // The systematic error is added only with noise on and never on replay devices; otherwise
    // job.systematic is not set here.
    if (job.noise && !model().replay) job.systematic = systematic_error_locked();
    // The device time is computed before the lock, because it is both charged to the warm-up clock
    // and used for the realtime wait in capture().
    job.device_ms = capture_milliseconds(job.settings, job.want_3d, job.image_cameras != 0, model(), state_.bandwidth);
    const bool realtime = env_flag("TARN_SIM_REALTIME", false);
    const char* run_seed = std::getenv("TARN_SIM_SEED");
    {
        std::lock_guard<std::mutex> device_lock(device_->mutex);
        // The device's capture counter is post-incremented, so a device's first capture seeds with
        // 0. The warm-up clock is read before this capture's device time is added, so seconds_on
        // is the time at which the capture starts.
        job.noise_seed = capture_noise_seed(model(), run_seed, device_->captures++);
        job.seconds_on = device_->warm_up.read(realtime, std::chrono::steady_clock::now());
        device_->warm_up.add_work(job.device_ms * 1e-3, realtime);
    }
    job.working_near = model().working_distance_near_mm;
    job.working_far = model().working_distance_far_mm;
    // The custom frame follows custom_select: either the calibration board or a camera chosen from
    // the mode, select and camid_.
    job.custom_frame = custom_select_is_board(mode_, state_.custom_select) ? CustomFrame::Board : CustomFrame::Camera;
    job.custom_camera = custom_select_camera(mode_, state_.custom_select, camid_);
}

// With mutex_ held: the device's systematic error over the capturing
// camera's pixels, made on the first capture that needs it. Its shape is the
// device's, camera's and mode's; its size the device's accuracy class.
std::shared_ptr<const std::vector<float>> VirtualCamera::systematic_error_locked() {
    // Built on the first capture that needs it and cached. mode_, camid_ and the model are fixed
    // for the camera's life, so the key and the accuracy class never change and one field serves
    // every later capture.
    if (!systematic_) {
        const std::uint64_t key =
            text_hash(model().serial) ^ (std::uint64_t(capturing_camera()) << 8) ^ std::uint64_t(mode_);
        const double size = model().accuracy == AccuracyClass::Metrology ? kMetrologySystematic : kIndustrialSystematic;
        systematic_ = std::make_shared<const std::vector<float>>(
            SystematicError(key, size, rig_camera(rig_, capturing_camera())).field());
    }
    return systematic_;
}

// With mutex_ held: whether the device can capture now; else WrongState
// saying why.
Status VirtualCamera::free_to_capture_locked() {
    // A running fixed line scan blocks every capture and every new line scan.
    if (line_scanning_) return Failure{Error::WrongState, "a fixed line scan is running; call StopFixedLineScan() first"};
    // Only devices with a cover check it. A closed or moving cover refuses the capture, and the
    // message says which of the two it is.
    if (model().support_protective_cover) {
        std::lock_guard<std::mutex> device_lock(device_->mutex);
        const Tarn::ProtectiveCoverStatus status = device_->cover.status(ProtectiveCover::Clock::now());
        if (status != Tarn::ProtectiveCoverStatus_Open)
            return Failure{Error::WrongState, std::string("the protective cover is ") +
                                                  (status == Tarn::ProtectiveCoverStatus_Closed ? "closed" : "moving") +
                                                  "; open it first (OpenProtectiveCover)"};
    }
    return {};
}

// What a capture and a line scan check first: a live, open camera that is
// free to capture. Given settings become the ones in use, and the job takes
// the camera's state.
Status VirtualCamera::begin_job(const std::string& operation, const CaptureSettings* settings, bool want_3d,
                                unsigned image_cameras, CaptureJob& job) {
    // Settings are stored only after every check has passed, so a refused capture leaves the
    // options in use unchanged. Stored settings then apply to later calls made with null settings.
    TARN_TRY(alive(operation));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return Failure{Error::WrongState, operation + ": the camera is not open; call Open() first"};
    TARN_TRY(free_to_capture_locked().within(operation));
    if (settings) {
        state_.capture = *settings;
        have_settings_ = true;
    }
    job.want_3d = want_3d;
    job.image_cameras = image_cameras;
    start_job_locked(job);
    return {};
}

// Runs the job outside the camera's lock; `what` names it in the message
// when memory runs out.
Status VirtualCamera::run_job(const std::string& operation, const CaptureJob& job, CaptureResult& result,
                              const char* what) {
    // Only std::bad_alloc becomes OutOfMemory; any other exception passes on to the caller.
    try {
        return run_capture(job, result).within(operation);
    } catch (const std::bad_alloc&) {
        return Failure{Error::OutOfMemory, operation + ": no memory for " + what};
    }
}

Status VirtualCamera::capture(const std::string& operation, const CaptureSettings* settings, bool want_3d,
                              unsigned image_cameras) {
    CaptureJob job;
    TARN_TRY(begin_job(operation, settings, want_3d, image_cameras, job));
    // Taken before the trace, so the realtime wait ends at start + scene time + device time. For
    // example, 0.4 s of tracing and 300 ms of device time end 0.7 s after start; if run_job
    // already took 0.5 s, the sleep lasts 0.2 s.
    const auto started = std::chrono::steady_clock::now();
    auto result = std::make_shared<CaptureResult>();
    TARN_TRY(run_job(operation, job, *result, "the capture"));
    // Tracing the scene is the simulator's own work, not the device's: the
    // device's time runs after it.
    if (env_flag("TARN_SIM_REALTIME", false))
        std::this_thread::sleep_until(started + std::chrono::duration<double>(result->scene_seconds) +
                                      std::chrono::duration<double, std::milli>(job.device_ms));

    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is taken again only after the capture, so a close() in between discards this
    // capture's result.
    if (!open_) return Failure{Error::WrongState, operation + ": the camera was closed during the capture"};
    // A 3D capture without its 2D image leaves no image of an earlier
    // capture to be taken for this one's.
    if (want_3d)
        for (int slot = 0; slot < kImageSlots; ++slot)
            if (result->images[slot].pixels.empty() && image_sequence_[slot] < job.sequence) {
                // Only slots that this capture left empty and that no newer capture has filled are
                // cleared. Their sequence marks the slot as dropped, which camera_image() reports
                // differently from "never captured".
                images_[slot].reset();
                image_sequence_[slot] = job.sequence;
            }
    for (int slot = 0; slot < kImageSlots; ++slot) {
        // A slot already written by a newer concurrent capture is kept. The aliasing shared_ptr
        // points at the image inside result and shares result's ownership, so the whole result
        // lives as long as any handed-out image.
        if (result->images[slot].pixels.empty() || image_sequence_[slot] > job.sequence) continue;
        images_[slot] = std::shared_ptr<const CameraImage>(result, &result->images[slot]);
        image_sequence_[slot] = job.sequence;
    }
    // Concurrent captures: the newest one's results stay.
    if (result->has_3d && (!result_3d_ || result_3d_->sequence < job.sequence)) {
        result_3d_ = result;
        settings_3d_ = job.settings;
        // Maps already handed out get this result's values in place.
        refresh_maps_locked(*result);
    }
    return {};
}

// Any kind other than Depth or Confidence reads the correspondence values.
const LargeVector<double>& VirtualCamera::map_values(const CaptureResult& result, MapKind kind) {
    return kind == MapKind::Depth ? result.depth : kind == MapKind::Confidence ? result.confidence : result.correspondence;
}

// The maps handed out so far take the new capture's values in place: their
// handles and memory stay the camera's for its life, so a view of one shows
// the latest capture and never dangles while the camera lives. A map whose
// size no longer fits is retired, its memory kept until the camera goes.
void VirtualCamera::refresh_maps_locked(const CaptureResult& result) {
    // Example: a map handed out at 640×480 and a new capture at 1280×960. The sizes differ, so the
    // old map object moves to retired_maps_, its handle is removed and maps_[k] is emptied; the
    // next owned_map() then makes a new map. A handle the registry no longer finds is simply
    // cleared.
    for (int k = 0; k < 3; ++k) {
        if (!maps_[k].slot) continue;
        Registry<GridMapObject>& registry = map_registry(MapKind(k));
        auto map = registry.find(maps_[k]);
        const LargeVector<double>& values = map_values(result, MapKind(k));
        // All three checks must hold before the in-place copy, so the copy never writes past the
        // map's values.
        if (map && map->width == result.width && map->height == result.height && map->values.size() == values.size()) {
            std::copy(values.begin(), values.end(), map->values.begin());
            continue;
        }
        if (map) retired_maps_.push_back(map);
        registry.remove(maps_[k]);
        maps_[k] = {};
    }
}

// An unset frame (CameraID_NONE) becomes the capturing camera. On X1 the frame is forced to the
// capturing camera until options are first given, either by a capture or by restore().
CaptureSettings VirtualCamera::job_settings_locked() const {
    CaptureSettings settings = state_.capture;  // the defaults until options are given
    if (settings.frame == Tarn::CameraID_NONE || (mode_ == Mode::X1 && !have_settings_))
        settings.frame = capturing_camera();
    return settings;
}

Expected<std::shared_ptr<const CaptureResult>> VirtualCamera::last_3d(const std::string& operation,
                                                                      CaptureSettings* settings) {
    // open_ok() runs before mutex_ is taken because open_ok() takes mutex_ itself, and std::mutex
    // cannot be locked twice by one thread.
    TARN_TRY(open_ok(operation));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!result_3d_) return Failure{Error::WrongState, operation + ": no capture yet; call Capture() first"};
    if (settings) *settings = settings_3d_;
    return result_3d_;
}

// Returns a copy, so the caller can read it after the lock is released.
CameraState VirtualCamera::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// custom.enabled is recomputed from custom_select, as set_custom() does, rather than taken from
// the saved state. have_settings_ marks the options as given, which ends X1's frame override.
void VirtualCamera::restore(const CameraState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    state_.custom.enabled = state.custom_select != 0;
    have_settings_ = true;
}

// The handle is copied under mutex_ and looked up after the lock is released. Null values, or no
// depth map handed out, give false.
bool VirtualCamera::keeps_depth_map_at(const void* values) {
    Tarn::HandleValue handle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle = maps_[int(MapKind::Depth)];
    }
    if (!handle.slot || !values) return false;
    auto map = depth_map_registry().find(handle);
    return map && static_cast<const void*>(map->values.data()) == values;
}

// Null when there is no 3D result; otherwise whatever truth that result holds.
std::shared_ptr<const CaptureTruth> VirtualCamera::last_truth() {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_3d_ ? result_3d_->truth : nullptr;
}

std::shared_ptr<const CaptureResult> VirtualCamera::last_result_3d() {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_3d_;
}

// Needs neither an open camera nor mutex_: it reads only the const rig_ and current_scene().
void VirtualCamera::render_view(Tarn::CameraID camera, const scene::RenderSettings& settings,
                                scene::RenderOutput& out) const {
    const scene::CameraModel& lens = rig_camera(rig_, camera);
    scene::render(*current_scene(), lens, rig_.projector_position(), settings, out);
    apply_vignetting(lens, out);
    // The images render() exposed came before the lens's falloff.
    out.intensity.clear();
    out.bgr.clear();
}

// The device pose is copied under device_->mutex, which is released before scene_mutex_ is taken,
// so the two locks are never held together here. The scene is returned as a shared_ptr, so callers
// keep the scene they got even after a rebuild.
std::shared_ptr<const scene::Scene> VirtualCamera::current_scene() const {
    scene::Pose cell_from_device;
    {
        std::lock_guard<std::mutex> lock(device_->mutex);
        cell_from_device = device_->cell_from_device;
    }
    const CellState cell = model().cell->state();
    std::lock_guard<std::mutex> lock(scene_mutex_);
    // memcmp compares the Pose's raw bytes, so any bit difference, or a new cell version with the
    // pose unchanged, makes same false and rebuilds through seen_scene().
    const bool same = scene_ && scene_version_ == cell.version &&
                      std::memcmp(&scene_pose_, &cell_from_device, sizeof cell_from_device) == 0;
    if (!same) {
        scene_ = std::make_shared<scene::Scene>(seen_scene(layout_, cell, cell_from_device));
        scene_version_ = cell.version;
        scene_pose_ = cell_from_device;
    }
    return scene_;
}

// Always a 3D job with no images. The capture runs in full before the scan is registered, and the
// checks are repeated afterwards because the lock was released during the run.
Status VirtualCamera::start_line_scan(const std::string& operation, const CaptureSettings* settings) {
    CaptureJob job;
    TARN_TRY(begin_job(operation, settings, true, 0, job));
    const int period = job.settings.x2.line_scanner_scan_time_ms;
    // The laser sits on the baseline between the cameras: 0 at the left
    // camera, 65535 at the right one, 32768 (the default) where the
    // projector is.
    job.line_scan = true;
    job.laser_position = rig_.projector_position();
    // The laser's x scales linearly from 0 to the right camera's x translation: with the right
    // camera at x = 100, setting 32768 gives about 50.0. Its y and z stay the projector's.
    job.laser_position.x = rig_.right.world_from_camera.translation.x * job.settings.x2.line_scanner_laser_position / 65535.0;
    auto result = std::make_shared<CaptureResult>();
    TARN_TRY(run_job(operation, job, *result, "the line scan"));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return Failure{Error::WrongState, operation + ": the camera was closed meanwhile"};
    // A scan started on another thread in the meantime wins, and this capture is dropped.
    if (line_scanning_) return Failure{Error::WrongState, operation + ": a line scan is running; stop it first"};
    line_scanning_ = true;
    line_period_ms_ = period;
    line_result_ = result;
    // The scan starts once its capture is ready, so no row appears early.
    line_started_ = std::chrono::steady_clock::now();
    return {};
}

Status VirtualCamera::stop_line_scan(const std::string& operation) {
    TARN_TRY(open_ok(operation));
    std::lock_guard<std::mutex> lock(mutex_);
    // Stopping drops the scan's capture, so a later line_scan() fails with WrongState.
    if (!line_scanning_) return Failure{Error::WrongState, operation + ": no line scan is running"};
    line_scanning_ = false;
    line_result_.reset();
    return {};
}

// The revealed rows grow linearly over one period and then stay at the full height. Example:
// period 1000 ms and height 480; 250 ms after start frames is 0.25, giving 120 rows; from 1000 ms
// on, all 480 rows.
Expected<VirtualCamera::ScannedRows> VirtualCamera::line_scan(const std::string& operation) {
    TARN_TRY(open_ok(operation));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!line_scanning_)
        return Failure{Error::WrongState, operation + ": no line scan is running; call StartFixedLineScan() first"};
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - line_started_).count();
    const double frames = ms / line_period_ms_;
    return ScannedRows{line_result_, frames >= 1.0 ? line_result_->height : int(frames * line_result_->height)};
}

Expected<std::shared_ptr<const CameraImage>> VirtualCamera::camera_image(const std::string& operation,
                                                                         Tarn::CameraID camera) {
    TARN_TRY(open_ok(operation));
    std::shared_ptr<const CameraImage> source;
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty slot with a non-zero sequence was cleared by a later 3D capture (see
        // capture()). A sequence of 0 means that slot never held an image.
        source = images_[camera_slot(camera)];
        dropped = !source && image_sequence_[camera_slot(camera)] > 0;
    }
    if (dropped)
        return Failure{Error::WrongState,
                       operation + ": the last capture took no image (enable_2d_in_capture was off); call Capture2D()"};
    if (!source) return Failure{Error::WrongState, operation + ": no image captured yet by that camera"};
    return source;
}

// The pixel type follows the stored image: BGR8 for colour, Mono8 otherwise.
Expected<Tarn::Image> VirtualCamera::image(const std::string& operation, Tarn::CameraID camera) {
    TARN_ASSIGN_OR_RETURN(const auto source, camera_image(operation, camera));
    return make_image(source->colour ? Tarn::ImageType::BGR8 : Tarn::ImageType::Mono8, source->width, source->height,
                      source->pixels.data());
}

// Normals are passed only when the result has them; otherwise the pointer is null and the type is
// points-only.
Expected<Tarn::PointMap> VirtualCamera::point_map(const std::string& operation) {
    TARN_ASSIGN_OR_RETURN(const auto result, last_3d(operation));
    return make_point_map(result->has_normals ? Tarn::PointMapType::PointsNormals : Tarn::PointMapType::PointsOnly,
                          result->width, result->height, result->points.data(),
                          result->has_normals ? result->normals.data() : nullptr);
}

// Once a map is made for a kind, every call returns the same handle, and refresh_maps_locked()
// keeps its values current.
Expected<Tarn::HandleValue> VirtualCamera::owned_map(const std::string& operation, MapKind kind) {
    TARN_ASSIGN_OR_RETURN(auto result, last_3d(operation));
    std::lock_guard<std::mutex> lock(mutex_);
    // A capture may have replaced the result meanwhile; hand out the newest.
    // A Destroy on another thread may have released it: no map is made then.
    result = result_3d_;
    if (!result) return Failure{Error::InvalidHandle, operation + ": the camera was destroyed meanwhile"};
    Tarn::HandleValue& handle = maps_[int(kind)];
    if (handle.slot) return handle;
    const auto& values = map_values(*result, kind);
    const int channels = kind == MapKind::Correspond ? 2 : 1;
    // The values must number exactly width × height × channels. For example, 640×480 needs 307200
    // depth values or 614400 correspondence values; otherwise the result is Internal and no handle
    // is made.
    if (values.size() != std::size_t(result->width) * std::size_t(result->height) * std::size_t(channels))
        return Failure{Error::Internal, operation + ": the capture holds no such map"};
    TARN_ASSIGN_OR_RETURN(handle, make_grid_map<Tarn::HandleValue>(map_registry(kind), result->width, result->height,
                                                                   channels, values.data()));
    return handle;
}

// Reads the warm-up clock without adding work, unlike start_job_locked().
double VirtualCamera::seconds_on() {
    const bool realtime = env_flag("TARN_SIM_REALTIME", false);
    std::lock_guard<std::mutex> lock(device_->mutex);
    return device_->warm_up.read(realtime, std::chrono::steady_clock::now());
}

// Stored without range checks; the ratio takes effect at the next capture's job.
void VirtualCamera::set_bandwidth(float ratio) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.bandwidth = ratio;
}

// A zero select disables the custom transform; the matrix is stored either way.
void VirtualCamera::set_custom(unsigned select, const double matrix[16]) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.custom_select = select;
    state_.custom.enabled = select != 0;
    std::copy(matrix, matrix + 16, state_.custom.matrix);
}

void VirtualCamera::custom(unsigned& select, double matrix[16]) {
    std::lock_guard<std::mutex> lock(mutex_);
    select = state_.custom_select;
    std::copy(state_.custom.matrix, state_.custom.matrix + 16, matrix);
}

// balance[channel] is indexed directly, so channel must be 0, 1 or 2, here and in balance().
void VirtualCamera::set_balance(int channel, float ratio) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.balance[channel] = ratio;
}

float VirtualCamera::balance(int channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.balance[channel];
}

// The cover belongs to the device, so every camera object on it moves and sees the same cover.
ProtectiveCover::Clock::time_point VirtualCamera::move_cover(bool open) {
    std::lock_guard<std::mutex> lock(device_->mutex);
    return device_->cover.move(open, ProtectiveCover::Clock::now());
}

Tarn::ProtectiveCoverStatus VirtualCamera::cover_status() {
    std::lock_guard<std::mutex> lock(device_->mutex);
    return device_->cover.status(ProtectiveCover::Clock::now());
}

void VirtualCamera::reset_cover() {
    std::lock_guard<std::mutex> lock(device_->mutex);
    device_->cover.reset();
}

}  // namespace tarnsim::cameras
