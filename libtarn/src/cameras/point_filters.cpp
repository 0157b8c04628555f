#include "cameras/point_filters.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "cameras/capture_stages.h"
#include "cameras/physical_model.h"
#include "core/helper_threads.h"
#include "scene/render.h"

namespace tarnsim::cameras {
namespace {

// The smoothing levels: a window of `level` x smooth_sigma pixels (radius
// 2 x level), so each level averages about four times the pixels of the one
// before.
int smoothing_level(unsigned level) {
    switch (level) {
        case Tarn::SmoothnessLevel_Weak: return 1;
        case Tarn::SmoothnessLevel_Normal: return 2;
        case Tarn::SmoothnessLevel_Strong: return 3;
        default: return 0;
    }
}

using scene::Vec3;

Vec3 point_at(const PointGrid& grid, std::size_t p) { return {grid.xyz[3 * p], grid.xyz[3 * p + 1], grid.xyz[3 * p + 2]}; }

double range_of(const PointGrid& grid, std::size_t p) {
    return scene::norm(point_at(grid, p) - grid.frame_from_camera.translation);
}

// Puts pixel p's point at `range` from the camera along its own ray.
void set_range(const PointGrid& grid, std::size_t p, const Vec3& direction, double range) {
    const Vec3 point = grid.frame_from_camera.translation + direction * range;
    grid.xyz[3 * p] = point.x, grid.xyz[3 * p + 1] = point.y, grid.xyz[3 * p + 2] = point.z;
    if (grid.depth) grid.depth[p] = point.z;
}

double footprint(const PointGrid& grid, double z) { return std::abs(z) / grid.fx; }

// Pixel (row, column)'s 8-neighbours inside the grid; returns their count.
int neighbours_of(const PointGrid& grid, int row, int column, std::size_t (&neighbours)[8]) {
    int count = 0;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int r = row + dr, c = column + dc;
            if ((dr == 0 && dc == 0) || r < 0 || c < 0 || r >= grid.height || c >= grid.width) continue;
            neighbours[count++] = std::size_t(r) * std::size_t(grid.width) + std::size_t(c);
        }
    return count;
}

// Drops the valid points for which drop(p, row, column) holds; all decided
// on the input first.
template <class Predicate>
void drop_points_where(const PointGrid& grid, Predicate drop) {
    const int w = grid.width, h = grid.height;
    std::vector<std::uint8_t> dropped(std::size_t(w) * std::size_t(h), 0);
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column) {
            const std::size_t p = std::size_t(row) * std::size_t(w) + std::size_t(column);
            if (grid.valid[p]) dropped[p] = drop(p, row, column) ? 1 : 0;
        }
    for (std::size_t p = 0; p < dropped.size(); ++p)
        if (dropped[p]) grid.valid[p] = 0;
}

// The cluster filter's runs: stretches of a row whose neighbours link.
struct Run {
    int row, first, last;  // columns [first, last]
};

// Rows per band below which a band is not worth a thread of its own.
constexpr int kRowsPerClusterBand = 64;

// The runs of rows [first_row, end_row), joined into clusters by union-find
// over their numbers (a root is its cluster's first run), and the run of
// each pixel (+1, 0: none) of the band's first and last rows.
struct ClusterBand {
    int first_row = 0;
    std::vector<Run> runs;
    std::vector<std::uint32_t> up;
    std::vector<std::uint32_t> first_labels, last_labels;
};

std::uint32_t find_root(std::vector<std::uint32_t>& up, std::uint32_t x) {
    while (up[x] != x) x = up[x] = up[up[x]];
    return x;
}

// Joins two clusters by their roots, the lower run number becoming the root.
void unite(std::vector<std::uint32_t>& up, std::uint32_t a, std::uint32_t b) {
    if (a < b) up[b] = a;
    else if (b < a) up[a] = b;
}

