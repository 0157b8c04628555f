#include "scene/sensor.h"

#include <algorithm>
#include <cmath>

namespace tarnsim::scene {
namespace {

std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Inverse of the standard normal distribution function (Acklam's rational
// approximation, relative error below 1.2e-9): one hash and, for 95 % of
// samples, no transcendental function, which keeps noisy frames cheap.
double inverse_normal(double p) {
    static const double a[6] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[5] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                6.680131188771972e+01,  -1.328068155288572e+01};
    static const double c[6] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[4] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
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
inline double noise_from_mixed_seed(std::uint64_t mixed_seed, std::uint64_t index) {
    return inverse_normal((static_cast<double>(mix(mixed_seed ^ index) >> 11) + 0.5) * (1.0 / 9007199254740992.0));
}

}  // namespace

double gaussian_noise(std::uint64_t seed, std::uint64_t index) { return noise_from_mixed_seed(mix(seed), index); }

SensorResponse::SensorResponse(const SensorSettings& s)
    : scale_(kGreyLevelsPerMs * std::max(0.0, s.exposure_ms) * std::pow(10.0, s.gain_db / 20.0)),
      gamma_(s.gamma > 0.0 ? s.gamma : 1.0),
      sigma_(std::max(0.0, s.noise_sigma)),
      mixed_seed_(mix(s.seed)) {}

double SensorResponse::noise(std::uint64_t sample) const { return noise_from_mixed_seed(mixed_seed_, sample); }

}  // namespace tarnsim::scene
