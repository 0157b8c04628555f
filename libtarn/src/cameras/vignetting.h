// The lens's vignetting (physical_model.h): a pixel receives cos^k of its
// field angle of the light its surface sends. Folded into a rendering's
// reflectance and highlights (and colour texels), so every image and
// pattern the camera takes, and what the automatic settings look at, carry
// it. An instrument property: it acts with TARN_SIM_NOISE=0 too.
#pragma once

#include <vector>

#include "scene/camera_model.h"
#include "scene/render.h"

namespace tarnsim::cameras {

// The share of the light pixel (column, row) of `camera` keeps.
double vignetting(const scene::CameraModel& camera, double column, double row);

void apply_vignetting(const scene::CameraModel& camera, scene::RenderOutput& view,
                      std::vector<scene::ColourTexel>* colour = nullptr);

}  // namespace tarnsim::cameras