template <class Linked>
void label_runs(int w, int first_row, int end_row, const std::uint8_t* valid, const Linked& linked, ClusterBand& band) {
    band.first_row = first_row;
    std::vector<std::uint32_t> above(std::size_t(w), 0), current(std::size_t(w), 0);  // run of each pixel, +1
    for (int row = first_row; row < end_row; ++row) {
        const std::size_t row_start = std::size_t(row) * std::size_t(w);
        // The last pair of runs (above + 1, current) joined: along a run
        // lying under one run the rest of the pair's links change nothing.
        std::uint32_t joined_above = 0, joined_run = 0;
        for (int column = 0; column < w; ++column) {
            const std::size_t p = row_start + std::size_t(column);
            if (!valid[p]) {
                current[std::size_t(column)] = 0;
                continue;
            }
            std::uint32_t run;
            if (column > 0 && current[std::size_t(column) - 1] && linked(p, p - 1)) {
                run = current[std::size_t(column) - 1] - 1;
                band.runs[run].last = column;
            } else {
                run = std::uint32_t(band.runs.size());
                band.runs.push_back({row, column, column});
                band.up.push_back(run);
            }
            current[std::size_t(column)] = run + 1;
            const std::uint32_t over = above[std::size_t(column)];
            if (row > first_row && over && !(over == joined_above && run + 1 == joined_run) &&
                linked(p, p - std::size_t(w))) {
                unite(band.up, find_root(band.up, over - 1), find_root(band.up, run));
                joined_above = over, joined_run = run + 1;
            }
        }
        if (row == first_row) band.first_labels = current;
        std::swap(above, current);
    }
    band.last_labels = std::move(above);
}

}  // namespace

double expected_noise(double z) {
    const double relative = z / kReferenceDistance;
    return 1.5 * kBaseSigmaMm * relative * relative;
}

void smooth_along_rays(const PointGrid& grid, int radius, double space_sigma, double depth_sigma, int threads) {
    if (radius <= 0 || !(space_sigma > 0.0)) return;
    const int w = grid.width, h = grid.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // Depths (z) of the input, so every pixel smooths the same data: a
    // symmetric window averages a plane's linear trend away exactly, where
    // distances along the rays would curve even a flat surface.
    std::vector<double> depths(n, 0.0);
    for (std::size_t p = 0; p < n; ++p)
        if (grid.valid[p]) depths[p] = grid.xyz[3 * p + 2];
    std::vector<double> weights(std::size_t(radius) + 1);
    for (int k = 0; k <= radius; ++k) weights[std::size_t(k)] = std::exp(-0.5 * k * k / (space_sigma * space_sigma));
    scene::parallel_rows(h, threads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            for (int column = 0; column < w; ++column) {
                const std::size_t p = std::size_t(row) * std::size_t(w) + std::size_t(column);
                if (!grid.valid[p]) continue;
                const double own = depths[p];
                // Farther than noise and a steep surface explain: across an edge.
                const double slack = 3.0 * (depth_sigma > 0.0 ? depth_sigma : expected_noise(own)),
                             per_pixel = footprint(grid, own);
                double sum = 0.0, total = 0.0;
                for (int dr = -radius; dr <= radius; ++dr) {
                    const int r = row + dr;
                    if (r < 0 || r >= h) continue;
                    for (int dc = -radius; dc <= radius; ++dc) {
                        const int c = column + dc;
                        if (c < 0 || c >= w) continue;
                        const std::size_t q = std::size_t(r) * std::size_t(w) + std::size_t(c);
                        if (!grid.valid[q]) continue;
                        const double gap = depths[q] - own;
                        if (std::abs(gap) > slack + per_pixel * std::max(std::abs(dr), std::abs(dc))) continue;
                        double weight = weights[std::size_t(std::abs(dr))] * weights[std::size_t(std::abs(dc))];
                        if (depth_sigma > 0.0) weight *= std::exp(-0.5 * gap * gap / (depth_sigma * depth_sigma));
                        sum += weight * depths[q];
                        total += weight;
                    }
                }
                // Along the pixel's own ray, to the smoothed depth.
                const Vec3 origin = grid.frame_from_camera.translation;
                const Vec3 ray = point_at(grid, p) - origin;
                if (!(std::abs(ray.z) > 0.0)) continue;
                const double z = sum / total;
                set_range(grid, p, ray * (1.0 / scene::norm(ray)), scene::norm(ray) * (z - origin.z) / ray.z);
            }
    });
}

