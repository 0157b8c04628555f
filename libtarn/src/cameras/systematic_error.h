// A device's systematic 3D error (physical_model.h): what its calibration
// leaves, the same in every capture. Relative to the distance, per pixel: a
// scale error, a tilt, a bowl over the field and a smooth pattern, their
// shape drawn from the device (`key`) and scaled to the RMS `size` over the
// field. A camera computes its field once (field()) and keeps it.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/camera_model.h"

namespace tarnsim::cameras {

class SystematicError {
public:
    SystematicError(std::uint64_t key, double size, const scene::CameraModel& camera);
    // The relative error of each pixel of `row` (so many mm a mm), into
    // `out` (the camera's width values).
    void row(int row, double* out) const;
    // Every row, row by row.
    std::vector<float> field() const;

private:
    static constexpr int kWaves = 3;  // the pattern: plane waves over the field
    // The field's terms at normalised coordinates (x, y): (0, 0) the
    // principal point, (±1, ±1)/√2 about the corners.
    double at(double x, double y) const;
    double row_part(double y) const;

    int width_, height_;
    double cy_, per_pixel_;  // normalised coordinate = (pixel - c) × per_pixel_
    double offset_, tilt_x_, tilt_y_, bowl_;
    double wave_x_[kWaves], wave_y_[kWaves], wave_phase_[kWaves], wave_size_[kWaves];
    double scale_ = 1.0;  // to the RMS asked for
    // Per column: tilt and bowl, and each wave's cosine and sine.
    std::vector<double> column_part_, wave_cos_, wave_sin_;
};

}  // namespace tarnsim::cameras
