// The structured-light images of the last 3D capture, as the camera(s) saw
// them. The scene does not move, so they are rendered again at save time
// with the capture's settings rather than kept with every capture: each
// pixel records reflectance × (ambient + brightness × pattern × projector
// cosine) through the sensor response. The patterns code the projector
// column: Gray-code stripes (then their inverses when a mode projects more
// stripes than the code needs), followed by four phase shifts.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_calls.h"
#include "core/failure.h"
#include "formats/image_files.h"
#include "scene/sensor.h"

namespace tarnsim::cameras {
namespace {

namespace Error = Tarn::ErrorCode;

constexpr int kPhaseSteps = 4;
constexpr double kPhasePeriod = 16.0;  // projector pixels

// 0..1: how much light pattern `k` of `count` sends towards projector column `u`.
double pattern_value(int k, int count, double u, int projector_width) {
    const int stripes = std::max(0, count - kPhaseSteps);
    if (k >= stripes) {
        const double shift = 2.0 * scene::kPi * (k - stripes) / kPhaseSteps;
        return 0.5 + 0.5 * std::cos(2.0 * scene::kPi * u / kPhasePeriod + shift);
    }
    int bits = 1;
    while ((1 << bits) < projector_width) ++bits;
    const int column = std::clamp(int(std::floor(u)), 0, projector_width - 1);
    const int gray = column ^ (column >> 1);
    const bool on = (gray >> (bits - 1 - k % bits)) & 1;
    return (k / bits) % 2 ? !on : on;
}

Status save_view(const std::string& operation, const VirtualCamera& camera, const CaptureSettings& s, Tarn::CameraID which,
               int patterns, const std::string& directory, const std::string& prefix) {
    const bool hdr = s.hdr_times > 0;
    scene::RenderSettings settings;
    settings.projector_brightness = hdr ? s.hdr_brightness[0] : s.brightness;
    settings.sensor.exposure_ms = hdr ? s.hdr_exposure[0] : s.exposure_3d;
    settings.sensor.gain_db = hdr ? s.hdr_gain[0] : s.gain_3d;
    settings.sensor.gamma = s.gamma_3d;
    settings.sensor.noise_sigma = 0.0;
    scene::RenderOutput out;
    camera.render_view(which, settings, out);

    // Where each seen surface point falls in the projector (-1: nowhere).
    const scene::CameraModel& view = camera.camera_model(which);
    const scene::CameraModel& projector = camera.projector_model();
    const std::size_t pixels = std::size_t(out.width) * std::size_t(out.height);
    std::vector<double> column(pixels, -1.0);
    for (std::size_t p = 0; p < pixels; ++p) {
        if (!out.hit[p]) continue;
        const scene::Projection at = scene::project(projector, view.world_from_camera.apply(out.points[p]));
        if (at.in_front) column[p] = at.u;
    }
    const scene::SensorResponse sensor(settings.sensor);
    const double ambient = camera.ambient_light(), light = settings.projector_brightness / 255.0;
    std::vector<unsigned char> image(pixels);
    for (int k = 0; k < patterns; ++k) {
        for (std::size_t p = 0; p < pixels; ++p) {
            const double lit = column[p] >= 0.0 ? pattern_value(k, patterns, column[p], projector.width) : 0.0;
            image[p] = sensor(out.albedo[p] * (ambient + light * lit * out.projector_cosine[p]), p);
        }
        char name[32];
        std::snprintf(name, sizeof name, "pattern_%02d.png", k);
        const std::string path = directory + "/" + prefix + name;
        TARN_TRY(write_image_file(path, out.width, out.height, PixelOrder::Gray, image.data()).within(operation));
    }
    return {};
}

}  // namespace

Status save_encoded_images(const Call& c, const char* directory) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    TARN_TRY(sees_scene(c, *camera));
    const std::string operation = c.name;
    if (!directory || !*directory) return Failure{Error::InvalidArgument, operation + ": directory is empty"};
    CaptureSettings settings;
    TARN_ASSIGN_OR_RETURN(const auto result, camera->last_3d(operation, &settings));
    struct stat info;
    if (::stat(directory, &info) != 0)
        return Failure{Error::NotFound, operation + ": directory " + directory + " does not exist"};
    if (!S_ISDIR(info.st_mode)) return Failure{Error::InvalidArgument, operation + ": " + directory + " is not a directory"};
    const int patterns = result->pattern_count > 0 ? result->pattern_count : pattern_count(settings.capture_mode);
    if (camera->mode() == Mode::X1) return save_view(operation, *camera, settings, camera->camid(), patterns, directory, "");
    TARN_TRY(save_view(operation, *camera, settings, Tarn::CameraID_Left, patterns, directory, "left_"));
    return save_view(operation, *camera, settings, Tarn::CameraID_Right, patterns, directory, "right_");
}

}  // namespace tarnsim::cameras
