/*
 * Builds a smooth error field from a seed: an offset, a tilt, a bowl and kWaves plane waves, over
 * coordinates centred on the principal point and measured in half diagonals. The constructor draws
 * the shares, scales them so the field's RMS over a 64 × 48 sample grid equals `size`, then caches
 * each column's tilt, bowl and wave terms. row() joins those with per-row terms, so no pixel needs
 * a cosine of its own, and field() stacks the rows into one float image.
 */
#include "cameras/systematic_error.h"

#include <algorithm>
#include <cmath>

#include "scene/geometry.h"
#include "scene/sensor.h"

namespace tarnsim::cameras {

SystematicError::SystematicError(std::uint64_t key, double size, const scene::CameraModel& camera)
    : width_(camera.width), height_(camera.height), cy_(camera.cy) {
    const scene::GaussianNoise draw(key);
    const double half_diagonal = 0.5 * std::hypot(double(camera.width), double(camera.height));
    // The max keeps a zero-sized camera from dividing by zero. For 640 × 480 the half diagonal is
    // 400, so a corner lies at distance 1.
    per_pixel_ = 1.0 / std::max(1.0, half_diagonal);
    // Shares before scaling: a scale error, a tilt in a random direction,
    // a bowl (either way) and three waves of 0.6 to 1.8 periods a half
    // diagonal.
    offset_ = 0.5 * draw(0);
    tilt_x_ = 0.6 * draw(1);
    tilt_y_ = 0.6 * draw(2);
    bowl_ = 0.8 * draw(3);
    for (int k = 0; k < kWaves; ++k) {
        // 0.5 + erf(g / √2) / 2 is the normal distribution's CDF, turning a Gaussian draw into a
        // uniform in (0, 1).
        const double uniform = 0.5 + std::erf(draw(10 + std::uint64_t(k)) / std::sqrt(2.0)) / 2.0;
        const double frequency = 2.0 * scene::kPi * (0.6 + 1.2 * uniform);
        // erf lies in (-1, 1), so the direction and the phase below fall in (-π, π).
        const double direction = scene::kPi * std::erf(draw(20 + std::uint64_t(k)));
        wave_x_[k] = frequency * std::cos(direction);
        wave_y_[k] = frequency * std::sin(direction);
        wave_phase_[k] = scene::kPi * std::erf(draw(30 + std::uint64_t(k)));
        wave_size_[k] = 0.4 * draw(40 + std::uint64_t(k));
    }
    // Scaled so the RMS over the field (sampled on a coarse grid) is `size`.
    double sum = 0.0;
    int samples = 0;
    for (int i = 0; i < 48; ++i)
        for (int j = 0; j < 64; ++j) {
            const double value = at(((j + 0.5) / 64.0 * camera.width - camera.cx) * per_pixel_,
                                    ((i + 0.5) / 48.0 * camera.height - camera.cy) * per_pixel_);
            sum += value * value;
            ++samples;
        }
    const double rms = std::sqrt(sum / samples);
    // A field whose RMS is zero gets scale 0 and stays zero, with no division by zero.
    scale_ = rms > 0.0 ? size / rms : 0.0;

    column_part_.resize(std::size_t(width_));
    wave_cos_.resize(std::size_t(width_) * kWaves);
    wave_sin_.resize(std::size_t(width_) * kWaves);
    for (int column = 0; column < width_; ++column) {
        const double x = (column - camera.cx) * per_pixel_;
        column_part_[std::size_t(column)] = scale_ * (tilt_x_ * x + bowl_ * x * x);
        for (int k = 0; k < kWaves; ++k) {
            wave_cos_[std::size_t(column) * kWaves + std::size_t(k)] = std::cos(wave_x_[k] * x);
            wave_sin_[std::size_t(column) * kWaves + std::size_t(k)] = std::sin(wave_x_[k] * x);
        }
    }
}

double SystematicError::row_part(double y) const { return offset_ + tilt_y_ * y + bowl_ * (y * y - 0.25); }

double SystematicError::at(double x, double y) const {
    // Unscaled: used only to measure the RMS before scale_ exists.
    double value = row_part(y) + tilt_x_ * x + bowl_ * x * x;
    for (int k = 0; k < kWaves; ++k) value += wave_size_[k] * std::cos(wave_x_[k] * x + wave_y_[k] * y + wave_phase_[k]);
    return value;
}

void SystematicError::row(int row, double* out) const {
    // Only cy_ is kept, because the column terms were cached with cx at construction.
    const double y = (row - cy_) * per_pixel_;
    const double base = scale_ * row_part(y);
    // cos(a x + b y + c) = cos(a x) cos(b y + c) - sin(a x) sin(b y + c)
    double row_cos[kWaves], row_sin[kWaves];
    for (int k = 0; k < kWaves; ++k) {
        row_cos[k] = scale_ * wave_size_[k] * std::cos(wave_y_[k] * y + wave_phase_[k]);
        row_sin[k] = scale_ * wave_size_[k] * std::sin(wave_y_[k] * y + wave_phase_[k]);
    }
    const double* c = wave_cos_.data();
    const double* s = wave_sin_.data();
    for (int column = 0; column < width_; ++column, c += kWaves, s += kWaves) {
        double value = base + column_part_[std::size_t(column)];
        // Each term equals the wave's cos(a x + b y + c), scaled by scale_ and its size.
        for (int k = 0; k < kWaves; ++k) value += c[k] * row_cos[k] - s[k] * row_sin[k];
        out[column] = value;
    }
}

std::vector<float> SystematicError::field() const {
    std::vector<float> values(std::size_t(width_) * std::size_t(height_));
    std::vector<double> line(static_cast<std::size_t>(width_));
    for (int r = 0; r < height_; ++r) {
        row(r, line.data());
        // The copy narrows each double to float.
        std::copy(line.begin(), line.end(), values.begin() + std::ptrdiff_t(r) * width_);
    }
    return values;
}

}  // namespace tarnsim::cameras
