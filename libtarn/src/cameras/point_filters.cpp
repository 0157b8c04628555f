#include "cameras/point_filters.h"

#include <algorithm>
#include <cmath>

namespace tarnsim::cameras {

void remove_isolated_points(PointGrid& grid, double distance, int min_points) {
    if (min_points <= 1) return;
    const int w = grid.width, h = grid.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const double per_mm = 5.0 / grid.fx;  // automatic distance: five pixel footprints
    auto linked = [&](std::size_t a, std::size_t b) {
        if (!grid.valid[b]) return false;
        const double d = distance > 0.0 ? distance : per_mm * std::max(grid.points[a].z, grid.points[b].z);
        const scene::Vec3 diff = grid.points[a] - grid.points[b];
        return scene::dot(diff, diff) < d * d;
    };
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::size_t> stack, members;
    for (std::size_t start = 0; start < n; ++start) {
        if (!grid.valid[start] || seen[start]) continue;
        members.clear();
        stack.push_back(start);
        seen[start] = 1;
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            members.push_back(p);
            const int row = int(p / std::size_t(w)), column = int(p % std::size_t(w));
            const std::size_t around[4] = {column > 0 ? p - 1 : n, column + 1 < w ? p + 1 : n,
                                           row > 0 ? p - std::size_t(w) : n, row + 1 < h ? p + std::size_t(w) : n};
            for (std::size_t q : around)
                if (q < n && !seen[q] && linked(p, q)) {
                    seen[q] = 1;
                    stack.push_back(q);
                }
        }
        if (members.size() < std::size_t(min_points))
            for (std::size_t p : members) grid.valid[p] = 0;
    }
}

void downsample(PointGrid& grid, double distance) {
    if (!(distance > 0.0)) return;
    for (int row = 0; row < grid.height; ++row)
        for (int column = 0; column < grid.width; ++column) {
            const std::size_t p = std::size_t(row) * std::size_t(grid.width) + std::size_t(column);
            if (!grid.valid[p]) continue;
            const double footprint = std::abs(grid.points[p].z) / grid.fx;
            const int pitch = std::max(1, int(std::lround(distance / std::max(footprint, 1e-9))));
            if (row % pitch || column % pitch) grid.valid[p] = 0;
        }
}

}  // namespace tarnsim::cameras
