#include "cameras/capture_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "cameras/point_filters.h"
#include "scene/render.h"
#include "scene/sensor.h"

namespace tarnsim::cameras {
namespace {

using scene::CameraModel;
using scene::Pose;
using scene::Vec3;

// Depth noise of a well-lit point at 800 mm with one scan; grows with the
// square of the distance, falls with signal and averaging.
constexpr double kBaseSigmaMm = 0.08;
constexpr double kReferenceDistance = 800.0;
constexpr double kImageNoiseGreyLevels = 1.0;

double mode_noise_factor(unsigned mode) {
    switch (mode) {
        case Tarn::CaptureMode_Fast: return 1.6;
        case Tarn::CaptureMode_Ultra: return 0.6;
        case Tarn::CaptureMode_Robust: return 1.2;
        default: return 1.0;
    }
}

constexpr int kThreads = 2;

// Runs body(row) for every row over both cores; rows are independent, so
// the result does not depend on the split.
template <class Body>
void for_rows(int height, Body body) {
    scene::parallel_rows(height, kThreads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) body(row);
    });
}

bool in_roi(const Tarn::ROI& roi, int row, int column) {
    if (roi_is_full_frame(roi)) return true;
    return column >= roi.x && column < roi.x + roi.width && row >= roi.y && row < roi.y + roi.height;
}

// Traced views of the latest scene/camera pairs. The scene only changes
// between captures when something moves it, so a capture usually reuses the
// geometry and texture and only exposes, adds noise and filters. Keyed by
// value: a moved scene or camera simply misses.
class TraceCache {
public:
    std::shared_ptr<const scene::TracedView> get(const scene::Scene& scene, const CameraModel& camera,
                                                 const Vec3& projector, bool colour) {
        std::vector<double> key;
        scene::append_key(scene, key);
        key.insert(key.end(), {double(camera.width), double(camera.height), camera.fx, camera.fy, camera.cx, camera.cy,
                               projector.x, projector.y, projector.z, double(colour)});
        key.insert(key.end(), camera.distortion, camera.distortion + 5);
        for (const auto& row : camera.world_from_camera.rotation.m) key.insert(key.end(), row, row + 3);
        const Vec3& t = camera.world_from_camera.translation;
        key.insert(key.end(), {t.x, t.y, t.z});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->key.size() == key.size() &&
                    std::memcmp(it->key.data(), key.data(), key.size() * sizeof(double)) == 0) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return entries_.front().view;
                }
        }
        // Traced outside the lock: other cameras keep capturing meanwhile.
        auto view = std::make_shared<scene::TracedView>();
        scene::trace(scene, camera, projector, colour, true, kThreads, *view);
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_front({std::move(key), view});
        if (entries_.size() > kEntries) entries_.pop_back();
        return view;
    }

private:
    // Left, right and extra camera of one device, and one more.
    static constexpr std::size_t kEntries = 4;
    struct Entry {
        std::vector<double> key;
        std::shared_ptr<const scene::TracedView> view;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

std::shared_ptr<const scene::TracedView> traced(const scene::Scene& scene, const CameraModel& camera,
                                                const Vec3& projector, bool colour) {
    static TraceCache& cache = *new TraceCache;  // never destroyed, like the results
    return cache.get(scene, camera, projector, colour);
}

CameraImage make_image(const CaptureJob& job, const scene::TracedView& view, int slot, const Tarn::ROI* roi) {
    const CaptureSettings& s = job.settings;
    scene::SensorSettings sensor_settings;
    sensor_settings.exposure_ms = s.exposure_2d;
    sensor_settings.gain_db = s.gain_2d;
    sensor_settings.gamma = s.gamma_2d;
    sensor_settings.noise_sigma = job.noise ? kImageNoiseGreyLevels : 0.0;
    sensor_settings.seed = job.sequence * 8 + std::uint64_t(slot);
    const scene::SensorResponse sensor(sensor_settings);
    const double brightness = s.projector_for_2d ? s.brightness : 0.0;

    CameraImage image;
    image.width = view.geometry.width;
    image.height = view.geometry.height;
    image.colour = job.colour;
    const std::size_t channels = job.colour ? 3 : 1;
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * channels);
    std::uint8_t* const pixels = image.pixels.data();
    const float gains[3] = {job.balance[2], job.balance[1], job.balance[0]};  // b, g, r
    const bool balance = job.colour && (gains[0] != 1.0f || gains[1] != 1.0f || gains[2] != 1.0f);
    const bool mask = roi && !roi_is_full_frame(*roi);
    const std::size_t width = std::size_t(image.width);
    scene::parallel_rows(image.height, kThreads, [&](int begin, int end) {
        scene::expose_rows(view, job.scene->ambient, brightness, sensor, begin, end, job.colour ? nullptr : pixels,
                           job.colour ? pixels : nullptr);
        if (balance)
            for (std::size_t i = std::size_t(begin) * width * 3; i < std::size_t(end) * width * 3; ++i)
                pixels[i] = std::uint8_t(std::min(255.0f, pixels[i] * gains[i % 3] + 0.5f));
        if (mask)
            for (int row = begin; row < end; ++row)
                for (int column = 0; column < image.width; ++column)
                    if (!in_roi(*roi, row, column)) {
                        std::uint8_t* const p = pixels + (std::size_t(row) * width + std::size_t(column)) * channels;
                        std::fill(p, p + channels, 0);
                    }
    });
    return image;
}

