// How a camera turns light into 8-bit grey levels: exposure, analogue gain,
// gamma, saturation, read noise and shot noise. Noise comes from a counter-based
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

// Grey levels (before gamma) per unit radiance at this exposure and gain.
inline double grey_per_radiance(double exposure_ms, double gain_db) {
    return kGreyLevelsPerMs * exposure_ms * std::pow(10.0, gain_db / 20.0);
}

struct SensorSettings {
    double exposure_ms = 11.0;
    double gain_db = 0.0;      // linear factor 10^(dB/20)
    double gamma = 1.0;        // output = 255 · (linear / 255)^gamma
    double noise_sigma = 0.0;  // read noise, grey levels, added after gamma
    // Shot noise: electrons a grey level collects at 0 dB (0: none). Its
    // variance is the grey level times gain / electrons.
    double electrons_per_grey = 0.0;
    std::uint64_t seed = 0;
};

// Inline: a 1280 x 1024 frame draws a few million samples.
namespace noise_detail {

inline std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Inverse of the standard normal distribution function (Acklam's rational
// approximation, relative error below 1.2e-9): one hash and, for 95 % of
// samples, no transcendental function, which keeps noisy frames cheap.
inline double inverse_normal(double p) {
    constexpr double a[6] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    constexpr double b[5] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01,  -1.328068155288572e+01};
    constexpr double c[6] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    constexpr double d[4] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
    constexpr double low = 0.02425;
    if (p < low || p > 1.0 - low) {
        const double q = std::sqrt(-2.0 * std::log(p < low ? p : 1.0 - p));
        const double x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
        return p < low ? x : -x;
    }
    const double q = p - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

// Strictly inside (0, 1), so both tails stay finite.
inline double from_mixed_seed(std::uint64_t mixed_seed, std::uint64_t index) {
    return inverse_normal((static_cast<double>(mix(mixed_seed ^ index) >> 11) + 0.5) * (1.0 / 9007199254740992.0));
}

}  // namespace noise_detail

// Standard normal samples, a pure function of (seed, index).
class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : mixed_seed_(noise_detail::mix(seed)) {}
    double operator()(std::uint64_t index) const { return noise_detail::from_mixed_seed(mixed_seed_, index); }

private:
    std::uint64_t mixed_seed_;
};

inline double gaussian_noise(std::uint64_t seed, std::uint64_t index) { return GaussianNoise(seed)(index); }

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
        if (sigma_ > 0.0 || shot_ > 0.0)
            value = std::clamp(value + spread_[static_cast<int>(value)] * noise(sample), 0.0, 255.0);
        return static_cast<std::uint8_t>(value + 0.5);
    }

private:
    double noise(std::uint64_t sample) const { return noise_detail::from_mixed_seed(mixed_seed_, sample); }

    double scale_;  // grey levels per unit radiance before gamma
    double gamma_;
    double sigma_;
    double shot_;  // variance per grey level
    std::uint64_t mixed_seed_;
    float spread_[256];  // the noise's deviation by grey level: read and shot noise
};

}  // namespace tarnsim::scene