void remove_phase_jumps(const PointGrid& grid, double tolerance_sigmas) {
    drop_points_where(grid, [&](std::size_t p, int row, int column) {
        std::size_t neighbours[8];
        const int count = neighbours_of(grid, row, column, neighbours);
        double around[8];
        int have = 0;
        for (int k = 0; k < count; ++k)
            if (grid.valid[neighbours[k]]) around[have++] = grid.xyz[3 * neighbours[k] + 2];
        if (have < 3) return false;
        std::nth_element(around, around + have / 2, around + have);
        const double z = grid.xyz[3 * p + 2];
        return std::abs(z - around[have / 2]) > tolerance_sigmas * expected_noise(z);
    });
}

void remove_unsupported_points(const PointGrid& grid, double footprints) {
    drop_points_where(grid, [&](std::size_t p, int row, int column) {
        std::size_t neighbours[8];
        const int count = neighbours_of(grid, row, column, neighbours);
        const Vec3 own = point_at(grid, p);
        const double reach = footprints * footprint(grid, own.z);
        int near = 0;
        for (int k = 0; k < count; ++k) {
            const Vec3 gap = point_at(grid, neighbours[k]) - own;
            if (grid.valid[neighbours[k]] && scene::dot(gap, gap) < reach * reach) ++near;
        }
        return near < 3;
    });
}

void remove_edge_noise(const PointGrid& grid, double footprints) {
    const int w = grid.width, h = grid.height;
    auto apart = [&](std::size_t p, std::size_t q, double limit) {
        return grid.valid[q] && std::abs(grid.xyz[3 * q + 2] - grid.xyz[3 * p + 2]) > limit;
    };
    drop_points_where(grid, [&](std::size_t p, int row, int column) {
        const double limit = footprints * footprint(grid, grid.xyz[3 * p + 2]);
        const bool across = column > 0 && column + 1 < w && apart(p, p - 1, limit) && apart(p, p + 1, limit);
        const bool along = row > 0 && row + 1 < h && apart(p, p - std::size_t(w), limit) && apart(p, p + std::size_t(w), limit);
        return across || along;
    });
}

void complete_small_holes(const PointGrid& grid, int max_gap) {
    if (!grid.camera || max_gap <= 0) return;
    const int w = grid.width, h = grid.height;
    const scene::CameraModel& camera = *grid.camera;
    // Along rows, then columns: (start, step, count) of each line.
    auto fill_line = [&](std::size_t start, std::size_t step, int count, auto pixel_of) {
        int last = -1;
        for (int i = 0; i < count; ++i) {
            const std::size_t p = start + std::size_t(i) * step;
            if (!grid.valid[p]) continue;
            const int gap = i - last - 1;
            if (last >= 0 && gap > 0 && gap <= max_gap) {
                const std::size_t a = start + std::size_t(last) * step;
                const double ra = range_of(grid, a), rb = range_of(grid, p);
                if (std::abs(ra - rb) <= 3.0 * (gap + 1) * footprint(grid, grid.xyz[3 * p + 2])) {
                    const double ca = grid.confidence ? grid.confidence[a] : 0.0;
                    const double cb = grid.confidence ? grid.confidence[p] : 0.0;
                    for (int k = last + 1; k < i; ++k) {
                        const std::size_t q = start + std::size_t(k) * step;
                        const double f = double(k - last) / double(gap + 1);
                        int u, v;
                        pixel_of(k, u, v);
                        const Vec3 direction =
                            grid.frame_from_camera.rotate(scene::pixel_direction_in_camera(camera, u, v));
                        set_range(grid, q, direction, ra + f * (rb - ra));
                        if (grid.confidence) grid.confidence[q] = 0.5 * std::min(ca, cb);
                        grid.valid[q] = 1;
                    }
                }
            }
            last = i;
        }
    };
    for (int row = 0; row < h; ++row)
        fill_line(std::size_t(row) * std::size_t(w), 1, w, [row](int k, int& u, int& v) { u = k, v = row; });
    for (int column = 0; column < w; ++column)
        fill_line(std::size_t(column), std::size_t(w), h, [column](int k, int& u, int& v) { u = column, v = k; });
}

