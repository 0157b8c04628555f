// A capture on a replay device: the frame comes from the device's recording
// instead of the scene (what traced() to measure_points() make for a virtual
// device), then goes through the post-capture stages a virtual capture
// takes: the output frame, the region and truncation, the point filters, the
// custom transformation and normals.
//
// Capture options on recorded data (README, "Recordings and replay devices"):
// - the frame (transform_to_camera), custom transformation, roi,
//   truncate_z_min/max, confidence_threshold and the point filters (phase,
//   range and edge-noise filters, smoothing, the bilateral filter,
//   completion, noise removal, downsample_distance) apply as on a virtual
//   device; a filter with the very settings the frames were recorded with
//   is not run twice;
// - calc_normal serves the recorded normals, estimated anew from the points
//   kept where the capture drops, adds or moves some; asking for them from a
//   recording without normals, or over another calc_normal_radius than they
//   were estimated with, is refused;
// - what acquires the frames (exposure, gain, gamma, brightness, HDR,
//   capture mode, scan times, contrast threshold, the reflection filter of
//   the decoding, correspond2d, projector colour) cannot change what was
//   recorded: a value other than the recorded one is refused naming the
//   field; a recording that does not say what it was captured with accepts
//   any.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarn/ErrorCodes.h"
#include "cameras/capture_option_fields.h"
#include "cameras/capture_stages.h"
#include "cameras/options_json.h"
#include "cameras/point_filters.h"
#include "containers/containers.h"
#include "core/failure.h"
#include "formats/file_io.h"
#include "replay/recorded_frame.h"

namespace tarnsim::cameras {
namespace {

using json = nlohmann::json;
using scene::Pose;
using scene::Vec3;
namespace Error = Tarn::ErrorCode;

// The fields that decide how frames are acquired.
const char* const kAcquisitionFields[] = {
    "exposure_time_2d", "exposure_time_3d", "projector_brightness", "gain_2d", "gain_3d", "gamma_2d", "gamma_3d",
    "use_projector_capturing_2d_image", "capture_mode", "scan_times", "light_contrast_threshold", "projector_color",
    "hdr_exposure_times", "hdr_exposure_time_content", "hdr_gain_content", "hdr_scan_times_content",
    "hdr_projector_brightness_content", "reflection_filter_threshold", "correspond2d"};
// The point filters' fields, a group a filter (filter_points).
const char* const kPhaseFilterFields[] = {"phase_filter_range"};
const char* const kRangeFilterFields[] = {"filter_range"};
const char* const kEdgeNoiseFields[] = {"edge_noise_reduction_threshold"};
const char* const kSmoothingFields[] = {"smoothness", "smooth_sigma"};
const char* const kBilateralFields[] = {"bilateral_filter_kernal_size", "bilateral_filter_space_sigma",
                                        "bilateral_filter_depth_sigma", "use_auto_bilateral_filter"};
const char* const kCompletionFields[] = {"pointcloud_completion"};
const char* const kNoiseRemovalFields[] = {"use_auto_noise_removal", "noise_removal_distance", "noise_removal_point_number"};
const char* const kDownsampleFields[] = {"downsample_distance"};

json given_options(const CaptureSettings& s, Mode mode) {
    return mode == Mode::X1 ? options_json(s.x1) : options_json(s.x2);
}

bool same_value(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x));
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// Only the first hdr_exposure_times entries of the HDR tables count.
JsonValue counted(const json& value, const char* name, const json& options) {
    JsonValue kept = json::array();
    if (std::strncmp(name, "hdr_", 4) != 0 || !value.is_array()) {
        kept = json(value);
        return kept;
    }
    const std::size_t n = std::size_t(std::max<long long>(0, options.value("hdr_exposure_times", 0LL)));
    for (std::size_t i = 0; i < std::min(n, value.size()); ++i) kept.push_back(value[i]);
    return kept;
}


template <std::size_t N>
bool as_recorded(const json& given, const json& recorded, const char* const (&names)[N]) {
    if (!recorded.is_object()) return false;
    for (const char* name : names)
        if (!recorded.contains(name) || !same_value(given[name], recorded[name])) return false;
    return true;
}

CameraImage camera_image(RasterImage&& raster) {
    CameraImage image;
    image.width = raster.width;
    image.height = raster.height;
    image.colour = raster.order != PixelOrder::Gray;
    image.pixels = std::move(raster.pixels);
    return image;
}

// The region, truncation and confidence a capture keeps.
struct Keep {
    bool full_frame;
    Tarn::ROI roi;
    double z_min, z_max, threshold;

