/*
 * Turns a traced view into a 2D camera image. Sensor settings come from the job's 2D options, with
 * noise seeded per camera slot. When every pixel is sharp, rows are exposed directly. Otherwise
 * the light is computed for the whole image, blurred per pixel and then exposed. White balance and
 * ROI masking then run per band of rows, and black_outside_roi can also be called alone on any
 * rows.
 */
#include <algorithm>

#include "cameras/capture_stages.h"
#include "cameras/defocus_blur.h"
#include "cameras/physical_model.h"
#include "scene/sensor.h"

namespace tarnsim::cameras {
namespace {

// The image of a view some of whose surfaces lie out of focus: the light
// each pixel receives, blurred by its own width, then exposed. The noise
// draws the same samples as scene::expose_rows.
void expose_defocused(const scene::TracedView& view, double ambient, double projector_brightness,
                      const scene::SensorResponse& sensor, const std::vector<float>& widths, std::uint8_t* grey,
                      std::uint8_t* bgr) {
    const scene::RenderOutput& g = view.geometry;
    const std::size_t pixels = g.hit.size();
    // As called here, exactly one of grey and bgr is non-null; the channel count follows bgr.
    const int channels = bgr ? 3 : 1;
    // Brightness is clamped to 0..255 and scaled to 0..1, e.g. 128 becomes about 0.502.
    const double brightness = std::clamp(projector_brightness, 0.0, 255.0) / 255.0;
    std::vector<float> light(pixels * std::size_t(channels));
    for (std::size_t p = 0; p < pixels; ++p) {
        auto seen = [&](double reflectance) {
            return float(scene::radiance(reflectance, ambient, brightness, g.projector_cosine[p], g.indirect[p],
                                         g.highlight[p]));
        };
        if (bgr) {
            const scene::ColourTexel& texel = view.colour[p];
            // Light is stored interleaved as b, g, r, the same order as the bytes written to bgr.
            light[3 * p] = seen(texel.b), light[3 * p + 1] = seen(texel.g), light[3 * p + 2] = seen(texel.r);
        } else {
            light[p] = seen(g.albedo[p]);
        }
    }
    // The blur works on light before the sensor, so the noise added afterwards stays per pixel and
    // unblurred.
    blur_by_width(light, g.width, g.height, channels, widths);
    for (std::size_t p = 0; p < pixels; ++p) {
        // Each pixel owns four noise sample indices: grey uses 4p and colour uses 4p+1 to 4p+3,
        // e.g. pixel 10 uses 40, or 41 to 43.
        if (bgr)
            for (int c = 0; c < 3; ++c) bgr[3 * p + std::size_t(c)] = sensor(light[3 * p + std::size_t(c)], 4 * p + 1 + std::size_t(c));
        else
            grey[p] = sensor(light[p], 4 * p);
    }
}

}  // namespace

CameraImage expose_image(const CaptureJob& job, const scene::TracedView& view, int slot, const Tarn::ROI* roi) {
    const CaptureSettings& s = job.settings;
    scene::SensorSettings sensor_settings;
    sensor_settings.exposure_ms = s.exposure_2d;
    sensor_settings.gain_db = s.gain_2d;
    sensor_settings.gamma = s.gamma_2d;
    // Without job.noise, both read noise and shot noise are zero.
    sensor_settings.noise_sigma = job.noise ? kReadNoiseGreyLevels : 0.0;
    sensor_settings.electrons_per_grey = job.noise ? kElectronsPerGreyLevel : 0.0;
    // Adding the slot gives each camera of one capture its own noise from the same capture seed.
    sensor_settings.seed = job.noise_seed + std::uint64_t(slot);
    const scene::SensorResponse sensor(sensor_settings);
    const double brightness = s.projector_for_2d ? s.brightness : 0.0;

    CameraImage image;
    image.width = view.geometry.width;
    image.height = view.geometry.height;
    image.colour = job.colour;
    const std::size_t channels = job.colour ? 3 : 1;
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * channels);
    std::uint8_t* const pixels = image.pixels.data();
    const std::vector<float> widths = defocus_widths(view, job.working_near, job.working_far);
    // The defocused path exposes the whole image here, on one thread, before the parallel loop;
    // that loop then skips expose_rows and only balances and masks.
    if (!widths.empty())
        expose_defocused(view, job.scene->ambient, brightness, sensor, widths, job.colour ? nullptr : pixels,
                         job.colour ? pixels : nullptr);
    // gains[i % 3] then picks the gain of byte i in the b, g, r layout.
    const float gains[3] = {job.balance[2], job.balance[1], job.balance[0]};  // b, g, r
    // When all gains are 1 the pass is skipped; grey images are never balanced.
    const bool balance = job.colour && (gains[0] != 1.0f || gains[1] != 1.0f || gains[2] != 1.0f);
    const bool mask = roi && !roi_is_full_frame(*roi);
    const std::size_t width = std::size_t(image.width);
    scene::parallel_rows(image.height, kCaptureThreads, [&](int begin, int end) {
        if (widths.empty())
            scene::expose_rows(view, job.scene->ambient, brightness, sensor, begin, end, job.colour ? nullptr : pixels,
                               job.colour ? pixels : nullptr);
        if (balance)
            for (std::size_t i = std::size_t(begin) * width * 3; i < std::size_t(end) * width * 3; ++i)
                pixels[i] = std::uint8_t(std::min(255.0f, pixels[i] * gains[i % 3] + 0.5f));
        if (mask) black_outside_roi(*roi, image, begin, end);
    });
    return image;
}

void black_outside_roi(const Tarn::ROI& roi, CameraImage& image, int begin_row, int end_row) {
    // The full-frame check is repeated here so direct calls also return early.
    if (roi_is_full_frame(roi)) return;
    const std::size_t channels = image.colour ? 3 : 1;
    const long long width = image.width;
    // The region's columns on this image: [first, last).
    const std::size_t first = std::size_t(std::clamp<long long>(roi.x, 0, width));
    // last is clamped between first and width, so [first, last) is never inverted: x = -10 with
    // width 50 on 640 columns gives first 0, last 40.
    const std::size_t last = std::size_t(std::clamp<long long>(roi.x + (long long)roi.width, (long long)first, width));
    for (int row = begin_row; row < end_row; ++row) {
        std::uint8_t* const line = image.pixels.data() + std::size_t(row) * std::size_t(width) * channels;
        // Rows outside the region go fully black; inside, only the columns before first and from
        // last onward are cleared.
        const bool row_in = row >= roi.y && row < roi.y + roi.height;
        if (!row_in) {
            std::fill(line, line + std::size_t(width) * channels, std::uint8_t(0));
            continue;
        }
        std::fill(line, line + first * channels, std::uint8_t(0));
        std::fill(line + last * channels, line + std::size_t(width) * channels, std::uint8_t(0));
    }
}

}  // namespace tarnsim::cameras