void estimate_normals(const PointGrid& grid, int radius, double* normals, int threads) {
    const int w = grid.width, h = grid.height;
    radius = std::max(1, radius);
    const Vec3 origin = grid.frame_from_camera.translation;
    const Vec3 axis = grid.frame_from_camera.rotate({0.0, 0.0, 1.0});
    scene::parallel_rows(h, threads, [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            for (int column = 0; column < w; ++column) {
                const std::size_t p = std::size_t(row) * std::size_t(w) + std::size_t(column);
                double* out = normals + 3 * p;
                out[0] = out[1] = out[2] = 0.0;
                if (!grid.valid[p]) continue;
                const Vec3 own = point_at(grid, p);
                // Depths along the camera's axis, not the frame's z: the
                // normals do not depend on the frame the points are given in.
                const double own_depth = scene::dot(own - origin, axis);
                const double limit = 4.0 * footprint(grid, own_depth);
                // The widest chord across the point that stays on the
                // surface, else a one-sided one, else the point alone.
                auto chord = [&](int dr, int dc, Vec3& a, Vec3& b) {
                    auto at = [&](int k, Vec3& q) {
                        const int r = row + dr * k, c = column + dc * k;
                        if (r < 0 || c < 0 || r >= h || c >= w) return false;
                        const std::size_t i = std::size_t(r) * std::size_t(w) + std::size_t(c);
                        if (!grid.valid[i]) return false;
                        q = point_at(grid, i);
                        return std::abs(scene::dot(q - origin, axis) - own_depth) <= limit * std::abs(k);
                    };
                    for (int k = radius; k >= 1; --k)
                        if (at(-k, a) && at(k, b)) return true;
                    for (int k = radius; k >= 1; --k) {
                        if (at(k, b)) return a = own, true;
                        if (at(-k, a)) return b = own, true;
                    }
                    return false;
                };
                Vec3 left, right, up, down, normal;
                double length = 0.0;
                if (chord(0, 1, left, right) && chord(1, 0, up, down)) {
                    normal = scene::cross(right - left, down - up);
                    length = scene::norm(normal);
                }
                const Vec3 towards = grid.frame_from_camera.translation - own;
                if (length > 0.0) {
                    normal = normal * (1.0 / length);
                    if (scene::dot(normal, towards) < 0.0) normal = -normal;
                } else {
                    // Nothing around: facing the camera is all one can say.
                    normal = towards * (1.0 / scene::norm(towards));
                }
                out[0] = normal.x, out[1] = normal.y, out[2] = normal.z;
            }
    });
}

void remove_isolated_points(const PointGrid& grid, double distance, int min_points, int threads) {
    if (min_points <= 1) return;
    const int w = grid.width, h = grid.height;
    if (w <= 0 || h <= 0) return;
    const double* const xyz = grid.xyz;
    std::uint8_t* const valid = grid.valid;
    // Symmetric in a and b, so clusters are well defined.
    auto linked = [&](std::size_t a, std::size_t b) {
        if (!valid[b]) return false;
        const double* pa = xyz + 3 * a;
        const double* pb = xyz + 3 * b;
        // Automatic distance: five pixel footprints.
        const double d = distance > 0.0 ? distance : 5.0 * footprint(grid, std::max(pa[2], pb[2]));
        const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
        return dx * dx + dy * dy + dz * dz < d * d;
    };

    // Runs: stretches of a row whose neighbours link. Clusters are unions of
    // runs, found by union-find over the runs (a row holds few), so the
    // search touches two rows of labels rather than an array per pixel.
    // Each band of rows is labelled on a thread of its own; the bands'
    // runs are then joined where they link across a band's first row.
    // Which points a cluster holds does not depend on the bands, so neither
    // does the result.
    const int bands = std::clamp(threads, 1, std::max(1, h / kRowsPerClusterBand));
    std::vector<ClusterBand> labelled(static_cast<std::size_t>(bands));
    run_on_helpers(bands, [&](int band) {
        label_runs(w, h * band / bands, h * (band + 1) / bands, valid, linked, labelled[std::size_t(band)]);
    });
    // All runs in one union-find, band after band.
    std::vector<Run> runs;
    std::vector<std::uint32_t> up;
    for (const ClusterBand& band : labelled) {
        const std::uint32_t offset = std::uint32_t(runs.size());
        runs.insert(runs.end(), band.runs.begin(), band.runs.end());
        for (std::uint32_t parent : band.up) up.push_back(parent + offset);
    }
    auto find = [&up](std::uint32_t x) { return find_root(up, x); };
    std::uint32_t offset = std::uint32_t(labelled[0].runs.size());
    for (int band = 1; band < bands; ++band) {
        const ClusterBand& before = labelled[std::size_t(band) - 1];
        const ClusterBand& after = labelled[std::size_t(band)];
        const std::size_t row_start = std::size_t(after.first_row) * std::size_t(w);
        const std::uint32_t before_offset = offset - std::uint32_t(before.runs.size());
        for (int column = 0; column < w; ++column) {
            const std::size_t p = row_start + std::size_t(column);
            if (!after.first_labels[std::size_t(column)] || !before.last_labels[std::size_t(column)] ||
                !linked(p, p - std::size_t(w)))
                continue;
            unite(up, find(before.last_labels[std::size_t(column)] - 1 + before_offset),
                  find(after.first_labels[std::size_t(column)] - 1 + offset));
        }
        offset += std::uint32_t(after.runs.size());
    }
    // Cluster sizes by root; runs of small clusters lose their points.
    std::vector<std::uint32_t> size(runs.size(), 0);
    for (std::uint32_t r = 0; r < runs.size(); ++r) size[find(r)] += std::uint32_t(runs[r].last - runs[r].first + 1);
    for (std::uint32_t r = 0; r < runs.size(); ++r)
        if (size[find(r)] < std::uint32_t(min_points)) {
            std::uint8_t* const row = valid + std::size_t(runs[r].row) * std::size_t(w);
            std::fill(row + runs[r].first, row + runs[r].last + 1, std::uint8_t(0));
        }
}

