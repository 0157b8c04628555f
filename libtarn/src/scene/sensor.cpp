/*
 * Precomputes per-pixel constants. A non-positive gamma falls back to 1, and negative exposure or
 * noise falls back to 0.
 */
#include "scene/sensor.h"

#include <algorithm>
#include <cmath>

namespace tarnsim::scene {

SensorResponse::SensorResponse(const SensorSettings& s)
    : scale_(grey_per_radiance(std::max(0.0, s.exposure_ms), s.gain_db)),
      gamma_(s.gamma > 0.0 ? s.gamma : 1.0),
      sigma_(std::max(0.0, s.noise_sigma)),
      shot_(s.electrons_per_grey > 0.0 ? std::pow(10.0, s.gain_db / 20.0) / s.electrons_per_grey : 0.0),
      mixed_seed_(noise_detail::mix(s.seed)) {
    // Deviation per grey level is sqrt(sigma² + shot·level); e.g. sigma 2 and shot 0.1 give 3.6 at
    // level 90.
    for (int level = 0; level < 256; ++level) spread_[level] = static_cast<float>(std::sqrt(sigma_ * sigma_ + shot_ * level));
}

}  // namespace tarnsim::scene
