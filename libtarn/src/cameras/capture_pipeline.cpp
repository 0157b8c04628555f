#include "cameras/capture_pipeline.h"

#include <algorithm>
#include <cmath>
#include <thread>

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

// Runs body(row) for every row, split over two threads like the renderer;
// rows are independent, so the result does not depend on the split.
template <class Body>
void for_rows(int height, Body body) {
    const int half = height / 2;
    std::thread helper([&] {
        for (int row = half; row < height; ++row) body(row);
    });
    for (int row = 0; row < half; ++row) body(row);
    helper.join();
}

bool in_roi(const Tarn::ROI& roi, int row, int column) {
    if (roi_is_full_frame(roi)) return true;
    return column >= roi.x && column < roi.x + roi.width && row >= roi.y && row < roi.y + roi.height;
}

scene::RenderSettings render_settings(const CaptureJob& job, int slot) {
    const CaptureSettings& s = job.settings;
    scene::RenderSettings r;
    r.projector_brightness = s.projector_for_2d ? s.brightness : 0.0;
    r.sensor.exposure_ms = s.exposure_2d;
    r.sensor.gain_db = s.gain_2d;
    r.sensor.gamma = s.gamma_2d;
    r.sensor.noise_sigma = job.noise ? kImageNoiseGreyLevels : 0.0;
    r.sensor.seed = job.sequence * 8 + std::uint64_t(slot);
    r.threads = 2;
    r.colour = job.colour;
    return r;
}

