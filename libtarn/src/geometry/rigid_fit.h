// The rigid transform that best maps one set of 3D points onto paired
// points of another, with gross outliers left out.
#pragma once

#include <vector>

#include "scene/geometry.h"

namespace tarnsim {

struct RigidFitOptions {
    // A pair is an outlier when its residual exceeds
    // max(floor_mm, median_factor * median residual of the pairs in use).
    // The floor keeps sensor noise from counting as an outlier; the median
    // term scales the cut with the data's own spread.
    double floor_mm = 0.5;
    double median_factor = 3.0;
    int min_pairs = 3;
};

struct RigidFit {
    scene::Pose b_from_a;           // b ≈ R a + t
    double rms_mm = 0.0;            // over the pairs in use
    std::vector<bool> used;         // per pair: kept by the fit
    std::vector<double> residuals;  // per pair: |b - (R a + t)|, mm, outliers included
    int used_count = 0;
};

enum class RigidFitStatus {
    Ok,
    TooFewPairs,   // fewer than min_pairs pairs (in total, or left after rejection)
    Degenerate,    // the points are (nearly) collinear or coincide: no unique rotation
    InvalidInput,  // sizes differ or a coordinate is not finite
};

// Least squares over the pairs (Kabsch: SVD of the cross-covariance, with
// the reflection fix so the result is a proper rotation). Outliers go one at
// a time: the worst pair is dropped while it exceeds the cut, then the rest
// are refitted, so one gross outlier cannot drag good pairs out with it.
RigidFitStatus fit_rigid(const std::vector<scene::Vec3>& a, const std::vector<scene::Vec3>& b, RigidFit& fit,
                         const RigidFitOptions& options = {});

const char* describe(RigidFitStatus status);

}  // namespace tarnsim
