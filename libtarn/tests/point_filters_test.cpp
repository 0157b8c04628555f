// The cluster filter (remove_isolated_points) labels bands of rows on
// helper threads: a cluster split across bands must count whole, and the
// points dropped must not depend on the number of bands.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cameras/point_filters.h"

namespace {

using namespace tarnsim::cameras;

// A flat grid at z = 500 mm, 1 mm between neighbours: every pair of valid
// 4-neighbours links at a distance of 2 mm.
struct FlatGrid {
    int width, height;
    std::vector<double> xyz;
    std::vector<std::uint8_t> valid;

    FlatGrid(int w, int h) : width(w), height(h), xyz(3 * std::size_t(w) * std::size_t(h)), valid(std::size_t(w) * std::size_t(h), 0) {
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column) {
                double* p = &xyz[3 * (std::size_t(row) * std::size_t(w) + std::size_t(column))];
                p[0] = column, p[1] = row, p[2] = 500.0;
            }
    }
    void set(int row, int column) { valid[std::size_t(row) * std::size_t(width) + std::size_t(column)] = 1; }
    bool at(int row, int column) const { return valid[std::size_t(row) * std::size_t(width) + std::size_t(column)] != 0; }
    PointGrid grid() {
        PointGrid grid;
        grid.width = width, grid.height = height;
        grid.xyz = xyz.data();
        grid.valid = valid.data();
        return grid;
    }
};

TEST(RemoveIsolatedPoints, ClustersAcrossBandsCountWhole) {
    // 256 rows: two bands of 128 rows meet between rows 127 and 128.
    FlatGrid flat(20, 256);
    for (int row = 108; row < 148; ++row) flat.set(row, 3);  // 40 points, 20 in each band: kept
    for (int row = 118; row < 138; ++row) flat.set(row, 10);  // 20 points across the seam: dropped
    // A U whose arms meet only in the lower band: one cluster of 21 + 21 + 1.
    for (int row = 110; row < 131; ++row) flat.set(row, 14), flat.set(row, 16);
    flat.set(130, 15);
    for (int threads : {1, 2}) {
        FlatGrid copy = flat;
        remove_isolated_points(copy.grid(), 2.0, 30, threads);
        EXPECT_TRUE(copy.at(108, 3) && copy.at(147, 3)) << threads << " threads";
        EXPECT_FALSE(copy.at(118, 10) || copy.at(137, 10)) << threads << " threads";
        EXPECT_TRUE(copy.at(110, 14) && copy.at(110, 16) && copy.at(130, 15)) << threads << " threads";
    }
}

TEST(RemoveIsolatedPoints, ResultDoesNotDependOnTheBands) {
    // Random speckle near the percolation threshold: clusters of every
    // size and shape, many crossing each band's edges.
    FlatGrid flat(97, 301);
    std::mt19937 random(7);
    std::bernoulli_distribution kept(0.55);
    for (int row = 0; row < flat.height; ++row)
        for (int column = 0; column < flat.width; ++column)
            if (kept(random)) flat.set(row, column);
    // Automatic distance (five footprints of 1/fx at z = 500) links
    // neighbours 1 mm apart once fx is below 2500.
    for (const double distance : {2.0, 0.0}) {
        FlatGrid single = flat;
        PointGrid grid = single.grid();
        grid.fx = 1000.0;
        remove_isolated_points(grid, distance, 25, 1);
        ASSERT_NE(single.valid, flat.valid);  // the filter dropped something
        for (int threads : {2, 3, 4}) {
            FlatGrid banded = flat;
            PointGrid banded_grid = banded.grid();
            banded_grid.fx = 1000.0;
            remove_isolated_points(banded_grid, distance, 25, threads);
            EXPECT_EQ(banded.valid, single.valid) << threads << " threads, distance " << distance;
        }
    }
}

}  // namespace
