/*
 * Models lens falloff. vignetting() turns a pixel's offset from the principal point, scaled by the
 * focal lengths, into cos^k of its field angle. apply_vignetting() multiplies the albedo,
 * highlight and optional colour texel of each hit pixel by that share.
 */
#include "cameras/vignetting.h"

#include <cmath>

#include "cameras/physical_model.h"

namespace tarnsim::cameras {

double vignetting(const scene::CameraModel& camera, double column, double row) {
    const double x = (column - camera.cx) / camera.fx, y = (row - camera.cy) / camera.fy;
    // The cosine of the field angle is 1 / √(1 + x² + y²).
    const double cosine = 1.0 / std::sqrt(1.0 + x * x + y * y);
    double kept = 1.0;
    // The integer power comes from repeated multiplication; a power of 0 or less leaves 1, which
    // means no falloff.
    for (int k = 0; k < kVignettingPower; ++k) kept *= cosine;
    return kept;
}

void apply_vignetting(const scene::CameraModel& camera, scene::RenderOutput& view,
                      std::vector<scene::ColourTexel>* colour) {
    // A null or empty colour vector means only the geometry's reflectance and highlights are
    // scaled.
    const bool texels = colour && !colour->empty();
    for (int row = 0; row < view.height; ++row)
        for (int column = 0; column < view.width; ++column) {
            const std::size_t p = std::size_t(row) * std::size_t(view.width) + std::size_t(column);
            // Pixels where no surface was hit are left as they are.
            if (!view.hit[p]) continue;
            const float kept = float(vignetting(camera, column, row));
            view.albedo[p] *= kept;
            view.highlight[p] *= kept;
            if (texels) {
                scene::ColourTexel& texel = (*colour)[p];
                texel.b *= kept, texel.g *= kept, texel.r *= kept;
            }
        }
}

}  // namespace tarnsim::cameras