// One exposure of the structured-light sequence.
struct Exposure {
    double scale;  // grey levels per unit radiance
    double brightness;
    int scans;
};

std::vector<Exposure> exposures(const CaptureSettings& s) {
    std::vector<Exposure> list;
    auto scale = [](int ms, float gain) { return scene::kGreyLevelsPerMs * ms * std::pow(10.0, gain / 20.0); };
    if (s.hdr_times == 0) {
        list.push_back({scale(s.exposure_3d, s.gain_3d), s.brightness / 255.0, s.scan_times});
    } else {
        for (int i = 0; i < s.hdr_times; ++i)
            list.push_back({scale(s.hdr_exposure[i], s.hdr_gain[i]), s.hdr_brightness[i] / 255.0,
                            s.scan_times * s.hdr_scan_times[i]});
    }
    return list;
}

Vec3 apply_matrix(const double m[16], const Vec3& p, bool translate) {
    const double t = translate ? 1.0 : 0.0;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * t, m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7] * t,
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11] * t};
}

void reconstruct(const CaptureJob& job, const CameraModel& primary, const scene::TracedView& traced_view,
                 const scene::TracedView* traced_right, CaptureResult& result) {
    const scene::RenderOutput& view = traced_view.geometry;
    const scene::RenderOutput* right_view = traced_right ? &traced_right->geometry : nullptr;
    const CaptureSettings& s = job.settings;
    const scene::DeviceRig& rig = *job.rig;
    const int w = view.width, h = view.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const std::vector<Exposure> list = exposures(s);
    const double gamma = s.gamma_3d;
    auto response = [gamma](double v) { return gamma == 1.0 ? v : 255.0 * std::pow(v / 255.0, gamma); };
    const double threshold = std::max(1, s.light_contrast_threshold);
    const double sigma_mode = kBaseSigmaMm * mode_noise_factor(s.capture_mode) * (job.mode == Mode::X1 ? 1.5 : 1.0);
    const scene::GaussianNoise depth_noise(job.sequence * 8 + 7);
    const double ambient_light = job.scene->ambient;
    const bool full_frame = roi_is_full_frame(s.roi);

    const CameraModel& frame_camera = rig_camera(rig, s.frame);
    const Pose frame_from_primary = frame_camera.world_from_camera.inverse() * primary.world_from_camera;
    const Pose right_from_world = rig.right.world_from_camera.inverse();
    result.pattern_count = pattern_count(s.capture_mode);

    // Points go straight into the result, in the output frame; the filters
    // work there and the last pass clears what they dropped.
    result.has_3d = true;
    result.width = w;
    result.height = h;
    result.has_normals = s.calc_normal;
    result.points = take_block(3 * n);
    result.depth = take_block(n);
    result.confidence = take_block(n);
    if (s.calc_normal) result.normals = take_block(3 * n);
    if (job.mode == Mode::X2) result.correspondence = take_block(2 * n);
    // Scratch kept like the filters' (see there); helper threads reach it
    // through the pointer.
    thread_local std::vector<std::uint8_t> valid_scratch;
    valid_scratch.resize(n);
    std::uint8_t* const valid = valid_scratch.data();
    double* const points = result.points.data();
    double* const confidence = result.confidence.data();
    double* const depth = result.depth.data();

    for_rows(h, [&](int row) {
        // Locals, not references: the byte stores below may alias anything,
        // which would make the compiler reload every setting per pixel.
        const std::uint8_t* const hit = view.hit.data();
        const std::uint8_t* const shadow = view.shadow.data();
        const float* const albedos = view.albedo.data();
        const float* const cosines = view.projector_cosine.data();
        const Vec3* const seen = view.points.data();
        const Exposure* const first_exposure = list.data();
        const Exposure* const last_exposure = first_exposure + list.size();
        const Tarn::ROI roi = s.roi;
        const double z_min = s.truncate_z_min, z_max = s.truncate_z_max, min_confidence = s.confidence_threshold;
        const bool noise = job.noise;
        const Pose to_frame = frame_from_primary;
        const double min_contrast = threshold, noise_scale = sigma_mode, ambient_scale = ambient_light;
        const scene::GaussianNoise draw = depth_noise;
        const auto respond = response;
        const std::size_t row_start = std::size_t(row) * std::size_t(w);
        std::fill(valid + row_start, valid + row_start + std::size_t(w), std::uint8_t(0));
        // Whether pixel p gets a point, and which, in the output frame.
        auto measure = [&](std::size_t p, int column, Vec3& framed, double& c) {
            if (!hit[p] || shadow[p] || !(full_frame || in_roi(roi, row, column))) return false;
            const double albedo = albedos[p], cosine = cosines[p];
            double contrast = -1.0;
            int scans = 1;
            for (const Exposure* e = first_exposure; e != last_exposure; ++e) {
                const double ambient = albedo * ambient_scale * e->scale;
                const double lit = albedo * e->brightness * cosine * e->scale;
                if (ambient + lit > 255.0) continue;  // saturated: the phase is lost
                const double gained = respond(ambient + lit) - respond(ambient);
                if (gained >= min_contrast && gained > contrast) contrast = gained, scans = e->scans;
            }
            if (contrast < 0.0) return false;
            Vec3 point = seen[p];
            if (right_view) {
                // Dual-camera matching needs the point in the right camera too.
                const Vec3 in_right = right_from_world.apply(primary.world_from_camera.apply(point));
                const scene::Projection pr = scene::project_from_camera(rig.right, in_right);
                if (!pr.in_front) return false;
                const int ru = int(std::lround(pr.u)), rv = int(std::lround(pr.v));
                if (ru < 0 || rv < 0 || ru >= right_view->width || rv >= right_view->height) return false;
                const std::size_t q = std::size_t(rv) * std::size_t(right_view->width) + std::size_t(ru);
                if (!right_view->hit[q]) return false;
                const double tolerance = 1.0 + 0.01 * in_right.z;
                const Vec3 gap = right_view->points[q] - in_right;
                if (scene::dot(gap, gap) > tolerance * tolerance) return false;
            }
            const double z = point.z;
            if (noise) {
                const double relative = z / kReferenceDistance;
                const double sigma = noise_scale * relative * relative * std::sqrt(40.0 / (contrast * double(scans)));
                // Along the viewing ray, so the point stays on its pixel.
                point = point * (1.0 + sigma * draw(p) / z);
            }
            framed = to_frame.apply(point);
            c = std::clamp(std::sqrt(cosine) * std::min(1.0, contrast / 80.0), 0.0, 1.0);
            if (framed.z < z_min || framed.z > z_max || c < min_confidence) return false;
            return true;
        };
        for (int column = 0; column < w; ++column) {
            const std::size_t p = row_start + std::size_t(column);
            Vec3 framed;
            double c = 0.0;
            if (measure(p, column, framed, c)) {
                points[3 * p] = framed.x, points[3 * p + 1] = framed.y, points[3 * p + 2] = framed.z;
                depth[p] = framed.z;
                confidence[p] = c;
                valid[p] = 1;
            } else {
                points[3 * p] = points[3 * p + 1] = points[3 * p + 2] = 0.0;
                depth[p] = confidence[p] = 0.0;
            }
        }
    });

    PointGrid grid;
    grid.width = w;
    grid.height = h;
    grid.fx = frame_camera.fx;
    grid.xyz = points;
    grid.valid = valid;
    if (s.auto_noise_removal || s.noise_removal_distance > 0.0)
        remove_isolated_points(grid, s.noise_removal_distance, s.noise_removal_points, kThreads);
    downsample(grid, s.downsample_distance);

    const Pose right_from_frame = right_from_world * frame_camera.world_from_camera;
    double* const normals = s.calc_normal ? result.normals.data() : nullptr;
    double* const correspondence = job.mode == Mode::X2 ? result.correspondence.data() : nullptr;
    for_rows(h, [&](int row) {
        // Locals: the stores through the result may alias every double.
        const Pose to_right = right_from_frame, to_frame = frame_from_primary;
        const CustomTransform custom = job.custom;
        const bool per_point = custom.enabled || normals || correspondence;
        const Vec3* const seen_normals = view.normals.data();
        for (std::size_t p = std::size_t(row) * std::size_t(w), end = p + std::size_t(w); p < end; ++p) {
            if (!valid[p]) {
                // Cleared already unless a filter dropped it.
                if (depth[p] != 0.0 || points[3 * p] != 0.0 || points[3 * p + 1] != 0.0) {
                    points[3 * p] = points[3 * p + 1] = points[3 * p + 2] = 0.0;
                    depth[p] = confidence[p] = 0.0;
                }
                if (normals) normals[3 * p] = normals[3 * p + 1] = normals[3 * p + 2] = 0.0;
                if (correspondence) correspondence[2 * p] = correspondence[2 * p + 1] = -1.0;
                continue;
            }
            if (!per_point) continue;
            const Vec3 point{points[3 * p], points[3 * p + 1], points[3 * p + 2]};
            if (correspondence) {
                const scene::Projection pr = scene::project_from_camera(rig.right, to_right.apply(point));
                correspondence[2 * p] = pr.u;
                correspondence[2 * p + 1] = pr.v;
            }
            if (custom.enabled) {
                const Vec3 out = apply_matrix(custom.matrix, point, true);
                points[3 * p] = out.x, points[3 * p + 1] = out.y, points[3 * p + 2] = out.z;
            }
            if (normals) {
                Vec3 normal = to_frame.rotate(seen_normals[p]);
                if (custom.enabled) normal = scene::normalized(apply_matrix(custom.matrix, normal, false));
                normals[3 * p] = normal.x, normals[3 * p + 1] = normal.y, normals[3 * p + 2] = normal.z;
            }
        }
    });
}

}  // namespace