void downsample(const PointGrid& grid, double distance) {
    if (!(distance > 0.0)) return;
    for (int row = 0; row < grid.height; ++row)
        for (int column = 0; column < grid.width; ++column) {
            const std::size_t p = std::size_t(row) * std::size_t(grid.width) + std::size_t(column);
            if (!grid.valid[p]) continue;
            const double size = footprint(grid, grid.xyz[3 * p + 2]);
            const int pitch = std::max(1, int(std::lround(distance / std::max(size, 1e-9))));
            if (row % pitch || column % pitch) grid.valid[p] = 0;
        }
}

// The filters of the measured grid, in the order a device runs them: those
// that drop stray points, then those that move or add points, then the
// cluster and density filters.
void filter_points(const CaptureSettings& s, const PointGrid& grid) {
    if (s.phase_filter_range > 0) remove_phase_jumps(grid, 3.0 + 0.3 * (100 - s.phase_filter_range));
    if (s.filter_range > 0) remove_unsupported_points(grid, 2.0 + 0.1 * s.filter_range);
    if (s.edge_noise_reduction > 0) remove_edge_noise(grid, 20.0 / s.edge_noise_reduction);
    if (const int level = smoothing_level(s.smoothness))
        smooth_along_rays(grid, 2 * level, level * s.smooth_sigma, 0.0, kCaptureThreads);
    if (s.bilateral_kernel > 0) {
        // Automatic sigmas: a quarter of the window, three noise deviations
        // at the grid's typical distance.
        const int radius = s.bilateral_kernel / 2;
        const double space = s.auto_bilateral || !(s.bilateral_space_sigma > 0.0) ? std::max(0.5, 0.5 * radius)
                                                                                 : s.bilateral_space_sigma;
        const double depth = s.auto_bilateral || !(s.bilateral_depth_sigma > 0.0)
                                 ? 3.0 * expected_noise(kReferenceDistance)
                                 : s.bilateral_depth_sigma;
        smooth_along_rays(grid, std::max(1, radius), space, depth, kCaptureThreads);
    }
    if (s.completion) complete_small_holes(grid, 2);
    if (s.auto_noise_removal || s.noise_removal_distance > 0.0)
        remove_isolated_points(grid, s.noise_removal_distance, s.noise_removal_points, kCaptureThreads);
    downsample(grid, s.downsample_distance);
}

bool filters_act(const CaptureSettings& s) {
    return s.phase_filter_range > 0 || s.filter_range > 0 || s.edge_noise_reduction > 0 || smoothing_level(s.smoothness) ||
           s.bilateral_kernel > 0 || s.completion || s.auto_noise_removal || s.noise_removal_distance > 0.0 ||
           s.downsample_distance > 0.0;
}

}  // namespace tarnsim::cameras