    explicit Keep(const CaptureSettings& s)
        : full_frame(roi_is_full_frame(s.roi)), roi(s.roi), z_min(s.truncate_z_min), z_max(s.truncate_z_max),
          threshold(s.confidence_threshold) {}
};

// For each cell of `row` whether the capture keeps it (depth is z in the
// output frame), given to `visit(p, kept)`: branch-free on contiguous maps.
template <class Visit>
void kept_cells(const Keep& keep, int row, int width, const double* depth, const double* confidence, Visit visit) {
    const Keep k = keep;  // a local: the caller's stores may alias it
    const bool row_in = k.full_frame || (row >= k.roi.y && row < k.roi.y + k.roi.height);
    const std::size_t start = std::size_t(row) * std::size_t(width);
    const std::size_t in_begin = start + std::size_t(k.full_frame ? 0 : std::min(k.roi.x, width));
    const std::size_t in_end = start + std::size_t(k.full_frame ? width : std::min(k.roi.x + k.roi.width, width));
    for (std::size_t p = start, end = start + std::size_t(width); p < end; ++p)
        visit(p, row_in & (p >= in_begin) & (p < in_end) & !(depth[p] < k.z_min) & !(depth[p] > k.z_max) &
                     !(confidence[p] < k.threshold));
}

// The recorded points in the output frame, cut to the region, truncation
// and confidence, filtered, then finished as a virtual capture's are.
void recorded_3d(const CaptureJob& job, const replay::Recording& recording, const json& given,
                 replay::RecordedFrame& frame, CaptureResult& result) {
    const CaptureSettings& s = job.settings;
    const int w = recording.width, h = recording.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    result.has_3d = true;
    result.width = w;
    result.height = h;
    result.has_normals = s.calc_normal;
    result.pattern_count = 0;
    result.points = std::move(frame.points);
    result.depth = std::move(frame.depth);
    result.confidence = std::move(frame.confidence);
    if (s.calc_normal) result.normals = std::move(frame.normals);
    if (job.mode == Mode::X2) result.correspondence = std::move(frame.correspondence);
    double* const points = result.points.data();
    double* const normals = s.calc_normal ? result.normals.data() : nullptr;
    double* const depth = result.depth.data();
    double* const confidence = result.confidence.data();

    const scene::CameraModel& frame_camera = rig_camera(*job.rig, s.frame);
    if (s.frame != recording.frame) {
        const Pose to_frame = frame_camera.world_from_camera.inverse() * rig_camera(*job.rig, recording.frame).world_from_camera;
        for_rows(h, [&](int row) {
            for (std::size_t p = std::size_t(row) * std::size_t(w), end = p + std::size_t(w); p < end; ++p) {
                if (!has_point(points, p)) continue;
                const Vec3 framed = to_frame.apply({points[3 * p], points[3 * p + 1], points[3 * p + 2]});
                points[3 * p] = framed.x, points[3 * p + 1] = framed.y, points[3 * p + 2] = framed.z;
                depth[p] = framed.z;
                if (!normals) continue;
                const Vec3 turned = to_frame.rotate({normals[3 * p], normals[3 * p + 1], normals[3 * p + 2]});
                normals[3 * p] = turned.x, normals[3 * p + 1] = turned.y, normals[3 * p + 2] = turned.z;
            }
        });
    }

    // Whether the capture drops any point the recording kept; a cell it does
    // not keep rarely holds a point, so the point is looked at only then.
    const Keep keep(s);
    std::vector<std::uint8_t> cut(std::size_t(h), 0);
    for_rows(h, [&](int row) {
        unsigned lost = 0;
        kept_cells(keep, row, w, depth, confidence, [&](std::size_t p, bool kept) {
            if (!kept) lost |= unsigned(has_point(points, p));
        });
        cut[std::size_t(row)] = std::uint8_t(lost);
    });

    // Filters already run with these settings when the frames were recorded
    // would only repeat themselves, unless points have gone since: a cluster
    // cut by the region may now be one to remove.
    // The filters that work point by point (phase, range, edge noise,
    // smoothing, bilateral, completion) would only repeat themselves with the
    // recorded settings.
    CaptureSettings filters = s;
    const json& recorded = recording.capture_options;
    if (as_recorded(given, recorded, kPhaseFilterFields)) filters.phase_filter_range = 0;
    if (as_recorded(given, recorded, kRangeFilterFields)) filters.filter_range = 0;
    if (as_recorded(given, recorded, kEdgeNoiseFields)) filters.edge_noise_reduction = 0;
    if (as_recorded(given, recorded, kSmoothingFields)) filters.smoothness = 0;
    if (as_recorded(given, recorded, kBilateralFields)) filters.bilateral_kernel = 0;
    if (as_recorded(given, recorded, kCompletionFields)) filters.completion = false;
    const bool unchanged = std::find(cut.begin(), cut.end(), 1) == cut.end();
    if (unchanged && as_recorded(given, recorded, kNoiseRemovalFields))
        filters.auto_noise_removal = false, filters.noise_removal_distance = 0.0;
    if (unchanged && as_recorded(given, recorded, kDownsampleFields)) filters.downsample_distance = 0.0;
    const bool filtering = filters_act(filters);
    // Cells without a recorded point keep what was recorded for them.
    if (unchanged && !filtering && !job.custom.enabled) return;

    std::vector<std::uint8_t> valid(n);
    for_rows(h, [&](int row) {
        std::uint8_t* const out = valid.data();
        kept_cells(keep, row, w, depth, confidence,
                   [&](std::size_t p, bool kept) { out[p] = std::uint8_t(kept && has_point(points, p)); });
    });
    // The recorded camera's pixels, their rays in the output frame.
    const PointGrid grid = result_grid(result, valid.data(), rig_camera(*job.rig, job.capturing_camera()), frame_camera);
    filter_points(filters, grid);
    // The recorded normals were estimated with every point the recording
    // had; where this capture drops, adds or moves points they are estimated
    // anew from the points kept, as a virtual capture estimates them.
    const NormalSource normal_source = unchanged && !filtering ? NormalSource::InResult : NormalSource::Estimate;
    finish_points(job, grid, frame_camera, normal_source, result);
}

// replay_accepts with the options already as JSON (`given`).
Status accepts(const CaptureSettings& s, const json& given, const replay::Recording& recording) {
    const auto refused = [](std::string why) { return Failure{Error::InvalidArgument, std::move(why)}; };
    if (s.calc_normal && !recording.normals)
        return refused("calc_normal: the recording " + tarnsim::quoted(recording.folder) +
                       " holds no normals; capture with calc_normal False");
    const json& recorded = recording.capture_options;
    if (!recorded.is_object()) return {};
    if (s.calc_normal && recorded.contains("calc_normal_radius") &&
        !same_value(given["calc_normal_radius"], recorded["calc_normal_radius"]))
        return refused("calc_normal_radius " + given["calc_normal_radius"].dump() +
                       " cannot be honoured by a replay device: its normals were estimated over " +
                       recorded["calc_normal_radius"].dump() + " (" + tarnsim::quoted(recording.manifest) + ")");
    for (const char* name : kAcquisitionFields) {
        if (!given.contains(name) || !recorded.contains(name)) continue;
        const JsonValue want = counted(given[name], name, given), had = counted(recorded[name], name, recorded);
        if (!same_value(want, had))
            return refused(std::string(name) + " " + want.dump() +
                           " cannot be honoured by a replay device: its frames were captured with " + had.dump() + " (" +
                           tarnsim::quoted(recording.manifest) + ")");
    }
    return {};
}

}  // namespace

