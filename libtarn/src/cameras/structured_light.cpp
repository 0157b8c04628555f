#include <algorithm>
#include <cmath>
#include <vector>

#include "cameras/capture_stages.h"
#include "scene/sensor.h"

namespace tarnsim::cameras {
namespace {

using scene::Pose;
using scene::Vec3;

// Depth noise of a well-lit point at 800 mm with one scan; grows with the
// square of the distance, falls with signal and averaging.
constexpr double kBaseSigmaMm = 0.08;
constexpr double kReferenceDistance = 800.0;

double mode_noise_factor(unsigned mode) {
    switch (mode) {
        case Tarn::CaptureMode_Fast: return 1.6;
        case Tarn::CaptureMode_Ultra: return 0.6;
        case Tarn::CaptureMode_Robust: return 1.2;
        default: return 1.0;
    }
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

}  // namespace

void measure_points(const Reconstruction& r, CaptureResult& result) {
    const CaptureJob& job = r.job;
    const scene::RenderOutput& view = r.view;
    const scene::RenderOutput* right_view = r.right_view;
    const scene::CameraModel& primary = r.primary;
    const CaptureSettings& s = job.settings;
    const scene::DeviceRig& rig = *job.rig;
    const int w = view.width, h = view.height;
    const std::vector<Exposure> list = exposures(s);
    const double gamma = s.gamma_3d;
    auto response = [gamma](double v) { return gamma == 1.0 ? v : 255.0 * std::pow(v / 255.0, gamma); };
    const double threshold = std::max(1, s.light_contrast_threshold);
    const double sigma_mode = kBaseSigmaMm * mode_noise_factor(s.capture_mode) * (job.mode == Mode::X1 ? 1.5 : 1.0);
    const scene::GaussianNoise depth_noise(job.sequence * 8 + 7);
    const double ambient_light = job.scene->ambient;
    const bool full_frame = roi_is_full_frame(s.roi);
    const Pose frame_from_primary = r.frame_from_primary;
    const Pose right_from_world = r.right_from_world;
    std::uint8_t* const valid = r.valid;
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
}

}  // namespace tarnsim::cameras
