// Images out of the working range blur as the stripes do (physical_model.h):
// the light of each pixel spreads over a Gaussian whose width grows with
// its surface's distance outside the range. Two separable passes, each
// pixel gathering with its own width, over the light before the sensor
// adds its noise.
#pragma once

#include <vector>

#include "scene/render.h"

namespace tarnsim::cameras {

// Each pixel's blur width (Gaussian σ, pixels) for a device's working range
// [near, far]; empty when every pixel is sharp.
std::vector<float> defocus_widths(const scene::TracedView& view, double near, double far);

// Blurs `values` (width x height pixels of `channels` interleaved values) in
// place, each pixel with its own width.
void blur_by_width(std::vector<float>& values, int width, int height, int channels, const std::vector<float>& widths);

}  // namespace tarnsim::cameras