CameraImage to_image(const CaptureJob& job, const scene::RenderOutput& out, const Tarn::ROI* roi) {
    CameraImage image;
    image.width = out.width;
    image.height = out.height;
    image.colour = job.colour;
    if (job.colour) {
        image.pixels = out.bgr;
        const float gains[3] = {job.balance[2], job.balance[1], job.balance[0]};  // b, g, r
        if (gains[0] != 1.0f || gains[1] != 1.0f || gains[2] != 1.0f)
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                image.pixels[i] = std::uint8_t(std::min(255.0f, image.pixels[i] * gains[i % 3] + 0.5f));
    } else {
        image.pixels = out.intensity;
    }
    if (roi && !roi_is_full_frame(*roi)) {
        const std::size_t channels = job.colour ? 3 : 1;
        for (int row = 0; row < out.height; ++row)
            for (int column = 0; column < out.width; ++column)
                if (!in_roi(*roi, row, column)) {
                    const std::size_t p = (std::size_t(row) * std::size_t(out.width) + std::size_t(column)) * channels;
                    std::fill(image.pixels.begin() + std::ptrdiff_t(p), image.pixels.begin() + std::ptrdiff_t(p + channels), 0);
                }
    }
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

void reconstruct(const CaptureJob& job, const CameraModel& primary, const scene::RenderOutput& view,
                 const scene::RenderOutput* right_view, CaptureResult& result) {
    const CaptureSettings& s = job.settings;
    const scene::DeviceRig& rig = *job.rig;
    const int w = view.width, h = view.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const std::vector<Exposure> list = exposures(s);
    const double gamma = s.gamma_3d;
    auto response = [gamma](double v) { return gamma == 1.0 ? v : 255.0 * std::pow(v / 255.0, gamma); };
    const double threshold = std::max(1, s.light_contrast_threshold);
    const double sigma_mode = kBaseSigmaMm * mode_noise_factor(s.capture_mode) * (job.mode == Mode::X1 ? 1.5 : 1.0);
    const std::uint64_t noise_seed = job.sequence * 8 + 7;

    const CameraModel& frame_camera = rig_camera(rig, s.frame);
    const Pose frame_from_primary = frame_camera.world_from_camera.inverse() * primary.world_from_camera;
    const Pose right_from_world = rig.right.world_from_camera.inverse();

    PointGrid grid;
    grid.width = w;
    grid.height = h;
    grid.fx = frame_camera.fx;
    grid.points.assign(n, Vec3{});
    grid.valid.assign(n, 0);
    std::vector<double> confidence(n, 0.0);
    result.pattern_count = pattern_count(s.capture_mode);

    for_rows(h, [&](int row) {
        for (int column = 0; column < w; ++column) {
            const std::size_t p = std::size_t(row) * std::size_t(w) + std::size_t(column);
            if (!view.hit[p] || view.shadow[p] || !in_roi(s.roi, row, column)) continue;
            const double albedo = view.albedo[p], cosine = view.projector_cosine[p];
            double contrast = -1.0;
            int scans = 1;
            for (const Exposure& e : list) {
                const double ambient = albedo * job.scene->ambient * e.scale;
                const double lit = albedo * e.brightness * cosine * e.scale;
                if (ambient + lit > 255.0) continue;  // saturated: the phase is lost
                const double c = response(ambient + lit) - response(ambient);
                if (c >= threshold && c > contrast) contrast = c, scans = e.scans;
            }
            if (contrast < 0.0) continue;
            Vec3 point = view.points[p];
            if (right_view) {
                // Dual-camera matching needs the point in the right camera too.
                const Vec3 in_right = right_from_world.apply(primary.world_from_camera.apply(point));
                const scene::Projection pr = scene::project_from_camera(rig.right, in_right);
                if (!pr.in_front) continue;
                const int ru = int(std::lround(pr.u)), rv = int(std::lround(pr.v));
                if (ru < 0 || rv < 0 || ru >= right_view->width || rv >= right_view->height) continue;
                const std::size_t q = std::size_t(rv) * std::size_t(right_view->width) + std::size_t(ru);
                if (!right_view->hit[q]) continue;
                const double tolerance = 1.0 + 0.01 * in_right.z;
                const Vec3 gap = right_view->points[q] - in_right;
                if (scene::dot(gap, gap) > tolerance * tolerance) continue;
            }
            const double z = point.z;
            if (job.noise) {
                const double sigma = sigma_mode * (z / kReferenceDistance) * (z / kReferenceDistance) *
                                     std::sqrt(40.0 / contrast) / std::sqrt(double(scans));
                // Along the viewing ray, so the point stays on its pixel.
                point = point * (1.0 + sigma * scene::gaussian_noise(noise_seed, p) / z);
            }
            grid.points[p] = frame_from_primary.apply(point);
            grid.valid[p] = 1;
            confidence[p] = std::clamp(std::sqrt(cosine) * std::min(1.0, contrast / 80.0), 0.0, 1.0);
        }
    });

    for (std::size_t p = 0; p < n; ++p) {
        if (!grid.valid[p]) continue;
        const double z = grid.points[p].z;
        if (z < s.truncate_z_min || z > s.truncate_z_max || confidence[p] < s.confidence_threshold) grid.valid[p] = 0;
    }
    if (s.auto_noise_removal || s.noise_removal_distance > 0.0)
        remove_isolated_points(grid, s.noise_removal_distance, s.noise_removal_points);
    downsample(grid, s.downsample_distance);

    result.has_3d = true;
    result.width = w;
    result.height = h;
    result.has_normals = s.calc_normal;
    result.points.assign(3 * n, 0.0);
    result.depth.assign(n, 0.0);
    result.confidence.assign(n, 0.0);
    if (s.calc_normal) result.normals.assign(3 * n, 0.0);
    if (job.mode == Mode::X2) result.correspondence.assign(2 * n, -1.0);
    const Pose right_from_frame = right_from_world * frame_camera.world_from_camera;
    for_rows(h, [&](int row) {
      for (std::size_t p = std::size_t(row) * std::size_t(w), end = p + std::size_t(w); p < end; ++p) {
        if (!grid.valid[p]) continue;
        const Vec3 point = grid.points[p];
        result.depth[p] = point.z;
        result.confidence[p] = confidence[p];
        if (job.mode == Mode::X2) {
            const scene::Projection pr = scene::project_from_camera(rig.right, right_from_frame.apply(point));
            result.correspondence[2 * p] = pr.u;
            result.correspondence[2 * p + 1] = pr.v;
        }
        const Vec3 out = job.custom.enabled ? apply_matrix(job.custom.matrix, point, true) : point;
        result.points[3 * p] = out.x, result.points[3 * p + 1] = out.y, result.points[3 * p + 2] = out.z;
        if (s.calc_normal) {
            Vec3 normal = frame_from_primary.rotate(view.normals[p]);
            if (job.custom.enabled) normal = scene::normalized(apply_matrix(job.custom.matrix, normal, false));
            result.normals[3 * p] = normal.x, result.normals[3 * p + 1] = normal.y, result.normals[3 * p + 2] = normal.z;
        }
      }
    });
}

}  // namespace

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

    scene::RenderOutput view, right;
    const bool need_primary = job.want_3d || (job.image_cameras & primary_id);
    const bool need_right = job.mode == Mode::X2 && (job.want_3d || (job.image_cameras & Tarn::CameraID_Right));
    if (need_primary) scene::render(*job.scene, primary, projector, render_settings(job, image_slot(primary_id)), view);
    if (need_right) scene::render(*job.scene, rig.right, projector, render_settings(job, 1), right);

    if (job.image_cameras & primary_id) result.images[image_slot(primary_id)] = to_image(job, view, &roi);
    if (job.mode == Mode::X2) {
        if (job.image_cameras & Tarn::CameraID_Right) result.images[1] = to_image(job, right, nullptr);
        if (job.image_cameras & Tarn::CameraID_Extra) {
            scene::RenderOutput extra;
            scene::render(*job.scene, rig.extra, projector, render_settings(job, 2), extra);
            result.images[2] = to_image(job, extra, nullptr);
        }
    }
    if (job.want_3d) reconstruct(job, primary, view, job.mode == Mode::X2 ? &right : nullptr, result);
}

}  // namespace tarnsim::cameras
