// How a camera turns light into 8-bit grey levels: exposure, analogue gain,
// gamma, saturation and read noise. Noise comes from a counter-based
// generator (a hash of seed and sample number), so an image is the same
// whatever order or thread computes its pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarnsim::scene {

// Grey levels per millisecond from a white surface (reflectance 1) lit by
// the projector at full brightness, head-on, at gain 0 dB: the default
// 11 ms exposure puts such a surface near 210.
constexpr double kGreyLevelsPerMs = 19.0;

struct SensorSettings {
    double exposure_ms = 11.0;
    double gain_db = 0.0;      // linear factor 10^(dB/20)
    double gamma = 1.0;        // output = 255 · (linear / 255)^gamma
    double noise_sigma = 0.0;  // grey levels, added after gamma
    std::uint64_t seed = 0;
};

// A standard normal sample, a pure function of (seed, index).
double gaussian_noise(std::uint64_t seed, std::uint64_t index);

class SensorResponse {
public:
    explicit SensorResponse(const SensorSettings& settings);

    // `radiance` is reflectance × illumination, where illumination 1 is the
    // projector at full brightness head-on. `sample` numbers the value for
    // the noise (e.g. the pixel index).
    std::uint8_t operator()(double radiance, std::uint64_t sample) const {
        // Written so that a NaN radiance comes out black.
        double value = radiance * scale_ > 0.0 ? std::min(radiance * scale_, 255.0) : 0.0;
        if (gamma_ != 1.0) value = 255.0 * std::pow(value / 255.0, gamma_);
        if (sigma_ > 0.0) value = std::clamp(value + sigma_ * noise(sample), 0.0, 255.0);
        return static_cast<std::uint8_t>(value + 0.5);
    }

private:
    double noise(std::uint64_t sample) const;

    double scale_;  // grey levels per unit radiance before gamma
    double gamma_;
    double sigma_;
    std::uint64_t mixed_seed_;
};

}  // namespace tarnsim::scene
