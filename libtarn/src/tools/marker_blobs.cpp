/*
 * Finds bright blobs in a camera image and measures them. to_grey turns 1- or 3-channel pixels
 * into a GreyImage. bright_blobs thresholds that image against the mean of a square window around
 * each pixel, then groups the kept pixels into 8-connected components using an explicit stack. It
 * drops components that touch the frame edge or fall outside the area limits, and reports each
 * remaining one's area, centroid and second central moments. GreyImage::sample reads the grey
 * image between pixel centres by bilinear interpolation.
 */
#include "tools/marker_blobs.h"

#include <algorithm>
#include <cmath>

namespace tarnsim::markers {

bool GreyImage::sample(double x, double y, double& value) const {
    // The negated test also rejects NaN.
    if (!(x >= 0.0 && y >= 0.0 && x < width - 1.0 && y < height - 1.0)) return false;
    // x must be below width - 1 because the step reads the pixel to the right and the one below.
    // For x = 2.25, y = 3.5 this gives x0 = 2, y0 = 3, fx = 0.25 and fy = 0.5.
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = x - x0, fy = y - y0;
    const std::uint8_t* p = &data[static_cast<std::size_t>(y0) * width + x0];
    // Interpolates along x on row y0 and on row y0 + 1, then between those two rows along y.
    const double top = p[0] + fx * (p[1] - p[0]);
    const double bottom = p[width] + fx * (p[width + 1] - p[width]);
    value = top + fy * (bottom - top);
    return true;
}

GreyImage to_grey(const unsigned char* pixels, int width, int height, int channels) {
    GreyImage image;
    image.width = width;
    image.height = height;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Single-channel input is copied byte for byte; any other channel count is read as three bytes
    // per pixel in B, G, R order.
    if (channels == 1) {
        image.data.assign(pixels, pixels + n);
        return image;
    }
    image.data.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The weights sum to 1024, so the shift divides by 1024 and the +512 rounds to nearest.
        // White (255, 255, 255) stays 255.
        const unsigned char* bgr = pixels + 3 * i;
        // Same weights as the renderer's grey reflectance, in fixed point.
        image.data[i] = static_cast<std::uint8_t>((117 * bgr[0] + 601 * bgr[1] + 306 * bgr[2] + 512) >> 10);
    }
    return image;
}

namespace {

// Pixels brighter than the mean of a (2k+1)² window around them by `margin`:
// the centre dot sits in a black square, so it stands out whatever the
// lighting across the frame, while a uniform surface does not.
std::vector<std::uint8_t> threshold_local_mean(const GreyImage& image, int k, int margin) {
    // The integral image has one extra zero row and column, so entry (y+1, x+1) holds the sum of
    // all pixels above and left of (x, y) inclusive.
    const int w = image.width, h = image.height;
    std::vector<std::uint32_t> integral(static_cast<std::size_t>(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        std::uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += image.at(x, y);
            integral[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] =
                integral[static_cast<std::size_t>(y) * (w + 1) + x + 1] + row;
        }
    }
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        // The window is clipped at the frame edges, so pixels near the border are compared with
        // the mean of a smaller window.
        const int y0 = std::max(0, y - k), y1 = std::min(h, y + k + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - k), x1 = std::min(w, x + k + 1);
            const std::uint32_t sum = integral[static_cast<std::size_t>(y1) * (w + 1) + x1] -
                                      integral[static_cast<std::size_t>(y0) * (w + 1) + x1] -
                                      integral[static_cast<std::size_t>(y1) * (w + 1) + x0] +
                                      integral[static_cast<std::size_t>(y0) * (w + 1) + x0];
            // count is the number of pixels actually inside the clipped window. It turns the
            // comparison with the mean into an integer comparison with the sum.
            const int count = (x1 - x0) * (y1 - y0);
            // (value - margin) * count > sum is value - margin > mean without a division. Pixels
            // darker than margin give a negative product and never pass.
            const long long above = static_cast<long long>(image.at(x, y) - margin) * count;
            mask[static_cast<std::size_t>(y) * w + x] = above > static_cast<long long>(sum);
        }
    }
    return mask;
}

}  // namespace

std::vector<Blob> bright_blobs(const GreyImage& image, int min_area, int max_area) {
    const int w = image.width, h = image.height;
    // The window half-size scales with the smaller image side. For 320 x 256 it is 256 / 16 = 16,
    // giving a 33 x 33 window; it stays between 8 and 64.
    const int k = std::clamp(std::min(w, h) / 16, 8, 64);
    std::vector<std::uint8_t> mask = threshold_local_mean(image, k, 12);
    std::vector<Blob> blobs;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!mask[start]) continue;
        // A pixel is cleared when it is pushed, so each mask pixel enters the stack at most once
        // and every pixel is visited once.
        mask[start] = 0;
        stack.assign(1, start);
        long long area = 0;
        double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        bool border = false;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            ++area;
            sx += x;
            sy += y;
            sxx += double(x) * x;
            sxy += double(x) * y;
            syy += double(y) * y;
            // A component with any pixel on the outer row or column is flagged, because it may
            // continue beyond the frame.
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) border = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Neighbours outside the frame are skipped before the index is formed, so the
                    // flat index j never wraps to the other side of a row.
                    if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) continue;
                    const int j = i + dy * w + dx;
                    if (mask[j]) {
                        mask[j] = 0;
                        stack.push_back(j);
                    }
                }
        }
        // The whole component has already been cleared from the mask before a rejected one is
        // dropped, so it is not found again from a later start.
        if (border || area < min_area || area > max_area) continue;
        Blob b;
        b.area = static_cast<int>(area);
        b.cx = sx / area;
        b.cy = sy / area;
        // The central second moments come from E[x²] - cx², E[xy] - cx·cy and E[y²] - cy².
        b.cxx = sxx / area - b.cx * b.cx;
        b.cxy = sxy / area - b.cx * b.cy;
        b.cyy = syy / area - b.cy * b.cy;
        blobs.push_back(b);
    }
    return blobs;
}

}  // namespace tarnsim::markers
