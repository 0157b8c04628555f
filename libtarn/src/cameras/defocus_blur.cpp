/*
 * Blurs an image by a width per pixel, taken from how far the pixel's depth lies outside a near to
 * far range. defocus_widths turns a traced view's depths into blur widths in pixels, or returns an
 * empty vector when nothing would visibly blur. blur_by_width applies a separable Gaussian: one
 * pass along rows into a scratch buffer, then one along columns back into the values. For each
 * pixel it uses the precomputed kernel of that pixel's width, rounded to quarter pixels.
 */
#include "cameras/defocus_blur.h"

#include <algorithm>
#include <cmath>

#include "cameras/capture_stages.h"
#include "cameras/physical_model.h"

namespace tarnsim::cameras {
namespace {

// Widths come in quarter pixels, each with its kernel; wider ones are cut
// (the image is a blur by then).
constexpr int kLevelsPerPixel = 4;
// Widths above 12 px use the 12 px kernel.
constexpr int kLargestLevel = 48;  // 12 px
// The radius is ceil(2.5 sigma): level 4, sigma 1, has radius 3 and four weights.
constexpr double kWidthsPerRadius = 2.5;
// Narrower than this, a pixel keeps its light.
constexpr float kSharpWidth = 0.3f;

struct Kernels {
    std::vector<std::vector<float>> halves;  // by level: weights at 0..radius, summing to 1 over the whole kernel
    // Level 0 stays empty. Weights past the centre count twice in the total because each stands
    // for j and -j, so the full kernel sums to 1.
    Kernels() : halves(kLargestLevel + 1) {
        for (int level = 1; level <= kLargestLevel; ++level) {
            const double sigma = double(level) / kLevelsPerPixel;
            const int radius = int(std::ceil(kWidthsPerRadius * sigma));
            std::vector<float>& half = halves[std::size_t(level)];
            double total = 0.0;
            for (int j = 0; j <= radius; ++j) {
                half.push_back(float(std::exp(-0.5 * j * j / (sigma * sigma))));
                total += (j == 0 ? 1.0 : 2.0) * half.back();
            }
            for (float& weight : half) weight = float(weight / total);
        }
    }
};

// Built once, on first use; a function-local static is initialised once even when several threads
// call at the same time.
const Kernels& kernels() {
    static const Kernels table;
    return table;
}

// Rounds to the nearest quarter pixel: width 1.1 gives lround(4.4) = 4, sigma 1.
int level_of(float width) {
    return std::min(kLargestLevel, int(std::lround(width * kLevelsPerPixel)));
}

// One pass along rows (step 1) or columns (step width): out = blurred in.
void pass(const std::vector<float>& in, std::vector<float>& out, int width, int height, int channels, bool along_rows,
          const std::vector<float>& widths) {
    const Kernels& table = kernels();
    scene::parallel_rows(height, kCaptureThreads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            for (int column = 0; column < width; ++column) {
                const std::size_t p = std::size_t(row) * std::size_t(width) + std::size_t(column);
                const int level = level_of(widths[p]);
                for (int ch = 0; ch < channels; ++ch) out[p * channels + std::size_t(ch)] = in[p * channels + std::size_t(ch)];
                // The value is copied first, so a pixel narrower than 0.3 px, or one whose width
                // rounds to level 0, keeps it unchanged.
                if (widths[p] < kSharpWidth || level == 0) continue;
                const std::vector<float>& half = table.halves[std::size_t(level)];
                const int radius = int(half.size()) - 1;
                const int at = along_rows ? column : row, size = along_rows ? width : height;
                // The step is counted in floats: one pixel is channels values along a row and
                // width * channels values down a column. The kernel is the centre pixel's,
                // whatever its neighbours' widths.
                const std::ptrdiff_t step = along_rows ? std::ptrdiff_t(channels) : std::ptrdiff_t(width) * channels;
                for (int ch = 0; ch < channels; ++ch) {
                    const float* centre = in.data() + p * channels + std::size_t(ch);
                    double sum = 0.0, weights = 0.0;
                    for (int j = -radius; j <= radius; ++j) {
                        // Taps off the image are skipped, and the sum is divided by the weights
                        // actually used, so edge pixels keep their brightness.
                        if (at + j < 0 || at + j >= size) continue;  // off the image: renormalised
                        const float weight = half[std::size_t(std::abs(j))];
                        sum += weight * centre[j * step];
                        weights += weight;
                    }
                    out[p * channels + std::size_t(ch)] = float(sum / weights);
                }
            }
    });
}

}  // namespace

// Returns empty when the view hit nothing (farthest <= 0) or every depth lies within [near, far].
// Otherwise each hit pixel's blur is scaled by kDefocusImagePixels * g.width /
// kDefocusImageColumns, missed pixels stay at width 0, and the result is cleared again if even the
// widest pixel stays below the sharp width.
std::vector<float> defocus_widths(const scene::TracedView& view, double near, double far) {
    const scene::RenderOutput& g = view.geometry;
    std::vector<float> widths;
    if (view.farthest <= 0.0 || (view.nearest >= near && view.farthest <= far)) return widths;
    const double per_blur = kDefocusImagePixels * g.width / kDefocusImageColumns;
    widths.assign(g.hit.size(), 0.0f);
    float widest = 0.0f;
    for (std::size_t p = 0; p < widths.size(); ++p)
        if (g.hit[p]) widest = std::max(widest, widths[p] = float(per_blur * defocus_blur(g.points[p].z, near, far)));
    if (widest < kSharpWidth) widths.clear();
    return widths;
}

// A 2D Gaussian splits into two 1D passes; across holds the row-blurred image between them.
void blur_by_width(std::vector<float>& values, int width, int height, int channels, const std::vector<float>& widths) {
    std::vector<float> across(values.size());
    pass(values, across, width, height, channels, true, widths);
    pass(across, values, width, height, channels, false, widths);
}

}  // namespace tarnsim::cameras
