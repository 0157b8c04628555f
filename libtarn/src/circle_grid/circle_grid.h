// The grid of dark circles on a light board: sub-pixel centres of every
// circle of a rows x cols grid, in a fixed order.
#pragma once

#include <string>
#include <vector>

#include "core/failure.h"
#include "markers/marker_blobs.h"
#include "markers/marker_ellipse.h"

namespace tarnsim {

// One circle of the grid: its outline in the image (centre and the affine map
// of the unit circle onto the outline, pixel (0, 0) centred on (0, 0)) and
// its place in the grid.
struct GridCircle {
    markers::Ellipse outline;
    int row = 0;
    int column = 0;
};

// The image in grey with dark and light swapped, so that the dark circles
// are bright dots on a dark surround (`channels` 1 = grey, 3 = colour).
markers::GreyImage inverted_grey(const unsigned char* pixels, int width, int height, int channels);

// How much of each pixel near a circle the circle covers, in grey levels of
// the inverted image above the board's brightness there (a plane fitted to
// the ring around the circle: the projector lights a board unevenly, and a
// constant background would pull a centroid towards the board's darker
// side). Pixels whose centres lie within 1.35 radii of the outline's centre.
struct CircleWeights {
    struct Pixel {
        int x, y;
        double weight;
    };
    std::vector<Pixel> pixels;
    double contrast = 0.0;  // circle minus board at the centre, grey levels
};
bool weigh_circle(const markers::GreyImage& inverted, const markers::Ellipse& outline, CircleWeights& weights);

// Dark elliptical spots on a lighter surround, refined to sub-pixel centres
// by their intensity moments over the board: the circles a grid may be built
// from. Frames larger than 2^26 pixels give none.
std::vector<markers::Ellipse> find_dark_circles(const markers::GreyImage& inverted);

// Finds a rows x cols grid among `circles` and returns its circles row by
// row (rows * cols of them); NotFound says what was found instead.
//
// A row holds `cols` circles. The grid may show in either orientation: the
// axis with `cols` circles is the row direction. The first circle is the
// corner circle with the smallest u + v (the image's top-left); the first row
// runs from it along the row direction, and rows follow one another away
// from it. For a square grid the row direction is the one closer to the
// image's +u axis.
Expected<std::vector<GridCircle>> assemble_grid(const std::vector<markers::Ellipse>& circles, int rows, int cols);

}  // namespace tarnsim