namespace {

// Enough for the results of two captures in flight.
constexpr std::size_t kKeptBlocks = 10;
// Never destroyed: results may outlive static destruction.
std::mutex& blocks_mutex = *new std::mutex;
std::vector<LargeVector<double>>& kept_blocks = *new std::vector<LargeVector<double>>;

}  // namespace

LargeVector<double> take_block(std::size_t size) {
    {
        std::lock_guard<std::mutex> lock(blocks_mutex);
        for (auto it = kept_blocks.begin(); it != kept_blocks.end(); ++it)
            if (it->size() == size) {
                LargeVector<double> block = std::move(*it);
                kept_blocks.erase(it);
                return block;
            }
    }
    LargeVector<double> block;
    block.resize(size);
    return block;
}

void give_back_block(LargeVector<double>&& block) {
    // Small blocks are cheap to make afresh.
    if (block.size() * sizeof(double) < LargeBufferAllocator<double>::kLargeBlock) return;
    LargeVector<double> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> lock(blocks_mutex);
    kept_blocks.push_back(std::move(block));
    if (kept_blocks.size() > kKeptBlocks) {
        dropped = std::move(kept_blocks.front());
        kept_blocks.erase(kept_blocks.begin());
    }
}

const CameraModel& rig_camera(const scene::DeviceRig& rig, Tarn::CameraID camera) {
    switch (camera) {
        case Tarn::CameraID_Right: return rig.right;
        case Tarn::CameraID_Extra: return rig.extra;
        default: return rig.left;
    }
}