Status replay_accepts(const CaptureSettings& s, Mode mode, const replay::Recording& recording) {
    const JsonValue given = given_options(s, mode);
    return accepts(s, given, recording);
}

Status serve_recorded_frame(const CaptureJob& job, CaptureResult& result) {
    const replay::Recording& recording = job.replay->recording();
    const JsonValue given = given_options(job.settings, job.mode);
    // The options in use were checked when given; a capture without options
    // on a fresh camera runs with the defaults, checked here.
    TARN_TRY(accepts(job.settings, given, recording));

    TARN_ASSIGN_OR_RETURN(const std::size_t index, job.replay->claim());
    unsigned slots = 0;
    for (Tarn::CameraID camera : {Tarn::CameraID_Left, Tarn::CameraID_Right, Tarn::CameraID_Extra})
        if (job.image_cameras & camera) slots |= 1u << camera_slot(camera);
    replay::RecordedFrame frame;
    TARN_TRY(replay::load_frame(recording, index, job.want_3d, slots, frame));

    const Tarn::CameraID primary = job.capturing_camera();
    for (int slot = 0; slot < kImageSlots; ++slot) {
        if (frame.images[slot].pixels.empty()) continue;
        result.images[slot] = camera_image(std::move(frame.images[slot]));
        // Outside a non-full ROI the primary camera's image is black, as a
        // virtual capture leaves it.
        if (slot == camera_slot(primary)) black_outside_roi(job.settings.roi, result.images[slot], 0, result.images[slot].height);
    }
    if (job.want_3d) recorded_3d(job, recording, given, frame, result);
    result.recorded_index = index;
    result.recorded_metadata = recording.frames[index].metadata;
    return {};
}

}  // namespace tarnsim::cameras
