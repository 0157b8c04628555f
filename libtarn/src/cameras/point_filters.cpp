#include "cameras/point_filters.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/helper_threads.h"
#include "scene/render.h"

namespace tarnsim::cameras {

void remove_isolated_points(const PointGrid& grid, double distance, int min_points, int threads) {
    if (min_points <= 1) return;
    const int w = grid.width, h = grid.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (n == 0) return;
    const double* const xyz = grid.xyz;
    std::uint8_t* const valid = grid.valid;
    const double per_mm = 5.0 / grid.fx;  // automatic distance: five pixel footprints
    // Symmetric in a and b, so clusters are well defined.
    auto linked = [&](std::size_t a, std::size_t b) {
        if (!valid[b]) return false;
        const double* pa = xyz + 3 * a;
        const double* pb = xyz + 3 * b;
        const double d = distance > 0.0 ? distance : per_mm * std::max(pa[2], pb[2]);
        const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
        return dx * dx + dy * dy + dz * dz < d * d;
    };

    // Union-find over pixel indices; a root is its cluster's smallest index.
    // Scratch kept per thread: fresh blocks this size cost more in page
    // clearing than the whole search.
    // Reached through pointers only: helper threads have scratch of their own.
    thread_local std::vector<std::uint32_t> parent_scratch, root_scratch;
    parent_scratch.resize(n);
    root_scratch.resize(n);
    std::uint32_t* const up = parent_scratch.data();
    std::uint32_t* const root = root_scratch.data();
    auto find = [up](std::uint32_t x) {
        while (up[x] != x) x = up[x] = up[up[x]];
        return x;
    };
    auto unite = [&](std::uint32_t a, std::uint32_t b) {
        a = find(a), b = find(b);
        if (a < b) up[b] = a;
        else if (b < a) up[a] = b;
    };

    // Bands of rows joined in parallel: every index a band touches lies in
    // the band, so the threads share nothing.
    const int bands = std::clamp(threads, 1, std::max(1, h / 16));
    auto band_begin = [&](int band) { return int(std::int64_t(h) * band / bands); };
    auto join_band = [&](int band) {
        const int first = band_begin(band), last = band_begin(band + 1);
        for (int row = first; row < last; ++row)
            for (int column = 0; column < w; ++column) {
                const std::size_t p = std::size_t(row) * std::size_t(w) + std::size_t(column);
                if (!valid[p]) continue;
                // p links straight to its cluster's root: finds stay short.
                std::uint32_t r = std::uint32_t(p);
                const bool left = column > 0 && linked(p, p - 1);
                if (left) r = find(std::uint32_t(p - 1));
                if (row > first && linked(p, p - std::size_t(w))) {
                    const std::uint32_t above = find(std::uint32_t(p - w));
                    if (!left) r = above;
                    else if (above < r) up[r] = above, r = above;
                    else if (r < above) up[above] = r;
                }
                up[p] = r;
            }
    };
    run_on_helpers(bands, join_band);
    for (int band = 1; band < bands; ++band) {
        const std::size_t row_start = std::size_t(band_begin(band)) * std::size_t(w);
        for (std::size_t p = row_start; p < row_start + std::size_t(w); ++p)
            if (valid[p] && linked(p, p - std::size_t(w))) unite(std::uint32_t(p - w), std::uint32_t(p));
    }

    // Roots without further compression, so the bands may read each other.
    scene::parallel_rows(h, threads, [&](int begin, int end) {
        for (std::size_t p = std::size_t(begin) * std::size_t(w), stop = std::size_t(end) * std::size_t(w); p < stop;
             ++p) {
            if (!valid[p]) continue;
            std::uint32_t x = std::uint32_t(p);
            while (up[x] != x) x = up[x];
            root[p] = x;
        }
    });
    // Cluster sizes by root, in the no longer needed parent links.
    std::uint32_t* const size = up;
    std::fill(size, size + n, 0u);
    for (std::size_t p = 0; p < n; ++p)
        if (valid[p]) ++size[root[p]];
    scene::parallel_rows(h, threads, [&](int begin, int end) {
        for (std::size_t p = std::size_t(begin) * std::size_t(w), stop = std::size_t(end) * std::size_t(w); p < stop;
             ++p)
            if (valid[p] && size[root[p]] < std::uint32_t(min_points)) valid[p] = 0;
    });
}

void downsample(const PointGrid& grid, double distance) {
    if (!(distance > 0.0)) return;
    for (int row = 0; row < grid.height; ++row)
        for (int column = 0; column < grid.width; ++column) {
            const std::size_t p = std::size_t(row) * std::size_t(grid.width) + std::size_t(column);
            if (!grid.valid[p]) continue;
            const double footprint = std::abs(grid.xyz[3 * p + 2]) / grid.fx;
            const int pitch = std::max(1, int(std::lround(distance / std::max(footprint, 1e-9))));
            if (row % pitch || column % pitch) grid.valid[p] = 0;
        }
}

}  // namespace tarnsim::cameras