int image_slot(Tarn::CameraID camera) {
    switch (camera) {
        case Tarn::CameraID_Right: return 1;
        case Tarn::CameraID_Extra: return 2;
        default: return 0;
    }
}

void run_capture(const CaptureJob& job, CaptureResult& result) {
    result.sequence = job.sequence;
    const scene::DeviceRig& rig = *job.rig;
    const Vec3 projector = rig.projector_position();
    const Tarn::CameraID primary_id = job.mode == Mode::X1 ? job.camid : Tarn::CameraID_Left;
    const CameraModel& primary = rig_camera(rig, primary_id);
    const Tarn::ROI& roi = job.settings.roi;

    std::shared_ptr<const scene::TracedView> view, right;
    const bool need_primary = job.want_3d || (job.image_cameras & primary_id);
    const bool need_right = job.mode == Mode::X2 && (job.want_3d || (job.image_cameras & Tarn::CameraID_Right));
    if (need_primary) view = traced(*job.scene, primary, projector, job.colour);
    if (need_right) right = traced(*job.scene, rig.right, projector, job.colour);

    if (job.image_cameras & primary_id)
        result.images[image_slot(primary_id)] = make_image(job, *view, image_slot(primary_id), &roi);
    if (job.mode == Mode::X2) {
        if (job.image_cameras & Tarn::CameraID_Right) result.images[1] = make_image(job, *right, 1, nullptr);
        if (job.image_cameras & Tarn::CameraID_Extra)
            result.images[2] = make_image(job, *traced(*job.scene, rig.extra, projector, job.colour), 2, nullptr);
    }
    if (job.want_3d) reconstruct(job, primary, *view, job.mode == Mode::X2 ? right.get() : nullptr, result);
}

}  // namespace tarnsim::cameras
