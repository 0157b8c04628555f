// Capture settings from a quick look at the scene: the capturing camera's
// view is rendered without noise and its brightness, as the sensor would
// record it, decides the exposures. Nothing is captured, so the camera's
// results stay as they are.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_calls.h"
#include "scene/render.h"
#include "scene/sensor.h"

namespace tarnsim::cameras {
namespace {

namespace Error = Tarn::ErrorCode;

// Grey level the median of the lit scene should reach, and the level the
// brightest part may reach without clipping.
constexpr double kTargetLevel = 128.0;
constexpr double kHighestLevel = 250.0;

double percentile(std::vector<double> values, double fraction) {
    const std::size_t k = std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

// Exposure (ms, unclamped) that maps `radiance` to the output `level`
// through gain and gamma: the inverse of scene::SensorResponse.
double exposure_for(double radiance, double level, double gain_db, double gamma) {
    const double linear = 255.0 * std::pow(level / 255.0, 1.0 / gamma);
    return linear / (radiance * scene::grey_per_radiance(1.0, gain_db));
}

int clamp_exposure(double ms) {
    if (!std::isfinite(ms)) return kExposureMax;
    return int(std::clamp(std::lround(ms), long(kExposureMin), long(kExposureMax)));
}

// Radiance of every seen pixel of the ROI, under structured light (`lit`)
// and for the 2D image; false when the ROI sees no surface.
bool scene_radiance(const VirtualCamera& camera, const Tarn::ROI& roi, int brightness, bool projector_for_2d,
                    std::vector<double>& lit, std::vector<double>& image) {
    scene::RenderSettings settings;
    settings.projector_brightness = brightness;
    settings.sensor.noise_sigma = 0.0;
    scene::RenderOutput out;
    camera.render_view(camera.capturing_camera(), settings, out);
    const Tarn::ROI area = roi_is_full_frame(roi) ? Tarn::ROI{0, 0, out.width, out.height} : roi;
    const double ambient = camera.ambient_light(), light = brightness / 255.0;
    for (int row = area.y; row < std::min(out.height, area.y + area.height); ++row)
        for (int column = area.x; column < std::min(out.width, area.x + area.width); ++column) {
            const std::size_t p = std::size_t(row) * std::size_t(out.width) + std::size_t(column);
            if (!out.hit[p] || out.albedo[p] <= 0.0f) continue;
            const double projected =
                scene::radiance(out.albedo[p], ambient, light, out.projector_cosine[p], out.indirect[p], out.highlight[p]);
            lit.push_back(projected);
            image.push_back(projector_for_2d ? projected : out.albedo[p] * ambient);
        }
    return !lit.empty();
}

}  // namespace

template <class Options>
Status auto_capture_setting(const Call& c, Options& opts, const Tarn::ROI& roi, bool hdr) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    TARN_TRY(sees_scene(c, *camera));
    const std::string operation = c.name;
    TARN_TRY(check_roi_geometry(roi, camera->model().width, camera->model().height).after(operation + ": roi "));
    // The exposures follow from brightness, gain and gamma as given.
    TARN_TRY(check_settings(settings_from(opts), camera->model(), camera->mode(), operation, SettingsUse::Store));
    std::vector<double> lit, image;
    if (!scene_radiance(*camera, roi, opts.projector_brightness, opts.use_projector_capturing_2d_image, lit, image))
        return Failure{Error::WrongState, operation + ": the ROI sees no surface to expose for"};

    // Median mid-range unless that would clip the brightest percent.
    auto balanced = [](const std::vector<double>& values, float gain, float gamma) {
        const double median = percentile(values, 0.5), bright = percentile(values, 0.99);
        return clamp_exposure(std::min(exposure_for(median, kTargetLevel, gain, gamma),
                                       exposure_for(bright, kHighestLevel, gain, gamma)));
    };
    const int exposure_2d = balanced(image, opts.gain_2d, opts.gamma_2d);
    if (!hdr) {
        opts.exposure_time_3d = balanced(lit, opts.gain_3d, opts.gamma_3d);
        opts.exposure_time_2d = exposure_2d;
        opts.hdr_exposure_times = 0;
        return {};
    }
    // The shortest exposure keeps the bright parts unclipped, the longest
    // lifts the dark tenth to mid-range; a third one between them when
    // they lie far apart.
    int shortest = clamp_exposure(exposure_for(percentile(lit, 0.99), kHighestLevel, opts.gain_3d, opts.gamma_3d));
    int longest = clamp_exposure(exposure_for(percentile(lit, 0.1), kTargetLevel, opts.gain_3d, opts.gamma_3d));
    longest = std::max(longest, std::min(kExposureMax, 2 * shortest));
    if (longest <= shortest) shortest = std::max(kExposureMin, longest / 2);
    int exposures[3] = {shortest, longest, 0};
    int count = 2;
    const int middle = clamp_exposure(std::sqrt(double(shortest) * double(longest)));
    if (longest >= 4 * shortest && middle > shortest && middle < longest) {
        exposures[1] = middle;
        exposures[2] = longest;
        count = 3;
    }
    opts.hdr_exposure_times = count;
    for (int i = 0; i < count; ++i) {
        opts.hdr_exposure_time_content[i] = exposures[i];
        opts.hdr_gain_content[i] = opts.gain_3d;
        opts.hdr_projector_brightness_content[i] = opts.projector_brightness;
    }
    opts.exposure_time_2d = exposure_2d;
    return {};
}

// Points lie a pixel footprint apart: depth / focal length at the working
// distance. Neighbours count as one surface within three footprints; a
// cluster smaller than about a square centimetre is noise.
template <class Options>
Status auto_noise_removal(const Call& c, Options& opts) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Open));
    TARN_TRY(sees_scene(c, *camera));
    const Tarn::CameraID which = camera->capturing_camera();
    scene::RenderSettings settings;
    scene::RenderOutput out;
    camera->render_view(which, settings, out);
    std::vector<double> depths;
    for (std::size_t p = 0; p < out.hit.size(); ++p)
        if (out.hit[p]) depths.push_back(out.points[p].z);
    if (depths.empty()) return Failure{Error::WrongState, std::string(c.name) + ": the camera sees no surface"};
    const double spacing = percentile(depths, 0.5) / camera->camera_model(which).fx;
    opts.use_auto_noise_removal = true;
    opts.noise_removal_distance = std::clamp(std::round(30.0 * spacing) / 10.0, 0.1, kNoiseRemovalDistanceMax);
    opts.noise_removal_point_number = int(std::clamp(std::lround(100.0 / (spacing * spacing)), 10L, 1000L));
    return {};
}

template Status auto_capture_setting(const Call&, Tarn::X1::CaptureOptions&, const Tarn::ROI&, bool);
template Status auto_capture_setting(const Call&, Tarn::X2::CaptureOptions&, const Tarn::ROI&, bool);
template Status auto_noise_removal(const Call&, Tarn::X1::CaptureOptions&);
template Status auto_noise_removal(const Call&, Tarn::X2::CaptureOptions&);

}  // namespace tarnsim::cameras
