#include "markers/marker_blobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnsim::markers {

bool GreyImage::sample(double x, double y, double& value) const {
    // The negated test also rejects NaN.
    if (!(x >= 0.0 && y >= 0.0 && x < width - 1.0 && y < height - 1.0)) return false;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = x - x0, fy = y - y0;
    const std::uint8_t* p = &data[static_cast<std::size_t>(y0) * width + x0];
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
    if (channels == 1) {
        image.data.assign(pixels, pixels + n);
        return image;
    }
    image.data.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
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
    const int w = image.width, h = image.height;
    // Column sums over the window's rows slide down the image, and each row
    // takes their prefix sums: a few kilobytes that stay in cache, where a
    // whole-image integral would not.
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(w), 0);
    std::vector<std::uint32_t> prefix(static_cast<std::size_t>(w) + 1, 0);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    int y0 = 0, y1 = 0;  // rows [y0, y1) are in `columns`
    for (int y = 0; y < h; ++y) {
        for (; y1 < std::min(h, y + k + 1); ++y1) {
            const std::uint8_t* in = &image.data[static_cast<std::size_t>(y1) * w];
            for (int x = 0; x < w; ++x) columns[x] += in[x];
        }
        for (; y0 < std::max(0, y - k); ++y0) {
            const std::uint8_t* in = &image.data[static_cast<std::size_t>(y0) * w];
            for (int x = 0; x < w; ++x) columns[x] -= in[x];
        }
        for (int x = 0; x < w; ++x) prefix[x + 1] = prefix[x] + columns[x];
        const std::uint8_t* in = &image.data[static_cast<std::size_t>(y) * w];
        std::uint8_t* out = &mask[static_cast<std::size_t>(y) * w];
        const auto at = [&](int x, int x0, int x1) {
            const std::uint32_t sum = prefix[x1] - prefix[x0];
            const long long count = static_cast<long long>(x1 - x0) * (y1 - y0);
            out[x] = static_cast<long long>(in[x] - margin) * count > static_cast<long long>(sum);
        };
        // The window is clipped only near the left and right edges. Inside,
        // a window holds at most 129² pixels of 255, so 32-bit arithmetic
        // is exact, and the plain loop vectorises.
        const int inner_begin = std::min(w, k), inner_end = std::max(inner_begin, w - k - 1);
        for (int x = 0; x < inner_begin; ++x) at(x, 0, std::min(w, x + k + 1));
        const std::int32_t count = (2 * k + 1) * (y1 - y0);
        for (int x = inner_begin; x < inner_end; ++x) {
            const std::int32_t sum = static_cast<std::int32_t>(prefix[x + k + 1] - prefix[x - k]);
            out[x] = (static_cast<std::int32_t>(in[x]) - margin) * count > sum;
        }
        for (int x = inner_end; x < w; ++x) at(x, std::max(0, x - k), std::min(w, x + k + 1));
    }
    return mask;
}

// A horizontal run of mask pixels; runs of one component share a root.
struct Run {
    int y, x0, x1;  // inclusive
    int parent;
};

int root_of(std::vector<Run>& runs, int i) {
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;
        i = runs[i].parent;
    }
    return i;
}

// Sums over a component's pixels, from which its moments follow.
struct Sums {
    double n = 0, x = 0, y = 0, xx = 0, xy = 0, yy = 0;
    bool border = false;
};

}  // namespace

// Components by runs: each row's runs join the runs of the row above that
// touch them (8-connectivity), through union-find, so every pixel is read
// once; the sums of a run come in closed form.
std::vector<Blob> bright_blobs(const GreyImage& image, int min_area, int max_area) {
    const int w = image.width, h = image.height;
    const int k = std::clamp(std::min(w, h) / 16, 8, 64);
    const std::vector<std::uint8_t> mask = threshold_local_mean(image, k, 12);
    std::vector<Run> runs;
    std::size_t previous_begin = 0, previous_end = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = &mask[static_cast<std::size_t>(y) * w];
        const std::size_t row_begin = runs.size();
        std::size_t above = previous_begin;
        for (int x = 0; x < w;) {
            // memchr skips the long stretches of one value quickly.
            const void* start = std::memchr(row + x, 1, static_cast<std::size_t>(w - x));
            if (!start) break;
            const int x0 = static_cast<int>(static_cast<const std::uint8_t*>(start) - row);
            const void* stop = std::memchr(row + x0, 0, static_cast<std::size_t>(w - x0));
            x = stop ? static_cast<int>(static_cast<const std::uint8_t*>(stop) - row) : w;
            const int index = static_cast<int>(runs.size());
            runs.push_back({y, x0, x - 1, index});
            // Runs above that overlap [x0 - 1, x]: the window slides along
            // the row, since both rows' runs are sorted.
            while (above < previous_end && runs[above].x1 < x0 - 1) ++above;
            for (std::size_t j = above; j < previous_end && runs[j].x0 <= x; ++j) {
                const int a = root_of(runs, index), b = root_of(runs, static_cast<int>(j));
                if (a != b) runs[std::max(a, b)].parent = std::min(a, b);
            }
        }
        previous_begin = row_begin;
        previous_end = runs.size();
    }

    std::vector<Sums> sums(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        Sums& s = sums[static_cast<std::size_t>(root_of(runs, static_cast<int>(i)))];
        const double n = run.x1 - run.x0 + 1, y = run.y;
        const double sum_x = 0.5 * n * (run.x0 + run.x1);
        // Σ x² over x0..x1 as a difference of Σ_{0..m} x² = m(m+1)(2m+1)/6.
        const auto squares = [](double m) { return m * (m + 1) * (2 * m + 1) / 6.0; };
        s.n += n;
        s.x += sum_x;
        s.y += n * y;
        s.xx += squares(run.x1) - squares(run.x0 - 1.0);
        s.xy += sum_x * y;
        s.yy += n * y * y;
        s.border |= run.x0 == 0 || run.x1 == w - 1 || run.y == 0 || run.y == h - 1;
    }
    std::vector<Blob> blobs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Sums& s = sums[i];
        if (runs[i].parent != static_cast<int>(i) || s.border || s.n < min_area || s.n > max_area) continue;
        Blob b;
        b.area = static_cast<int>(s.n);
        b.cx = s.x / s.n;
        b.cy = s.y / s.n;
        b.cxx = s.xx / s.n - b.cx * b.cx;
        b.cxy = s.xy / s.n - b.cx * b.cy;
        b.cyy = s.yy / s.n - b.cy * b.cy;
        blobs.push_back(b);
    }
    return blobs;
}

}  // namespace tarnsim::markers
